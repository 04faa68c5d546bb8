// Process failures (the renderer's and the browser's), authentication
// challenges and certificate errors.
#include "webview2_double_internal.h"

using namespace wv2double;

// Raises BasicAuthenticationRequested; returns Cancel.
DOUBLE_API int wv2double_basic_auth(const wchar_t* uri) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2BasicAuthenticationRequestedEventArgsVtbl>();
        SET(v, get_Uri, args_get_uri);
        SET(v, get_Cancel, args_get_cancel);
        SET(v, put_Cancel, args_put_cancel);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2BasicAuthenticationRequestedEventArgs};
    o->uri = uri;
    raise("BasicAuthenticationRequested", o);
    return o->cancel;
}

DOUBLE_API void wv2double_process_failed(int kind) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2ProcessFailedEventArgsVtbl>();
        SET(v, get_ProcessFailedKind, args_get_kind);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2ProcessFailedEventArgs};
    o->kind = kind;
    raise("ProcessFailed", o);
}

// Raises ServerCertificateErrorDetected; returns the action the shell chose
// (COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION, the default when untouched).
DOUBLE_API int wv2double_certificate_error(const wchar_t* uri, int status) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2ServerCertificateErrorDetectedEventArgsVtbl>();
        SET(v, get_RequestUri, args_get_uri);
        SET(v, get_ErrorStatus, args_get_error_status);
        SET(v, get_Action, args_get_action);
        SET(v, put_Action, args_put_action);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs};
    o->uri = uri;
    o->error_status = status;
    o->action = COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
    raise("ServerCertificateErrorDetected", o);
    return o->action;
}

// The main frame loads `page` through a proxy that asks for a password
// (Basic or Digest). BasicAuthenticationRequested's Uri is then the proxy
// server's address, not the page's (WebView2.idl,
// BasicAuthenticationRequestedEventArgs Uri). Left alone, the runtime shows
// its own sign-in dialog and the load waits for the person. Cancelled, the
// navigation ends unsuccessful with VALID_PROXY_AUTHENTICATION_REQUIRED and
// the proxy's 407 (what status a cancelled proxy challenge ends with is not
// documented: README). Returns 0 for the runtime's dialog, 1 when the shell
// cancelled the challenge, 2 when it cancelled the navigation.
DOUBLE_API int wv2double_proxy_asks_password(const wchar_t* page, const wchar_t* proxy) {
    Obj* a = start_navigation(page, TRUE);
    if (a->cancel) return 2;
    if (!wv2double_basic_auth(proxy)) return 0;
    complete(a->navigation_id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, 407);
    return 1;
}

// The main frame's renderer stays busy for `seconds` (a long script), then
// answers again. ProcessFailed RENDER_PROCESS_UNRESPONSIVE is raised when it
// is first found busy and again every few seconds while it stays so, with no
// event when it recovers (ProcessFailed article: "will run every few
// seconds until the process becomes responsive again"; the period is not
// documented: modelled as 5 s). The model's clock (wv2double_now_ms) moves
// with it. A reload or a navigation the shell asks for ends the spell: a new
// document comes in a new renderer state. Returns the reports raised.
DOUBLE_API int wv2double_renderer_hangs(int seconds) {
    State& s = state();
    const long long start = s.now_ms;
    const size_t commands = s.commands.size(), navigations = s.navigations.size();
    int reports = 0;
    for (int t = 0; t <= seconds; t += 5) {
        s.now_ms = start + t * 1000LL;
        wv2double_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
        ++reports;
        if (s.commands.size() != commands || s.navigations.size() != navigations) return reports;
    }
    s.now_ms = start + seconds * 1000LL;
    return reports;
}

// The model's clock, in ms since the double was reset.
DOUBLE_API long long wv2double_now_ms() { return state().now_ms; }

// The browser process fails. The view is already closed when ProcessFailed
// BROWSER_PROCESS_EXITED arrives and every call on it fails until the shell
// makes a new environment and view (WebView2.idl, ProcessFailedKind; windows
// notes: 0x8007139F). The next `failing_recreations` environment requests
// fail with `result` (a failed creation may be tried again, unless
// ERROR_INVALID_STATE: WebView2.idl, CreateCoreWebView2Controller).
DOUBLE_API void wv2double_browser_process_fails(int failing_recreations, HRESULT result) {
    State& s = state();
    s.browser_gone = true;
    s.failing_environments = failing_recreations;
    s.failing_result = result;
    wv2double_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
}
