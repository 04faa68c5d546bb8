#pragma once
// What the loader double's files share (webview2_double.cpp says what the
// double is and which file holds what): the one COM object every interface
// of it is made of, the state the objects record into, the work that runs
// later from the caller's loop, and what one file lends another.
#define CINTERFACE
#define COBJMACROS
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
#include <objidl.h>

#include <WebView2.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#define DOUBLE_API extern "C" __declspec(dllexport)

namespace wv2double {

HRESULT STDMETHODCALLTYPE not_implemented();

struct Obj {
    const void* vtbl = nullptr;
    LONG refs = 1;
    std::vector<const IID*> iids;
    // What event arguments and requests carry.
    std::wstring uri, source, json, origin, method = L"GET";
    BOOL user = FALSE, redirect = FALSE, cancel = FALSE, handled = FALSE;
    int kind = 0;
    Obj* request = nullptr;
    IUnknown* response = nullptr;
    // What a response carries.
    int status = 0;
    std::wstring reason, headers;
    std::string body;
    // Downloads: the path WebView2 would write, the operation an event's
    // arguments hand out, and an operation's state and subscribers.
    std::wstring path;
    Obj* operation = nullptr;
    int download_state = 0;
    std::vector<IUnknown*> state_handlers;
    // Navigation ends, certificate errors and keys.
    UINT64 navigation_id = 0;
    int error_status = 0, http_status = 0, action = 0;
    int key_kind = 0;
    UINT virtual_key = 0;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS key_status{};
    // Permission requests: the state set and SavesInProfile (-1: left
    // alone). Web notifications: what the page gave, what the host reported
    // back, and the CloseRequested subscribers.
    int permission_state = 0, saves_in_profile = -1;
    std::wstring title, text, tag;
    int shown = 0, clicked = 0, closed = 0;
    Obj* notification = nullptr;
    std::vector<IUnknown*> close_handlers;
    // A second view the shell made (a hidden window of its own, such as one
    // handed to a popup through put_NewWindow): its own subscribers, its
    // own address and navigations. Controllers point at their view.
    bool secondary = false;
    std::map<std::string, std::vector<IUnknown*>> events;
    std::vector<std::wstring> navigations;
    Obj* view_of = nullptr;
    // NewWindowRequested: the view the shell handed over, and its deferral.
    Obj* new_window = nullptr;
    Obj* deferral = nullptr;
    bool completed = false;
    // Downloads: why the operation was interrupted.
    int interrupt_reason = 0;
};

HRESULT STDMETHODCALLTYPE obj_qi(Obj* self, const IID& riid, void** out);
ULONG STDMETHODCALLTYPE obj_addref(Obj* self);
ULONG STDMETHODCALLTYPE obj_release(Obj* self);

#define SET(v, name, fn) (v)->name = reinterpret_cast<decltype((v)->name)>(&(fn))

template <class V>
V* vtable() {
    auto* v = new V;
    void** slots = reinterpret_cast<void**>(v);
    for (size_t i = 0; i < sizeof(V) / sizeof(void*); ++i) slots[i] = reinterpret_cast<void*>(&not_implemented);
    SET(v, QueryInterface, obj_qi);
    SET(v, AddRef, obj_addref);
    SET(v, Release, obj_release);
    return v;
}

LPWSTR co_string(const std::wstring& s);

// ------------------------------------------------------------------ state

struct Handler {
    IUnknown* object = nullptr;
};

struct State {
    // Modes a test sets before starting the shell.
    HRESULT version_result = S_OK;
    HRESULT create_result = S_OK;       // returned by the call itself
    HRESULT environment_result = S_OK;  // handed to the completion handler
    bool offer_v22 = true;
    // Records.
    int environments = 0, controllers = 0, views_closed = 0;
    // Script registrations completed, and how many had when the first
    // navigation of a view was asked for (-1: none yet).
    int scripts_done = 0, scripts_done_at_first_navigation = -1;
    std::wstring user_data_folder;
    std::vector<std::wstring> navigations, scripts, filters, replies;
    std::vector<int> filter_kinds;  // 0: old call, 1: with request source kinds
    std::map<std::string, int> settings;
    RECT bounds{};
    bool visible = false;
    std::wstring source;
    std::map<std::string, std::vector<IUnknown*>> handlers;
    Obj* view = nullptr;
    Obj* controller = nullptr;
    Obj* environment = nullptr;
    std::vector<Obj*> downloads;  // operations, by the number handed out
    // The address the next download operation reports as its Uri: the
    // navigation it came from, as the user-level controls set it.
    std::wstring download_uri;
    // Navigation ids as the view hands them out; scripts the shell ran in
    // the page; Reload, GoBack and GoForward in the order asked; the zoom.
    UINT64 last_navigation_id = 0;
    std::vector<std::wstring> executed, commands;
    double zoom = 1.0;
    // The window the first view was made for; a view made for another one
    // while it lives is a second view and leaves the first alone.
    HWND main_parent = nullptr;
    std::vector<Obj*> secondary_views;
    // After the browser process failed, every call on the old view fails
    // (windows notes: 0x8007139F) until the shell makes a new one; the next
    // `failing_environments` environment requests fail with `failing_result`.
    bool browser_gone = false;
    int failing_environments = 0;
    HRESULT failing_result = E_FAIL;
    // The model's own clock, in ms: moved on by sequences that take time
    // (a renderer that stays busy), never by the wall clock.
    long long now_ms = 0;
    // The last window.open() and what became of it.
    Obj* popup = nullptr;
    // Work that runs from the caller's loop.
    std::deque<std::function<void()>> later;
    UINT_PTR timer = 0;
};

State& state();
void defer(std::function<void()> f);
HRESULT add_handler(Obj* self, const char* event, IUnknown* h, EventRegistrationToken* token);
void raise_on(Obj* view, const char* event, void* args);
void raise(const char* event, void* args);

// What every call on a view returns once its browser process is gone.
constexpr HRESULT kViewGone = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
bool gone(const Obj* view);

// ------------------------------------------------------------------ event args (webview2_double_args.cpp)

HRESULT STDMETHODCALLTYPE args_get_uri(Obj* self, LPWSTR* v);
HRESULT STDMETHODCALLTYPE args_get_source(Obj* self, LPWSTR* v);
HRESULT STDMETHODCALLTYPE args_get_json(Obj* self, LPWSTR* v);
HRESULT STDMETHODCALLTYPE args_get_origin(Obj* self, LPWSTR* v);
HRESULT STDMETHODCALLTYPE args_get_user(Obj* self, BOOL* v);
HRESULT STDMETHODCALLTYPE args_get_redirect(Obj* self, BOOL* v);
HRESULT STDMETHODCALLTYPE args_get_cancel(Obj* self, BOOL* v);
HRESULT STDMETHODCALLTYPE args_put_cancel(Obj* self, BOOL v);
HRESULT STDMETHODCALLTYPE args_get_handled(Obj* self, BOOL* v);
HRESULT STDMETHODCALLTYPE args_put_handled(Obj* self, BOOL v);
HRESULT STDMETHODCALLTYPE args_get_kind(Obj* self, COREWEBVIEW2_PROCESS_FAILED_KIND* v);
HRESULT STDMETHODCALLTYPE args_get_request(Obj* self, ICoreWebView2WebResourceRequest** v);
HRESULT STDMETHODCALLTYPE args_put_response(Obj* self, ICoreWebView2WebResourceResponse* v);
HRESULT STDMETHODCALLTYPE args_get_path(Obj* self, LPWSTR* v);
HRESULT STDMETHODCALLTYPE args_put_path(Obj* self, LPCWSTR v);
HRESULT STDMETHODCALLTYPE request_get_method(Obj* self, LPWSTR* v);
HRESULT STDMETHODCALLTYPE response_get_status(Obj* self, int* v);
HRESULT STDMETHODCALLTYPE args_get_navigation_id(Obj* self, UINT64* v);
HRESULT STDMETHODCALLTYPE args_get_error_status(Obj* self, COREWEBVIEW2_WEB_ERROR_STATUS* v);
HRESULT STDMETHODCALLTYPE args_get_http_status(Obj* self, int* v);
HRESULT STDMETHODCALLTYPE args_get_action(Obj* self, COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* v);
HRESULT STDMETHODCALLTYPE args_put_action(Obj* self, COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION v);
HRESULT STDMETHODCALLTYPE args_get_key_kind(Obj* self, COREWEBVIEW2_KEY_EVENT_KIND* v);
HRESULT STDMETHODCALLTYPE args_get_virtual_key(Obj* self, UINT* v);
HRESULT STDMETHODCALLTYPE args_get_key_status(Obj* self, COREWEBVIEW2_PHYSICAL_KEY_STATUS* v);

// ------------------------------------------------------------------ lent between files

// webview2_double_view.cpp: a new environment, as a request hands it out.
Obj* environment_object();
// webview2_double_navigation.cpp: NavigationStarting's arguments with the
// next navigation id; a main-frame navigation as the runtime starts it; and
// NavigationCompleted for one.
Obj* navigation_args(const std::wstring& uri, BOOL user, BOOL redirect);
Obj* start_navigation(const wchar_t* uri, BOOL user);
void complete(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status);

}  // namespace wv2double

// Test controls that another file's code raises events through.
DOUBLE_API int wv2double_web_message(const wchar_t* source, const wchar_t* top, const wchar_t* json);
DOUBLE_API void wv2double_navigation_completed(int id, int success, int status, int http_status);
