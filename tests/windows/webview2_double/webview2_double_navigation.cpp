// Navigations of the main frame and of a view the shell handed over, links
// to other schemes, and new windows (window.open) with their deferral.
#include "webview2_double_internal.h"

namespace wv2double {

Obj* navigation_args(const std::wstring& uri, BOOL user, BOOL redirect) {
    static auto* v = [] {
        auto* t = vtable<ICoreWebView2NavigationStartingEventArgsVtbl>();
        SET(t, get_Uri, args_get_uri);
        SET(t, get_IsUserInitiated, args_get_user);
        SET(t, get_IsRedirected, args_get_redirect);
        SET(t, get_Cancel, args_get_cancel);
        SET(t, put_Cancel, args_put_cancel);
        SET(t, get_NavigationId, args_get_navigation_id);
        return t;
    }();
    auto* o = new Obj;
    o->vtbl = v;
    o->iids = {&IID_ICoreWebView2NavigationStartingEventArgs};
    o->navigation_id = ++state().last_navigation_id;
    o->uri = uri;
    o->user = user;
    o->redirect = redirect;
    return o;
}

void complete(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
    wv2double_navigation_completed(static_cast<int>(id), success, status, http_status);
}

// A navigation of the main frame as the runtime starts it. Returns its
// arguments; a cancelled one has already completed with OPERATION_CANCELED,
// as the runtime ends every navigation it was asked to stop (windows notes:
// "A cancelled navigation completes with OPERATION_CANCELED").
Obj* start_navigation(const wchar_t* uri, BOOL user) {
    Obj* a = navigation_args(uri, user, FALSE);
    raise("NavigationStarting", a);
    if (a->cancel) complete(a->navigation_id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
    return a;
}

namespace {

bool is_blank(const std::wstring& uri) { return uri.rfind(L"about:blank", 0) == 0; }

// What the page's script holds after window.open(): 0 a window object that
// loads nothing (Handled without NewWindow: WebView2.idl, put_Handled), 1 the
// view the shell handed over (put_NewWindow), 2 a popup window of the
// runtime's own (neither set: WebView2.idl, NewWindowRequested), 3 still
// held by the shell's deferral.
int popup_outcome(const Obj* o) {
    if (o->deferral && !o->deferral->completed) return 3;
    if (o->new_window) return 1;
    return o->handled ? 0 : 2;
}

// Once the shell lets the request go, a view handed over through
// put_NewWindow loads the requested address (WebView2.idl, put_NewWindow);
// a popup with no address yet (about:blank) loads nothing more until its
// script gives it one.
void continue_popup(Obj* request) {
    if (Obj* view = request->new_window; view && view->secondary && !is_blank(request->uri)) {
        Obj* a = navigation_args(request->uri, FALSE, FALSE);
        raise_on(view, "NavigationStarting", a);
        if (!a->cancel) view->source = request->uri;
    }
}

HRESULT STDMETHODCALLTYPE new_window_put(Obj* self, ICoreWebView2* v) {
    if (v) v->lpVtbl->AddRef(v);
    self->new_window = reinterpret_cast<Obj*>(v);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get(Obj* self, ICoreWebView2** v) {
    if (self->new_window) ++self->new_window->refs;
    *v = reinterpret_cast<ICoreWebView2*>(self->new_window);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE deferral_complete(Obj* self) {
    if (self->completed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    self->completed = true;
    if (Obj* owner = self->request) defer([owner] { continue_popup(owner); });
    return S_OK;
}
// One deferral per event: the runtime holds what follows the event until the
// host completes it (WebView2.idl, GetDeferral).
HRESULT STDMETHODCALLTYPE args_get_deferral(Obj* self, ICoreWebView2Deferral** v) {
    static auto* t = [] {
        auto* d = vtable<ICoreWebView2DeferralVtbl>();
        SET(d, Complete, deferral_complete);
        return d;
    }();
    if (!self->deferral) {
        self->deferral = new Obj;
        self->deferral->vtbl = t;
        self->deferral->iids = {&IID_ICoreWebView2Deferral};
        self->deferral->request = self;
    }
    ++self->deferral->refs;
    *v = reinterpret_cast<ICoreWebView2Deferral*>(self->deferral);
    return S_OK;
}

Obj* new_window_args(const wchar_t* uri, int user) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
        SET(v, get_Uri, args_get_uri);
        SET(v, get_IsUserInitiated, args_get_user);
        SET(v, get_Handled, args_get_handled);
        SET(v, put_Handled, args_put_handled);
        SET(v, put_NewWindow, new_window_put);
        SET(v, get_NewWindow, new_window_get);
        SET(v, GetDeferral, args_get_deferral);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2NewWindowRequestedEventArgs};
    o->uri = uri;
    o->user = user;
    return o;
}

}  // namespace

}  // namespace wv2double

using namespace wv2double;

// Raises NavigationStarting; returns whether the shell cancelled it.
DOUBLE_API int wv2double_navigation_starting(const wchar_t* uri, int user, int redirect) {
    Obj* a = navigation_args(uri, user, redirect);
    raise("NavigationStarting", a);
    if (!a->cancel) state().source = uri;
    return a->cancel;
}

// Raises NavigationCompleted for navigation `id` (as handed out with its
// NavigationStarting); `http_status` 0: no answer from a server.
DOUBLE_API void wv2double_navigation_completed(int id, int success, int status, int http_status) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2NavigationCompletedEventArgs2Vtbl>();
        SET(v, get_IsSuccess, args_get_handled);
        SET(v, get_NavigationId, args_get_navigation_id);
        SET(v, get_WebErrorStatus, args_get_error_status);
        SET(v, get_HttpStatusCode, args_get_http_status);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2NavigationCompletedEventArgs, &IID_ICoreWebView2NavigationCompletedEventArgs2};
    o->navigation_id = static_cast<UINT64>(id);
    o->handled = success;
    o->error_status = status;
    o->http_status = http_status;
    raise("NavigationCompleted", o);
}

// Raises NewWindowRequested; returns Handled.
DOUBLE_API int wv2double_new_window(const wchar_t* uri, int user) {
    Obj* o = new_window_args(uri, user);
    state().popup = o;
    raise("NewWindowRequested", o);
    return o->handled;
}

namespace {

// The arguments of LaunchingExternalUriScheme.
Obj* external_scheme_args(const wchar_t* uri, std::wstring origin, int user) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2LaunchingExternalUriSchemeEventArgsVtbl>();
        SET(v, get_Uri, args_get_uri);
        SET(v, get_InitiatingOrigin, args_get_origin);
        SET(v, get_IsUserInitiated, args_get_user);
        SET(v, get_Cancel, args_get_cancel);
        SET(v, put_Cancel, args_put_cancel);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs};
    o->uri = uri;
    o->origin = std::move(origin);
    o->user = user;
    return o;
}

}  // namespace

// Raises LaunchingExternalUriScheme; returns Cancel.
DOUBLE_API int wv2double_external_scheme(const wchar_t* uri, int user) {
    Obj* o = external_scheme_args(uri, L"", user);
    raise("LaunchingExternalUriScheme", o);
    return o->cancel;
}

// The page starts loading `uri` and calls window.stop() before it finished:
// the document is committed (the view's address is `uri`) and the navigation
// ends unsuccessful with CONNECTION_ABORTED and the answer's HTTP 200
// (WebView2.idl, ICoreWebView2NavigationCompletedEventArgs2::HttpStatusCode:
// a navigation stopped after the answer keeps its status). Returns whether
// the shell cancelled the navigation.
DOUBLE_API int wv2double_page_stops_loading(const wchar_t* uri) {
    Obj* a = start_navigation(uri, FALSE);
    if (a->cancel) return 1;
    state().source = uri;
    complete(a->navigation_id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 200);
    return 0;
}

// A person clicks a link to another scheme (mailto:, tel:, a custom one) in
// the main frame. NavigationStarting first; unless cancelled there,
// LaunchingExternalUriScheme with the page's origin and IsUserInitiated
// (windows notes: "after NavigationStarting"), and the navigation ends
// unsuccessful with CONNECTION_ABORTED (WebView2.idl,
// LaunchingExternalUriScheme). Returns 0 when the runtime would show its own
// Open/Cancel dialog, 1 when the shell cancelled the launch, 2 when it
// cancelled the navigation (no launch event then).
DOUBLE_API int wv2double_click_external_link(const wchar_t* uri) {
    Obj* a = start_navigation(uri, TRUE);
    if (a->cancel) return 2;
    const std::wstring& page = state().source;
    const size_t host = page.find(L"://");
    Obj* o = external_scheme_args(
        uri, host == std::wstring::npos ? page : page.substr(0, page.find_first_of(L"/?#", host + 3)), TRUE);
    raise("LaunchingExternalUriScheme", o);
    complete(a->navigation_id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
    return o->cancel ? 1 : 0;
}

// A script calls window.open(uri) (null or empty: window.open() with no
// address), with or without a person's gesture. The runtime raises
// NewWindowRequested with Uri "about:blank" when no address was given
// (WebView2Feedback #4424, #2710), from any frame, and leaves the popup
// blocker to the host (IsUserInitiated: WebView2.idl, NewWindowRequested).
// Returns what the script holds (popup_outcome above).
DOUBLE_API int wv2double_script_opens_window(const wchar_t* uri, int gesture) {
    Obj* o = new_window_args(uri && *uri ? uri : L"about:blank", gesture ? TRUE : FALSE);
    state().popup = o;
    raise("NewWindowRequested", o);
    const int outcome = popup_outcome(o);
    if (outcome != 3) continue_popup(o);
    return outcome;
}

// What the last window.open() came to by now (popup_outcome above; -1: none).
DOUBLE_API int wv2double_popup_outcome() { return state().popup ? popup_outcome(state().popup) : -1; }

// The script then gives that window its address (`w.location = url`). A view
// the shell handed over raises NavigationStarting for it, not counted as the
// user's (a script navigates another window); a window object that loads
// nothing does nothing. Returns 1 when the handed-over view cancelled it, 0
// when it loads there, -1 when nothing loads, 2 when the runtime's own popup
// window loads it, 3 when the shell still holds the request.
DOUBLE_API int wv2double_script_sets_popup_location(const wchar_t* url) {
    Obj* o = state().popup;
    if (!o) return -1;
    switch (popup_outcome(o)) {
        case 1: {
            Obj* a = navigation_args(url, FALSE, FALSE);
            raise_on(o->new_window, "NavigationStarting", a);
            if (!a->cancel) o->new_window->source = url;
            return a->cancel ? 1 : 0;
        }
        case 0:
            return -1;
        default:
            return popup_outcome(o);
    }
}

// What the handed-over view of the last window.open() shows (empty: none).
DOUBLE_API const wchar_t* wv2double_popup_source() {
    static std::wstring out;
    out = state().popup && state().popup->new_window ? state().popup->new_window->source : L"";
    return out.c_str();
}
