// The objects the shell holds: the environment, its controllers and views,
// and the view's settings.
#include "webview2_double_internal.h"

namespace wv2double {

namespace {

// ------------------------------------------------------------------ settings

HRESULT STDMETHODCALLTYPE set_status_bar(Obj*, BOOL v) {
    // The settings setters ignore the object they are called on and write into the shared state
    // under a fixed key. The last call wins, whichever view the settings were reached through.
    state().settings["status_bar"] = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE set_zoom(Obj*, BOOL v) {
    state().settings["zoom"] = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE set_dev_tools(Obj*, BOOL v) {
    state().settings["dev_tools"] = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE set_web_message(Obj*, BOOL v) {
    state().settings["web_message"] = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE set_context_menus(Obj*, BOOL v) {
    state().settings["context_menus"] = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE set_script(Obj*, BOOL v) {
    state().settings["script"] = v;
    return S_OK;
}

// One settings object serves the main view and the secondary ones. It is built on the first call
// and kept in a static, so a setting changed through a popup's view replaces the value set for the
// main view.
Obj* settings_object() {
    static Obj* o = [] {
        auto* t = vtable<ICoreWebView2SettingsVtbl>();
        SET(t, put_IsStatusBarEnabled, set_status_bar);
        SET(t, put_IsZoomControlEnabled, set_zoom);
        SET(t, put_AreDevToolsEnabled, set_dev_tools);
        SET(t, put_IsWebMessageEnabled, set_web_message);
        SET(t, put_AreDefaultContextMenusEnabled, set_context_menus);
        SET(t, put_IsScriptEnabled, set_script);
        auto* s = new Obj;
        s->vtbl = t;
        s->iids = {&IID_ICoreWebView2Settings};
        return s;
    }();
    return o;
}

// ------------------------------------------------------------------ web view

HRESULT STDMETHODCALLTYPE view_get_settings(Obj*, ICoreWebView2Settings** v) {
    Obj* s = settings_object();
    // The caller gets a reference of its own to release, while the static in settings_object keeps
    // pointing at the same object.
    ++s->refs;
    *v = reinterpret_cast<ICoreWebView2Settings*>(s);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_get_source(Obj* self, LPWSTR* v) {
    // Tested before the string is made, so on failure the caller's pointer is left as it was. Past
    // this point a secondary view answers with its own address, and the main view with the one in
    // the shared state, which the navigation and page functions also write.
    if (gone(self)) return kViewGone;
    *v = co_string(self->secondary ? self->source : state().source);
    return S_OK;
}

// As the real view does: NavigationStarting for the API's own navigations
// too (counted as the user's), and the address becomes the view's source
// when nobody cancelled.
HRESULT STDMETHODCALLTYPE view_navigate(Obj* self, LPCWSTR uri) {
    // The null test comes first: a null address gives E_INVALIDARG even on a view that is gone,
    // and nothing is recorded in either case.
    if (!uri) return E_INVALIDARG;
    if (gone(self)) return kViewGone;
    // A copy of the address, because the deferred block below may run when the caller's buffer no
    // longer exists.
    std::wstring u = uri;
    if (self->secondary) {
        // Recorded at the time of the call, so the list also holds addresses whose navigation a
        // handler later cancels. A secondary view has its own list and leaves the main view's
        // untouched.
        self->navigations.push_back(u);
        defer([self, u] {
            Obj* a = navigation_args(u, TRUE, FALSE);
            raise_on(self, "NavigationStarting", a);
            if (!a->cancel) self->source = u;
        });
        return S_OK;
    }
    // Keeps how many script registrations had completed when the main view first navigated. A
    // negative value means no navigation yet, so only the first one writes it: with two scripts
    // added and one completion delivered, Navigate stores 1, and later calls leave that 1 in
    // place.
    if (state().scripts_done_at_first_navigation < 0) state().scripts_done_at_first_navigation = state().scripts_done;
    state().navigations.push_back(u);
    defer([u] {
        Obj* a = navigation_args(u, TRUE, FALSE);
        raise("NavigationStarting", a);
        if (!a->cancel) state().source = u;
    });
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_script(Obj*, LPCWSTR script,
                                          ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) {
    // A null script is stored as an empty one, so each call adds exactly one entry and the number
    // in the id below matches the entry's position, counted from 1.
    state().scripts.push_back(script ? script : L"");
    if (h) {
        // This reference keeps the handler alive until the deferred block has invoked it; the
        // Release there gives it back.
        h->lpVtbl->AddRef(h);
        // Taken after the push, so the first script gets "script-1". It is worked out now because
        // more scripts may be added before the deferred block runs.
        const std::wstring id = L"script-" + std::to_wstring(state().scripts.size());
        defer([h, id] {
            // Counted before the handler is invoked, so a Navigate made from inside the handler
            // already sees this script as done. A script added without a handler never raises the
            // count.
            ++state().scripts_done;
            h->lpVtbl->Invoke(h, S_OK, id.c_str());
            h->lpVtbl->Release(h);
        });
    }
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_filter(Obj*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
    state().filters.push_back(uri ? uri : L"");
    // Pushed together with the address so that both lists keep the same length and index. 0 marks
    // the older call, which has no source kinds to pass.
    state().filter_kinds.push_back(0);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_filter_kinds(Obj*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
                                                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    state().filters.push_back(uri ? uri : L"");
    // 1 stands for all source kinds and 2 for any narrower choice; which kinds were asked for is
    // not kept.
    state().filter_kinds.push_back(kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL ? 1 : 2);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_post_json(Obj*, LPCWSTR json) {
    // Replies from main and secondary views end up in this one list. Its length is what
    // wv2double_web_message returns, so a reply posted inside the handler is already counted
    // there.
    state().replies.push_back(json ? json : L"");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_execute_script(Obj* self, LPCWSTR script,
                                              ICoreWebView2ExecuteScriptCompletedHandler* h) {
    if (gone(self)) return kViewGone;
    state().executed.push_back(script ? script : L"");
    if (h) {
        h->lpVtbl->AddRef(h);
        defer([h] {
            // No script is run. The handler is told of success with the JSON text for null,
            // whatever the script was, so a host that needs a real result cannot get one here.
            h->lpVtbl->Invoke(h, S_OK, L"null");
            h->lpVtbl->Release(h);
        });
    }
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_reload(Obj* self) {
    if (gone(self)) return kViewGone;
    // Only the command is noted: no navigation event is raised and the view's address stays the
    // same. Back and forward below work the same way.
    state().commands.push_back(L"reload");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_go_back(Obj*) {
    state().commands.push_back(L"back");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_go_forward(Obj*) {
    state().commands.push_back(L"forward");
    return S_OK;
}

// Defines the add and remove pair for one event. The stringized name is the key given to
// add_handler, so it must be spelled exactly as in the raise calls. The handler is taken as plain
// IUnknown so that one signature fits every event's handler type. Removing reports success but
// takes nothing off, so a handler stays subscribed.
#define EVENT(name)                                                                           \
    HRESULT STDMETHODCALLTYPE add_##name(Obj* self, IUnknown* h, EventRegistrationToken* t) { \
        return add_handler(self, #name, h, t);                                                \
    }                                                                                         \
    HRESULT STDMETHODCALLTYPE remove_##name(Obj*, EventRegistrationToken) { return S_OK; }
EVENT(NavigationStarting)
EVENT(NewWindowRequested)
EVENT(WebMessageReceived)
EVENT(WebResourceRequested)
EVENT(ProcessFailed)
EVENT(LaunchingExternalUriScheme)
EVENT(BasicAuthenticationRequested)
EVENT(DownloadStarting)
EVENT(PermissionRequested)
EVENT(NotificationReceived)
EVENT(FrameCreated)
EVENT(FrameNavigationStarting)
EVENT(NavigationCompleted)
EVENT(ServerCertificateErrorDetected)
EVENT(AcceleratorKeyPressed)
#undef EVENT

Obj* view_object() {
    // The table is filled once and shared by all views; what tells them apart is kept in each Obj.
    static auto* t = [] {
        // The newest interface's table is used because each ICoreWebView2_N begins with the
        // methods of the one before it, so a single table can answer for all the interface ids
        // listed below.
        auto* v = vtable<ICoreWebView2_24Vtbl>();
        SET(v, get_Settings, view_get_settings);
        SET(v, get_Source, view_get_source);
        SET(v, Navigate, view_navigate);
        SET(v, AddScriptToExecuteOnDocumentCreated, view_add_script);
        SET(v, AddWebResourceRequestedFilter, view_add_filter);
        SET(v, AddWebResourceRequestedFilterWithRequestSourceKinds, view_add_filter_kinds);
        SET(v, PostWebMessageAsJson, view_post_json);
        SET(v, add_NavigationStarting, add_NavigationStarting);
        SET(v, remove_NavigationStarting, remove_NavigationStarting);
        SET(v, add_NewWindowRequested, add_NewWindowRequested);
        SET(v, remove_NewWindowRequested, remove_NewWindowRequested);
        SET(v, add_WebMessageReceived, add_WebMessageReceived);
        SET(v, remove_WebMessageReceived, remove_WebMessageReceived);
        SET(v, add_WebResourceRequested, add_WebResourceRequested);
        SET(v, remove_WebResourceRequested, remove_WebResourceRequested);
        SET(v, add_ProcessFailed, add_ProcessFailed);
        SET(v, remove_ProcessFailed, remove_ProcessFailed);
        SET(v, add_LaunchingExternalUriScheme, add_LaunchingExternalUriScheme);
        SET(v, remove_LaunchingExternalUriScheme, remove_LaunchingExternalUriScheme);
        SET(v, add_BasicAuthenticationRequested, add_BasicAuthenticationRequested);
        SET(v, remove_BasicAuthenticationRequested, remove_BasicAuthenticationRequested);
        SET(v, add_DownloadStarting, add_DownloadStarting);
        SET(v, remove_DownloadStarting, remove_DownloadStarting);
        SET(v, add_PermissionRequested, add_PermissionRequested);
        SET(v, remove_PermissionRequested, remove_PermissionRequested);
        SET(v, add_NotificationReceived, add_NotificationReceived);
        SET(v, remove_NotificationReceived, remove_NotificationReceived);
        SET(v, add_FrameCreated, add_FrameCreated);
        SET(v, remove_FrameCreated, remove_FrameCreated);
        SET(v, add_FrameNavigationStarting, add_FrameNavigationStarting);
        SET(v, remove_FrameNavigationStarting, remove_FrameNavigationStarting);
        SET(v, ExecuteScript, view_execute_script);
        SET(v, Reload, view_reload);
        SET(v, GoBack, view_go_back);
        SET(v, GoForward, view_go_forward);
        SET(v, add_NavigationCompleted, add_NavigationCompleted);
        SET(v, remove_NavigationCompleted, remove_NavigationCompleted);
        SET(v, add_ServerCertificateErrorDetected, add_ServerCertificateErrorDetected);
        SET(v, remove_ServerCertificateErrorDetected, remove_ServerCertificateErrorDetected);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
               &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
               &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
               &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
               &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
               &IID_ICoreWebView2_21};
    // Read when the view is created, so the flag has to be set before the host asks for a
    // controller. Changing it later does not alter an existing view.
    if (state().offer_v22)
        o->iids.insert(o->iids.end(), {&IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24});
    return o;
}

// ------------------------------------------------------------------ controller

HRESULT STDMETHODCALLTYPE controller_get_view(Obj* self, ICoreWebView2** v) {
    // Only secondary controllers have view_of set. The main one looks up the current main view at
    // each call, so it must not be asked before the deferred block in env_create_controller has
    // stored one.
    Obj* view = self->view_of ? self->view_of : state().view;
    ++view->refs;
    *v = reinterpret_cast<ICoreWebView2*>(view);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(Obj*, RECT r) {
    // Bounds, visibility and zoom exist once in the shared state, so a popup's controller
    // overwrites what the main one set.
    state().bounds = r;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_visible(Obj*, BOOL v) {
    state().visible = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_ok(Obj*) { return S_OK; }
HRESULT STDMETHODCALLTYPE controller_move_focus(Obj*, COREWEBVIEW2_MOVE_FOCUS_REASON) { return S_OK; }
HRESULT STDMETHODCALLTYPE controller_close(Obj*) {
    // Only counts the call, for secondary controllers too. The view and its recorded state remain.
    ++state().views_closed;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_zoom(Obj*, double* v) {
    *v = state().zoom;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_zoom(Obj*, double v) {
    // Making a new main controller does not reset the zoom, so the value carries over to the next
    // view.
    state().zoom = v;
    return S_OK;
}

// The result is not tied to a view yet: the secondary path sets view_of afterwards, and the main
// path relies on state().view.
Obj* controller_object() {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2ControllerVtbl>();
        SET(v, get_CoreWebView2, controller_get_view);
        SET(v, put_Bounds, controller_put_bounds);
        SET(v, put_IsVisible, controller_put_visible);
        SET(v, NotifyParentWindowPositionChanged, controller_ok);
        SET(v, MoveFocus, controller_move_focus);
        SET(v, Close, controller_close);
        SET(v, get_ZoomFactor, controller_get_zoom);
        SET(v, put_ZoomFactor, controller_put_zoom);
        SET(v, add_AcceleratorKeyPressed, add_AcceleratorKeyPressed);
        SET(v, remove_AcceleratorKeyPressed, remove_AcceleratorKeyPressed);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2Controller};
    return o;
}

// ------------------------------------------------------------------ environment

HRESULT STDMETHODCALLTYPE env_create_controller(Obj*, HWND parent,
                                                ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) {
    // A null or destroyed parent fails here as well, since IsWindow is false for it. The handler
    // is then not invoked and no state changes.
    if (!IsWindow(parent) || !h) return E_INVALIDARG;
    h->lpVtbl->AddRef(h);
    State& st = state();
    // Decides between a popup and a new main view. With the main view in window A, a request for
    // window B makes a secondary one; a request for A again, or for B once A is destroyed or the
    // browser is gone, replaces the main view.
    if (st.view && !st.browser_gone && st.main_parent && IsWindow(st.main_parent) && parent != st.main_parent) {
        defer([h] {
            Obj* view = view_object();
            // Marked before the handler is invoked, so that whatever the host does in the callback
            // already goes to this view's own address and navigation list. The main view's source
            // and counters are not touched on this path.
            view->secondary = true;
            Obj* controller = controller_object();
            controller->secondary = true;
            controller->view_of = view;
            state().secondary_views.push_back(view);
            h->lpVtbl->Invoke(h, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
            h->lpVtbl->Release(h);
        });
        return S_OK;
    }
    // Stored at once, not in the deferred block, while st.view is set only there. A request for
    // another window that arrives before the first view exists therefore also takes this main
    // path.
    st.main_parent = parent;
    defer([h] {
        State& s = state();
        s.browser_gone = false;
        ++s.controllers;
        s.view = view_object();
        s.controller = controller_object();
        s.source.clear();
        // The resets come before Invoke because the host may subscribe and navigate inside the
        // callback; clearing afterwards would wipe what it had just set up.
        s.handlers.clear();
        // Lets view_navigate take its snapshot again for the new view. The scripts and their done
        // count are not reset, so the next snapshot includes those of earlier views.
        s.scripts_done_at_first_navigation = -1;
        h->lpVtbl->Invoke(h, S_OK, reinterpret_cast<ICoreWebView2Controller*>(s.controller));
        h->lpVtbl->Release(h);
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE env_create_response(Obj*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                              ICoreWebView2WebResourceResponse** out) {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2WebResourceResponseVtbl>();
        SET(v, get_StatusCode, response_get_status);
        return v;
    }();
    // The double keeps no pointer to the response, so the new object goes to the caller without an
    // extra reference, unlike the shared settings and views.
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2WebResourceResponse};
    o->status = status;
    o->reason = reason ? reason : L"";
    o->headers = headers ? headers : L"";
    // All of it now, as WebView2 needs the stream complete when handed over.
    if (content) {
        // Reads from the stream's current position in blocks: a body of 10000 bytes arrives as
        // 4096, 4096 and 1808, and a read of 0 ends the loop. The byte count is tested as well
        // because Read may report the end with S_FALSE, which still passes SUCCEEDED. A failing
        // read keeps what came before it.
        char buf[4096];
        ULONG got = 0;
        while (SUCCEEDED(content->lpVtbl->Read(content, buf, sizeof buf, &got)) && got > 0) o->body.append(buf, got);
    }
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(o);
    return S_OK;
}

}  // namespace

// Each call returns a new object, but all environments work on the same shared state, so a main
// view created through one replaces the main view created through another.
Obj* environment_object() {
    static auto* t = [] {
        auto* v = vtable<ICoreWebView2EnvironmentVtbl>();
        SET(v, CreateCoreWebView2Controller, env_create_controller);
        SET(v, CreateWebResourceResponse, env_create_response);
        return v;
    }();
    auto* o = new Obj;
    o->vtbl = t;
    o->iids = {&IID_ICoreWebView2Environment};
    return o;
}

}  // namespace wv2double
