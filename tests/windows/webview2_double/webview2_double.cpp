// A stand-in for WebView2Loader.dll, for tests under Wine (which has no
// WebView2 runtime). Built against the real SDK header in its C form, so
// every object's vtable has exactly the SDK's layout: each slot starts as
// "not implemented" and the methods the shell uses are filled in by name.
// The objects record what the shell does (navigations, scripts, filters,
// settings, replies, responses) and the exported wv2double_* functions let a
// test read those records and raise the events the shell subscribes to.
//
// Completion handlers run later from the caller's message loop (a thread
// timer), as the real loader does, never inside the call that started them.
//
// Two layers of test controls. The user-level ones (wv2double_click_*,
// wv2double_script_*, wv2double_page_*, wv2double_proxy_*,
// wv2double_renderer_*, wv2double_browser_*, wv2double_download_*_then_*)
// perform what a person or a page does and raise what the runtime raises
// for it, in the runtime's order; each cites where that sequence is
// documented or reported. The raw ones raise one event as a test chooses,
// for what the documents leave open (README: what only real Windows can
// confirm).
//
// The files, by concern: this one holds the COM scaffolding, the state and
// the work run later, the remote control, the loader's exports and the
// controls that set up the double and read its records;
// webview2_double_args.cpp what events' arguments carry; _view.cpp the
// environment, controller, view and settings objects; _navigation.cpp
// navigations, links to other schemes and new windows; _downloads.cpp
// downloads; _page.cpp what a page or a person sends the host (messages,
// resource requests, keys, permissions, notifications); _failures.cpp
// process failures, authentication and certificate errors. What they share
// is in webview2_double_internal.h.
#include "webview2_double_internal.h"

namespace wv2double {

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE obj_qi(Obj* self, const IID& riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *out = self;
        ++self->refs;
        return S_OK;
    }
    for (const IID* iid : self->iids)
        if (IsEqualIID(riid, *iid)) {
            *out = self;
            ++self->refs;
            return S_OK;
        }
    *out = nullptr;
    return E_NOINTERFACE;
}
// Objects live as long as the test program: nothing is ever freed, so a
// reference the shell drops too early cannot crash the double.
ULONG STDMETHODCALLTYPE obj_addref(Obj* self) { return static_cast<ULONG>(++self->refs); }
ULONG STDMETHODCALLTYPE obj_release(Obj* self) { return static_cast<ULONG>(--self->refs); }

LPWSTR co_string(const std::wstring& s) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    return out;
}

// ------------------------------------------------------------------ state

State& state() {
    static State s;
    return s;
}

namespace {

void CALLBACK run_later(HWND, UINT, UINT_PTR id, DWORD) {
    State& s = state();
    KillTimer(nullptr, id);
    s.timer = 0;
    while (!s.later.empty()) {
        auto f = std::move(s.later.front());
        s.later.pop_front();
        f();
    }
}

}  // namespace

void defer(std::function<void()> f) {
    State& s = state();
    s.later.push_back(std::move(f));
    if (!s.timer) s.timer = SetTimer(nullptr, 0, 1, &run_later);
}

HRESULT add_handler(Obj* self, const char* event, IUnknown* h, EventRegistrationToken* token) {
    if (!h) return E_INVALIDARG;
    h->lpVtbl->AddRef(h);
    auto& list = self && self->secondary ? self->events[event] : state().handlers[event];
    list.push_back(h);
    if (token) token->value = static_cast<__int64>(list.size());
    return S_OK;
}

// Every event handler interface has one Invoke(sender, args) after IUnknown.
void raise_on(Obj* view, const char* event, void* args) {
    using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);
    const auto list = view && view->secondary ? view->events[event] : state().handlers[event];
    for (IUnknown* h : list) {
        auto invoke = reinterpret_cast<Invoke const*>(h->lpVtbl)[3];
        invoke(h, view, args);
    }
}
void raise(const char* event, void* args) { raise_on(state().view, event, args); }

bool gone(const Obj* view) { return state().browser_gone && !(view && view->secondary); }

}  // namespace wv2double

using namespace wv2double;

// ------------------------------------------------------------------ remote control

namespace {

// The whole program calls none of the test controls; a test reaches them
// from another process through a message-only window of this class, made by
// the first environment request on the program's UI thread. WM_COPYDATA with
// dwData 1 and UTF-16 "<source>\n<top>\n<json>" raises WebMessageReceived;
// dwData 2 and a UTF-16 address answers how often the view was asked to
// navigate there.
constexpr wchar_t kRemoteClass[] = L"PlenavoWebView2Double";

LRESULT CALLBACK remote_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        const std::wstring text(static_cast<const wchar_t*>(cds->lpData), cds->cbData / sizeof(wchar_t));
        if (cds->dwData == 2) {
            LRESULT n = 0;
            for (const auto& u : state().navigations) n += u == text ? 1 : 0;
            return n;
        }
        if (cds->dwData != 1) return FALSE;
        const size_t a = text.find(L'\n'), b = a == std::wstring::npos ? a : text.find(L'\n', a + 1);
        if (b == std::wstring::npos) return FALSE;
        const std::wstring source = text.substr(0, a), top = text.substr(a + 1, b - a - 1), json = text.substr(b + 1);
        wv2double_web_message(source.c_str(), top.c_str(), json.c_str());
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void start_remote_control() {
    static HWND remote = nullptr;
    if (remote) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = remote_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kRemoteClass;
    RegisterClassExW(&wc);
    remote = CreateWindowExW(0, kRemoteClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

}  // namespace

// ------------------------------------------------------------------ loader exports

DOUBLE_API HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (!version) return E_POINTER;
    *version = nullptr;
    if (FAILED(state().version_result)) return state().version_result;
    *version = co_string(L"120.0.0.0 (double)");
    return S_OK;
}

DOUBLE_API HRESULT STDAPICALLTYPE
CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    State& s = state();
    if (!h) return E_POINTER;
    if (FAILED(s.create_result)) return s.create_result;
    start_remote_control();
    s.user_data_folder = user_data_folder ? user_data_folder : L"";
    h->lpVtbl->AddRef(h);
    defer([h] {
        State& st = state();
        if (st.failing_environments > 0) {
            --st.failing_environments;
            h->lpVtbl->Invoke(h, st.failing_result, nullptr);
        } else if (FAILED(st.environment_result)) {
            h->lpVtbl->Invoke(h, st.environment_result, nullptr);
        } else {
            ++st.environments;
            st.environment = environment_object();
            h->lpVtbl->Invoke(h, S_OK, reinterpret_cast<ICoreWebView2Environment*>(st.environment));
        }
        h->lpVtbl->Release(h);
    });
    return S_OK;
}

// ------------------------------------------------------------------ test controls

DOUBLE_API void wv2double_reset(HRESULT version_result, HRESULT create_result, HRESULT environment_result,
                                int offer_v22) {
    State& s = state();
    s = State{};
    s.version_result = version_result;
    s.create_result = create_result;
    s.environment_result = environment_result;
    s.offer_v22 = offer_v22 != 0;
}

// The runtime has just been installed: what was missing is there from now
// on, and everything else stays as it was.
DOUBLE_API void wv2double_runtime_installed() {
    State& s = state();
    s.version_result = S_OK;
    s.create_result = S_OK;
    s.environment_result = S_OK;
}

DOUBLE_API int wv2double_count(const char* what) {
    State& s = state();
    const std::string w = what;
    if (w == "environments") return s.environments;
    if (w == "controllers") return s.controllers;
    if (w == "closed") return s.views_closed;
    if (w == "navigations") return static_cast<int>(s.navigations.size());
    if (w == "scripts") return static_cast<int>(s.scripts.size());
    if (w == "filters") return static_cast<int>(s.filters.size());
    if (w == "replies") return static_cast<int>(s.replies.size());
    if (w == "visible") return s.visible;
    if (w == "bounds_width") return s.bounds.right - s.bounds.left;
    if (w == "bounds_height") return s.bounds.bottom - s.bounds.top;
    if (w == "pending") return static_cast<int>(s.later.size());
    if (w == "second_views") return static_cast<int>(s.secondary_views.size());
    if (w == "browser_gone") return s.browser_gone;
    if (w == "scripts_done") return s.scripts_done;
    if (w == "scripts_done_at_first_navigation") return s.scripts_done_at_first_navigation;
    if (w == "last_navigation_id") return static_cast<int>(s.last_navigation_id);
    if (w == "executed") return static_cast<int>(s.executed.size());
    if (w == "commands") return static_cast<int>(s.commands.size());
    if (w == "zoom_percent") return static_cast<int>(s.zoom * 100 + 0.5);
    if (auto it = s.settings.find(w); it != s.settings.end()) return it->second;
    return -1;
}

// The i-th recorded text of a list; null past its end. Valid until the next call.
DOUBLE_API const wchar_t* wv2double_text(const char* what, int i) {
    State& s = state();
    const std::string w = what;
    const std::vector<std::wstring>* list = w == "navigations" ? &s.navigations
                                            : w == "scripts"   ? &s.scripts
                                            : w == "filters"   ? &s.filters
                                            : w == "replies"   ? &s.replies
                                            : w == "executed"  ? &s.executed
                                            : w == "commands"  ? &s.commands
                                                               : nullptr;
    if (w == "source") return s.source.c_str();
    if (w == "user_data_folder") return s.user_data_folder.c_str();
    if (w == "filter_kind") {
        static std::wstring k;
        k = i >= 0 && i < static_cast<int>(s.filter_kinds.size()) ? std::to_wstring(s.filter_kinds[i]) : L"";
        return k.c_str();
    }
    if (!list || i < 0 || i >= static_cast<int>(list->size())) return nullptr;
    return (*list)[static_cast<size_t>(i)].c_str();
}

DOUBLE_API int wv2double_subscribed(const char* event) { return static_cast<int>(state().handlers[event].size()); }
