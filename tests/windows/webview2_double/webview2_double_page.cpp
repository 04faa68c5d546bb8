// What a page or a person sends the host: web messages, resource requests,
// accelerator keys, permission requests and web notifications.
#include "webview2_double_internal.h"

using namespace wv2double;

// Sets the view's address to `top`, raises WebMessageReceived from a
// document at `source` posting `json`; returns the number of replies posted
// so far (the reply itself through wv2double_text("replies", n - 1)).
DOUBLE_API int wv2double_web_message(const wchar_t* source, const wchar_t* top, const wchar_t* json) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
        SET(v, get_Source, args_get_source);
        SET(v, get_WebMessageAsJson, args_get_json);
        return v;
    }();
    state().source = top;
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2WebMessageReceivedEventArgs};
    o->source = source;
    o->json = json;
    raise("WebMessageReceived", o);
    return static_cast<int>(state().replies.size());
}

// Raises WebResourceRequested for `uri`. Returns the response's status (0:
// no response set) and copies its headers and body.
DOUBLE_API int wv2double_resource(const wchar_t* uri, wchar_t* headers, int headers_cap, char* body, int body_cap,
                                  int* body_size) {
    static auto* args_t = [] {
        auto* v = vtable<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
        SET(v, get_Request, args_get_request);
        SET(v, put_Response, args_put_response);
        return v;
    }();
    static auto* request_t = [] {
        auto* v = vtable<ICoreWebView2WebResourceRequestVtbl>();
        SET(v, get_Uri, args_get_uri);
        SET(v, get_Method, request_get_method);
        return v;
    }();
    auto* request = new Obj;
    request->vtbl = request_t;
    request->iids = {&IID_ICoreWebView2WebResourceRequest};
    request->uri = uri;
    auto* o = new Obj;
    o->vtbl = args_t;
    o->iids = {&IID_ICoreWebView2WebResourceRequestedEventArgs};
    o->request = request;
    raise("WebResourceRequested", o);
    if (!o->response) return 0;
    auto* r = reinterpret_cast<Obj*>(o->response);
    if (headers && headers_cap > 0) {
        wcsncpy(headers, r->headers.c_str(), static_cast<size_t>(headers_cap - 1));
        headers[headers_cap - 1] = 0;
    }
    if (body_size) *body_size = static_cast<int>(r->body.size());
    if (body && body_cap > 0)
        std::memcpy(body, r->body.data(), std::min<size_t>(r->body.size(), static_cast<size_t>(body_cap)));
    return r->status;
}

// Raises AcceleratorKeyPressed on the controller for key `vk` (the
// modifiers are the calling thread's key state, as the real one reads
// them); returns Handled.
DOUBLE_API int wv2double_accelerator(int kind, unsigned vk, int repeat) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2AcceleratorKeyPressedEventArgsVtbl>();
        SET(v, get_KeyEventKind, args_get_key_kind);
        SET(v, get_VirtualKey, args_get_virtual_key);
        SET(v, get_PhysicalKeyStatus, args_get_key_status);
        SET(v, get_Handled, args_get_handled);
        SET(v, put_Handled, args_put_handled);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs};
    o->key_kind = kind;
    o->virtual_key = vk;
    o->key_status.RepeatCount = 1;
    o->key_status.WasKeyDown = repeat ? TRUE : FALSE;
    raise("AcceleratorKeyPressed", o);
    return o->handled;
}

// ------------------------------------------------------------------ permissions and web notifications

namespace {

HRESULT STDMETHODCALLTYPE permission_get_kind(Obj* self, COREWEBVIEW2_PERMISSION_KIND* v) {
    *v = static_cast<COREWEBVIEW2_PERMISSION_KIND>(self->kind);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_get_state(Obj* self, COREWEBVIEW2_PERMISSION_STATE* v) {
    *v = static_cast<COREWEBVIEW2_PERMISSION_STATE>(self->permission_state);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_put_state(Obj* self, COREWEBVIEW2_PERMISSION_STATE v) {
    self->permission_state = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_get_saves(Obj* self, BOOL* v) {
    *v = self->saves_in_profile != 0;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_put_saves(Obj* self, BOOL v) {
    self->saves_in_profile = v ? 1 : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE notification_get_title(Obj* self, LPWSTR* v) {
    *v = co_string(self->title);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_get_body(Obj* self, LPWSTR* v) {
    *v = co_string(self->text);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_get_tag(Obj* self, LPWSTR* v) {
    *v = co_string(self->tag);
    return S_OK;
}
// As WebView2 does: reports are refused unless the host handled the event,
// and clicked or closed before shown.
HRESULT STDMETHODCALLTYPE notification_shown(Obj* self) {
    if (!self->request || !self->request->handled) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    ++self->shown;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_clicked(Obj* self) {
    if (!self->shown) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    ++self->clicked;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_closed(Obj* self) {
    if (!self->shown) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    ++self->closed;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_add_close(Obj* self, IUnknown* h, EventRegistrationToken* t) {
    if (!h) return E_INVALIDARG;
    h->lpVtbl->AddRef(h);
    self->close_handlers.push_back(h);
    if (t) t->value = static_cast<__int64>(self->close_handlers.size());
    return S_OK;
}
HRESULT STDMETHODCALLTYPE notification_remove_close(Obj*, EventRegistrationToken) { return S_OK; }
HRESULT STDMETHODCALLTYPE notification_args_get(Obj* self, ICoreWebView2Notification** v) {
    ++self->notification->refs;
    *v = reinterpret_cast<ICoreWebView2Notification*>(self->notification);
    return S_OK;
}

std::vector<Obj*>& notifications() {
    static std::vector<Obj*> list;
    return list;
}

}  // namespace

// Sets the view's address to `top` and raises PermissionRequested from a
// document at `uri` (the top one or a frame's) for permission `kind`.
// Returns the state the shell set (0: left at the default) and what it set
// SavesInProfile to (-1: left alone).
DOUBLE_API int wv2double_permission(const wchar_t* top, const wchar_t* uri, int kind, int* saves_in_profile) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2PermissionRequestedEventArgs3Vtbl>();
        SET(v, get_Uri, args_get_uri);
        SET(v, get_PermissionKind, permission_get_kind);
        SET(v, get_IsUserInitiated, args_get_user);
        SET(v, get_State, permission_get_state);
        SET(v, put_State, permission_put_state);
        SET(v, get_Handled, args_get_handled);
        SET(v, put_Handled, args_put_handled);
        SET(v, get_SavesInProfile, permission_get_saves);
        SET(v, put_SavesInProfile, permission_put_saves);
        return v;
    }();
    state().source = top;
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2PermissionRequestedEventArgs, &IID_ICoreWebView2PermissionRequestedEventArgs2,
               &IID_ICoreWebView2PermissionRequestedEventArgs3};
    o->uri = uri;
    o->kind = kind;
    o->user = TRUE;
    raise("PermissionRequested", o);
    if (saves_in_profile) *saves_in_profile = o->saves_in_profile;
    return o->permission_state;
}

// Sets the view's address to `top` and raises NotificationReceived for a
// notification that a document of `origin` created. Returns Handled; `id`
// receives the notification's number for the calls below.
DOUBLE_API int wv2double_notification(const wchar_t* top, const wchar_t* origin, const wchar_t* title,
                                      const wchar_t* body, const wchar_t* tag, int* id) {
    static auto* args_t = [] {
        auto* v = vtable<ICoreWebView2NotificationReceivedEventArgsVtbl>();
        SET(v, get_SenderOrigin, args_get_origin);
        SET(v, get_Notification, notification_args_get);
        SET(v, get_Handled, args_get_handled);
        SET(v, put_Handled, args_put_handled);
        return v;
    }();
    static auto* notification_t = [] {
        auto* v = vtable<ICoreWebView2NotificationVtbl>();
        SET(v, add_CloseRequested, notification_add_close);
        SET(v, remove_CloseRequested, notification_remove_close);
        SET(v, ReportShown, notification_shown);
        SET(v, ReportClicked, notification_clicked);
        SET(v, ReportClosed, notification_closed);
        SET(v, get_Title, notification_get_title);
        SET(v, get_Body, notification_get_body);
        SET(v, get_Tag, notification_get_tag);
        return v;
    }();
    state().source = top;
    auto* n = new Obj;
    n->vtbl = notification_t;
    n->iids = {&IID_ICoreWebView2Notification};
    n->title = title;
    n->text = body;
    n->tag = tag;
    auto* o = new Obj;
    o->vtbl = args_t;
    o->iids = {&IID_ICoreWebView2NotificationReceivedEventArgs};
    o->origin = origin;
    o->notification = n;
    n->request = o;
    notifications().push_back(n);
    if (id) *id = static_cast<int>(notifications().size()) - 1;
    raise("NotificationReceived", o);
    return o->handled;
}

// What the host did with notification `id`: "shown", "clicked", "closed"
// (reports made), "refs" (references held besides the double's own);
// -1 for an unknown one.
DOUBLE_API int wv2double_notification_count(int id, const char* what) {
    auto& list = notifications();
    if (id < 0 || id >= static_cast<int>(list.size())) return -1;
    const Obj* n = list[static_cast<size_t>(id)];
    const std::string w = what;
    if (w == "shown") return n->shown;
    if (w == "clicked") return n->clicked;
    if (w == "closed") return n->closed;
    if (w == "refs") return static_cast<int>(n->refs) - 1;
    return -1;
}

// The page closes notification `id` (notification.close()): raises its
// CloseRequested. Returns the subscribers reached.
DOUBLE_API int wv2double_notification_close(int id) {
    auto& list = notifications();
    if (id < 0 || id >= static_cast<int>(list.size())) return -1;
    Obj* n = list[static_cast<size_t>(id)];
    using Invoke = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*);
    for (IUnknown* h : n->close_handlers) reinterpret_cast<Invoke const*>(h->lpVtbl)[3](h, n, nullptr);
    return static_cast<int>(n->close_handlers.size());
}
