// Downloads: DownloadStarting and its operation's StateChanged, raw and as
// the runtime raises them for a person's click, a page's script or a frame.
#include "webview2_double_internal.h"

using namespace wv2double;

namespace {

HRESULT STDMETHODCALLTYPE args_get_operation(Obj* self, ICoreWebView2DownloadOperation** v) {
    ++self->operation->refs;
    *v = reinterpret_cast<ICoreWebView2DownloadOperation*>(self->operation);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_add_state(Obj* self, IUnknown* h, EventRegistrationToken* t) {
    if (!h) return E_INVALIDARG;
    h->lpVtbl->AddRef(h);
    self->state_handlers.push_back(h);
    if (t) t->value = static_cast<__int64>(self->state_handlers.size());
    return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_remove_state(Obj*, EventRegistrationToken) { return S_OK; }
HRESULT STDMETHODCALLTYPE operation_get_state(Obj* self, COREWEBVIEW2_DOWNLOAD_STATE* v) {
    *v = static_cast<COREWEBVIEW2_DOWNLOAD_STATE>(self->download_state);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_get_reason(Obj* self, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* v) {
    *v = static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(self->interrupt_reason);
    return S_OK;
}
// WebView2.idl, CanResume: an interrupted download the runtime may take up
// again; the three reasons it restarts by itself are among them.
HRESULT STDMETHODCALLTYPE operation_get_can_resume(Obj* self, BOOL* v) {
    *v = self->download_state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED && self->interrupt_reason != 0 &&
         self->interrupt_reason != COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
    return S_OK;
}

}  // namespace

// Raises DownloadStarting with WebView2's suggested `path` (the default
// folder and the server's name). Returns the download's number for
// wv2double_download_end, and what the shell set: Cancel, Handled and the
// path the download will be written to.
DOUBLE_API int wv2double_download_starting(const wchar_t* path, int* cancel, int* handled, wchar_t* result,
                                           int result_cap) {
    static auto* args_t = [] {
        auto* v = vtable<ICoreWebView2DownloadStartingEventArgsVtbl>();
        SET(v, get_DownloadOperation, args_get_operation);
        SET(v, get_Cancel, args_get_cancel);
        SET(v, put_Cancel, args_put_cancel);
        SET(v, get_ResultFilePath, args_get_path);
        SET(v, put_ResultFilePath, args_put_path);
        SET(v, get_Handled, args_get_handled);
        SET(v, put_Handled, args_put_handled);
        return v;
    }();
    static auto* operation_t = [] {
        auto* v = vtable<ICoreWebView2DownloadOperationVtbl>();
        SET(v, add_StateChanged, operation_add_state);
        SET(v, remove_StateChanged, operation_remove_state);
        SET(v, get_State, operation_get_state);
        SET(v, get_ResultFilePath, args_get_path);
        SET(v, get_InterruptReason, operation_get_reason);
        SET(v, get_CanResume, operation_get_can_resume);
        SET(v, get_Uri, args_get_uri);
        return v;
    }();
    auto* op = new Obj;
    op->vtbl = operation_t;
    op->iids = {&IID_ICoreWebView2DownloadOperation};
    op->download_state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    op->uri = std::exchange(state().download_uri, std::wstring());
    auto* o = new Obj;
    o->vtbl = args_t;
    o->iids = {&IID_ICoreWebView2DownloadStartingEventArgs};
    o->path = path;
    o->operation = op;
    raise("DownloadStarting", o);
    op->path = o->path;
    if (cancel) *cancel = o->cancel;
    if (handled) *handled = o->handled;
    if (result && result_cap > 0) {
        wcsncpy(result, o->path.c_str(), static_cast<size_t>(result_cap - 1));
        result[result_cap - 1] = 0;
    }
    state().downloads.push_back(op);
    return static_cast<int>(state().downloads.size()) - 1;
}

// Ends download `id` (completed or interrupted) and raises its
// StateChanged, the operation as sender. Returns the subscribers reached.
DOUBLE_API int wv2double_download_end(int id, int completed) {
    auto& ops = state().downloads;
    if (id < 0 || id >= static_cast<int>(ops.size())) return -1;
    Obj* op = ops[static_cast<size_t>(id)];
    op->download_state = completed ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);
    for (IUnknown* h : op->state_handlers) reinterpret_cast<Invoke const*>(h->lpVtbl)[3](h, op, nullptr);
    return static_cast<int>(op->state_handlers.size());
}

// A person clicks a link in the main frame whose answer is a download
// (Content-Disposition: attachment, or a type no view shows). The runtime
// raises NavigationStarting; the navigation then ends unsuccessful with
// CONNECTION_ABORTED and no HTTP status, before DownloadStarting
// (WebView2Feedback #2163, #4417, #5172); the page on screen stays, as the
// download commits no document. Returns the download's number for the
// download controls, or -1 when the shell cancelled the navigation (no
// download then).
DOUBLE_API int wv2double_click_download_link(const wchar_t* uri, const wchar_t* suggested_path) {
    Obj* a = start_navigation(uri, TRUE);
    if (a->cancel) return -1;
    complete(a->navigation_id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
    state().download_uri = uri;
    return wv2double_download_starting(suggested_path, nullptr, nullptr, nullptr, 0);
}

// The navigation part of a main-frame download, as in
// wv2double_click_download_link: a person's click (`gesture` 1) or a page's
// script (0; IsUserInitiated is FALSE for "programmatic navigation by page
// script": WebView2.idl, ICoreWebView2NavigationStartingEventArgs). With
// `redirected_to`, the server answers with a redirect first: NavigationStarting
// again, IsRedirected and the same navigation id (WebView2.idl,
// add_NavigationStarting); what IsUserInitiated reads then no document says,
// so the double reports FALSE, the harder case. The download that follows
// (wv2double_download_starting) reports the last address as its Uri. Returns
// 1 when the shell cancelled the navigation (no download then), else 0.
DOUBLE_API int wv2double_download_navigation(const wchar_t* uri, const wchar_t* redirected_to, int gesture) {
    Obj* a = start_navigation(uri, gesture ? TRUE : FALSE);
    if (a->cancel) return 1;
    std::wstring last = uri;
    if (redirected_to) {
        Obj* r = navigation_args(redirected_to, FALSE, TRUE);
        r->navigation_id = a->navigation_id;
        raise("NavigationStarting", r);
        if (r->cancel) {
            complete(a->navigation_id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
            return 1;
        }
        last = redirected_to;
    }
    complete(a->navigation_id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
    state().download_uri = last;
    return 0;
}

// A frame of the page (an embedded widget, or a hidden frame a script made)
// loads `uri`, whose answer is a download: a child frame's navigation raises
// FrameNavigationStarting, not the view's NavigationStarting (WebView2.idl,
// add_FrameNavigationStarting: "when a child frame in the WebView requests
// permission to navigate"), then DownloadStarting. Returns whether the shell
// cancelled the download (-1 when it cancelled the frame's navigation).
DOUBLE_API int wv2double_frame_download(const wchar_t* uri, const wchar_t* suggested_path, int gesture) {
    Obj* a = navigation_args(uri, gesture ? TRUE : FALSE, FALSE);
    raise("FrameNavigationStarting", a);
    if (a->cancel) return -1;
    state().download_uri = uri;
    int cancel = 0;
    wv2double_download_starting(suggested_path, &cancel, nullptr, nullptr, 0);
    return cancel;
}

// Download `id` is interrupted with `reason` (COREWEBVIEW2_DOWNLOAD_INTERRUPT_
// REASON) and StateChanged is raised. After FILE_TOO_SHORT,
// FILE_HASH_MISMATCH and SERVER_NO_RANGE the runtime restarts it by itself
// (WebView2.idl, CanResume: "may automatically resume without you calling
// any methods"), so StateChanged comes again with IN_PROGRESS; after any
// other reason it stays interrupted. Returns the subscribers reached per
// change (-1: no such download).
DOUBLE_API int wv2double_download_interrupted_then_resumes(int id, int reason) {
    auto& ops = state().downloads;
    if (id < 0 || id >= static_cast<int>(ops.size())) return -1;
    Obj* op = ops[static_cast<size_t>(id)];
    using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);
    auto changed = [op] {
        for (IUnknown* h : op->state_handlers) reinterpret_cast<Invoke const*>(h->lpVtbl)[3](h, op, nullptr);
    };
    op->download_state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    op->interrupt_reason = reason;
    changed();
    if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT ||
        reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH ||
        reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE) {
        op->download_state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
        op->interrupt_reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
        changed();
    }
    return static_cast<int>(op->state_handlers.size());
}

// Raw: sets download `id` to `download_state` with `reason` and raises
// StateChanged, for orders the documents leave open.
DOUBLE_API int wv2double_download_state(int id, int download_state, int reason) {
    auto& ops = state().downloads;
    if (id < 0 || id >= static_cast<int>(ops.size())) return -1;
    Obj* op = ops[static_cast<size_t>(id)];
    op->download_state = download_state;
    op->interrupt_reason = reason;
    using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);
    for (IUnknown* h : op->state_handlers) reinterpret_cast<Invoke const*>(h->lpVtbl)[3](h, op, nullptr);
    return static_cast<int>(op->state_handlers.size());
}
