// What events' arguments carry: the getters and setters that several event
// argument interfaces share, each over the Obj field it reads or writes.
#include "webview2_double_internal.h"

namespace wv2double {

// SET casts this function into an interface's slot, so the compiler doesn't check the signature
// and it must match the slot by hand. The interface pointer callers pass is the Obj itself, whose
// first field is vtbl.
HRESULT STDMETHODCALLTYPE args_get_uri(Obj* self, LPWSTR* v) {
    *v = co_string(self->uri);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_source(Obj* self, LPWSTR* v) {
    *v = co_string(self->source);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_json(Obj* self, LPWSTR* v) {
    *v = co_string(self->json);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_origin(Obj* self, LPWSTR* v) {
    *v = co_string(self->origin);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_user(Obj* self, BOOL* v) {
    *v = self->user;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_redirect(Obj* self, BOOL* v) {
    *v = self->redirect;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_cancel(Obj* self, BOOL* v) {
    *v = self->cancel;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_cancel(Obj* self, BOOL v) {
    // Code that raises an event reads this field back after raise returns, as wv2double_basic_auth
    // does, so a later put no longer changes that result.
    self->cancel = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_handled(Obj* self, BOOL* v) {
    *v = self->handled;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_handled(Obj* self, BOOL v) {
    self->handled = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_kind(Obj* self, COREWEBVIEW2_PROCESS_FAILED_KIND* v) {
    *v = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(self->kind);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_request(Obj* self, ICoreWebView2WebResourceRequest** v) {
    // The caller gets its own reference, as COM expects of a returned interface, and must release
    // it. request must be set before the event is raised.
    ++self->request->refs;
    *v = reinterpret_cast<ICoreWebView2WebResourceRequest*>(self->request);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_response(Obj* self, ICoreWebView2WebResourceResponse* v) {
    // Takes a reference before storing, since the handler may release its own on return. Null is
    // accepted and leaves no response.
    if (v) v->lpVtbl->AddRef(v);
    self->response = reinterpret_cast<IUnknown*>(v);
    return S_OK;
}
// Serves both DownloadStarting's arguments and the operation, which are separate Objs: the
// operation's path is filled from the arguments only after raise returns.
HRESULT STDMETHODCALLTYPE args_get_path(Obj* self, LPWSTR* v) {
    *v = co_string(self->path);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_path(Obj* self, LPCWSTR v) {
    // Assigning a null pointer to a std::wstring is undefined, so null is refused and the earlier
    // path stays.
    if (!v) return E_INVALIDARG;
    self->path = v;
    return S_OK;
}
// Reads GET unless the request's creator set another method, as that is the field's initial value.
HRESULT STDMETHODCALLTYPE request_get_method(Obj* self, LPWSTR* v) {
    *v = co_string(self->method);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE response_get_status(Obj* self, int* v) {
    *v = self->status;
    return S_OK;
}
// A redirect's arguments carry the first navigation's id, so handlers can match starts with the
// completion.
HRESULT STDMETHODCALLTYPE args_get_navigation_id(Obj* self, UINT64* v) {
    *v = self->navigation_id;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_get_error_status(Obj* self, COREWEBVIEW2_WEB_ERROR_STATUS* v) {
    *v = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(self->error_status);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_http_status(Obj* self, int* v) {
    *v = self->http_status;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_action(Obj* self, COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* v) {
    *v = static_cast<COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION>(self->action);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_action(Obj* self, COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION v) {
    self->action = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_key_kind(Obj* self, COREWEBVIEW2_KEY_EVENT_KIND* v) {
    *v = static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(self->key_kind);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_virtual_key(Obj* self, UINT* v) {
    *v = self->virtual_key;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_key_status(Obj* self, COREWEBVIEW2_PHYSICAL_KEY_STATUS* v) {
    *v = self->key_status;
    return S_OK;
}

}  // namespace wv2double
