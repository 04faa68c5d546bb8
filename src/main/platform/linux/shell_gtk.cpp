#include "platform/linux/shell_gtk.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include "bridge/bridge.h"
#include "platform/linux/uri.h"
#include "platform/linux/view_recovery.h"
#include "startup/embedded.h"
#include "startup/fatal.h"
#include "window/builtin_pages.h"
#include "window/geometry.h"

namespace plenavo::linux_platform {

namespace {

// The isolated world that alone can post to the native handler; the page
// side's two scripts say why (bridge/page/).
constexpr const char* kBridgeWorld = "plenavo-puente";

std::string embedded_script(std::string_view name) {
    for (const auto& f : bridge_script_files())
        if (f.path == name) return std::string(f.bytes);
    return {};
}

}  // namespace

class GtkMainWindow final : public Window {
public:
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;

    void show() override { gtk_widget_show(window); }
    void hide() override { gtk_widget_hide(window); }
    void unminimize() override { gtk_window_deiconify(GTK_WINDOW(window)); }
    void focus() override {
        // A real server timestamp: window managers with focus-stealing
        // prevention may ignore an activation stamped "now" (0).
        guint32 stamp = GDK_CURRENT_TIME;
        if (GdkWindow* w = gtk_widget_get_window(window); w && GDK_IS_X11_WINDOW(w))
            stamp = gdk_x11_get_server_time(w);
        gtk_window_present_with_time(GTK_WINDOW(window), stamp);
    }
    bool navigate(std::string_view url) override {
        webkit_web_view_load_uri(view, std::string(url).c_str());
        return true;
    }
};

struct GtkShell::Impl {
    platform::Identity identity;
    std::string identifier;
    ShellHooks hooks;
    GtkApplication* app = nullptr;
    std::unique_ptr<GtkMainWindow> main;
    MainWindowSpec spec;
    std::atomic<int> exit_code{0};
    bool hook_ran = false;
    std::string fatal_error;

    static void on_startup(GApplication*, gpointer data);
    static void on_activate(GApplication*, gpointer data);
    static gboolean on_ready(gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer data);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer data);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
    static void serve_builtin(WebKitURISchemeRequest* request, gpointer data);

    bridge::ShellFacts facts() const;
};

GtkShell::GtkShell(const platform::Identity& identity, ShellHooks hooks) : impl_(std::make_unique<Impl>()) {
    impl_->identity = identity;
    impl_->identifier = std::string(identity.identifier);
    impl_->hooks = std::move(hooks);
}

GtkShell::~GtkShell() = default;

std::expected<int, std::string> GtkShell::run() {
    Impl* d = impl_.get();
    d->app = gtk_application_new(d->identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(d->app, "startup", G_CALLBACK(Impl::on_startup), d);
    g_signal_connect(d->app, "activate", G_CALLBACK(Impl::on_activate), d);

    // Registration is the single-instance check: a later start finds the
    // running copy here, hands over through "activate" and ends with 0
    // before any window, tray icon or other service exists. Without a
    // session bus GLib goes on as a normal, non-unique instance.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(d->app), nullptr, &error)) {
        std::string msg = error ? error->message : "registration failed";
        g_clear_error(&error);
        return std::unexpected(msg);
    }
    if (g_application_get_is_remote(G_APPLICATION(d->app))) {
        g_application_activate(G_APPLICATION(d->app));
        // The hand-over is an asynchronous bus call: it must leave before
        // this process ends, or on a busy machine the running copy never
        // hears of the second start.
        if (GDBusConnection* c = g_application_get_dbus_connection(G_APPLICATION(d->app)))
            g_dbus_connection_flush_sync(c, nullptr, nullptr);
        g_object_unref(d->app);
        return 0;
    }
    // "startup" ran inside registration and initialised the services.
    if (!d->fatal_error.empty()) return std::unexpected(d->fatal_error);
    g_application_run(G_APPLICATION(d->app), 0, nullptr);
    return d->exit_code.load();
}

void GtkShell::Impl::on_startup(GApplication* app, gpointer data) {
    auto* d = static_cast<Impl*>(data);
    // The window is hidden, not closed, so the application must not end when
    // no window is on screen.
    g_application_hold(app);
    if (d->hooks.build) {
        try {
            auto built = d->hooks.build();
            if (!built) d->fatal_error = built.error();
        } catch (const std::exception& e) {
            d->fatal_error = e.what();
        }
    }
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, &Impl::on_ready, d, nullptr);
}

gboolean GtkShell::Impl::on_ready(gpointer data) {
    auto* d = static_cast<Impl*>(data);
    if (d->hook_ran) return G_SOURCE_REMOVE;
    d->hook_ran = true;
    if (d->hooks.ready) {
        std::expected<void, std::string> r;
        try {
            r = d->hooks.ready();
        } catch (const std::exception& e) {
            r = std::unexpected(std::string(e.what()));
        }
        if (!r) fatal(r.error());
    }
    return G_SOURCE_REMOVE;
}

void GtkShell::Impl::on_activate(GApplication*, gpointer data) {
    auto* d = static_cast<Impl*>(data);
    // The first activation is this copy's own start; only later ones are
    // hand-overs from another start.
    if (!d->hook_ran) return;
    if (d->hooks.handover) d->hooks.handover();
}

gboolean GtkShell::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* d = static_cast<Impl*>(data);
    if (!d->hooks.window_event || !d->main) return FALSE;
    return d->hooks.window_event(WindowEvent::CloseRequested, *d->main) == CloseVerdict::Prevent;
}

gboolean GtkShell::Impl::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
    auto* d = static_cast<Impl*>(data);
    try {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(request);
            auto parsed = parse_uri(uri ? uri : "");
            // WebKit asks here for sub-frames too and does not say which
            // frame navigates. Navigations the user started (a click, a form)
            // are judged now, before any request leaves; the rest of the
            // web addresses are judged on their response, where WebKit does
            // say whether it is the page itself, so embedded frames of other
            // hosts keep loading inside the page.
            const bool web = parsed && (parsed->address.scheme == "http" || parsed->address.scheme == "https");
            const bool user = webkit_navigation_action_is_user_gesture(action) ||
                              webkit_navigation_action_get_navigation_type(action) !=
                                  WEBKIT_NAVIGATION_TYPE_OTHER;
            if (!parsed) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            if (web && !user) return FALSE;
            if (d->spec.navigation(*parsed) == Decision::Refuse) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // No second window: an allowed address opens in the main window,
            // any other goes to the default browser through the policy.
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            auto parsed = parse_uri(uri ? uri : "");
            webkit_policy_decision_ignore(decision);
            if (parsed && d->spec.navigation(*parsed) == Decision::Allow)
                webkit_web_view_load_uri(view, parsed->normalized.c_str());
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(resp)) return FALSE;
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
            auto parsed = parse_uri(uri ? uri : "");
            if (parsed && d->spec.navigation(*parsed) == Decision::Refuse) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
    } catch (...) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

bridge::ShellFacts GtkShell::Impl::facts() const {
    bridge::ShellFacts f{identity.product, identity.version, identity.identifier, spec.title};
    if (main) {
        f.window_visible = gtk_widget_get_visible(main->window);
        gtk_window_get_size(GTK_WINDOW(main->window), &f.window_width, &f.window_height);
    }
    return f;
}

gboolean GtkShell::Impl::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* d = static_cast<Impl*>(data);
    try {
        char* text = jsc_value_to_string(value);
        const std::string body = text ? text : "";
        g_free(text);
        const char* committed = d->main ? webkit_web_view_get_uri(d->main->view) : nullptr;
        auto result = bridge::answer(body, committed ? committed : "", kMainWindowLabel, parse_uri, d->facts(),
                                     d->hooks.command);
        if (!result) {
            webkit_script_message_reply_return_error_message(reply, result.error().c_str());
            return TRUE;
        }
        JSCContext* ctx = jsc_value_get_context(value);
        JSCValue* out = jsc_value_new_from_json(ctx, result->c_str());
        webkit_script_message_reply_return_value(reply, out);
        g_object_unref(out);
    } catch (const std::exception& e) {
        webkit_script_message_reply_return_error_message(reply, e.what());
    }
    return TRUE;
}

void GtkShell::Impl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    // A blank window helps nobody: start over on the start page, which moves
    // on to the web application by itself.
    webkit_web_view_load_uri(view, std::string(kStartPage).c_str());
}

void GtkShell::Impl::serve_builtin(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto page = find_builtin_page(dist_files(), path ? path : "");
    if (!page) {
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    // The bytes are part of the binary: the stream borrows them.
    GInputStream* stream = g_memory_input_stream_new_from_data(page->bytes.data(), page->bytes.size(), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->bytes.size()),
                                     std::string(page->content_type).c_str());
    g_object_unref(stream);
}

std::expected<void, std::string> GtkShell::create_main_window(const MainWindowSpec& spec) {
    Impl* d = impl_.get();
    if (d->main) return std::unexpected(std::string("a window labelled main already exists"));
    d->spec = spec;

    // Cookies and site data live on disk as in a browser, so a person stays
    // signed in across restarts.
    char* data_dir = g_build_filename(g_get_user_data_dir(), d->identifier.c_str(), nullptr);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), d->identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                     "base-cache-directory", cache_dir, nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    char* cookie_file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookie_file,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookie_file);
    g_free(data_dir);
    g_free(cache_dir);
    g_object_unref(data);

    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Impl::serve_builtin, d, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [&](const char* source, const char* world) {
        WebKitUserScript* s =
            world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                     nullptr)
                  : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, s);
        webkit_user_script_unref(s);
    };
    add_script(embedded_script("puente.js").c_str(), nullptr);
    add_script(embedded_script("puente_webkit.js").c_str(), kBridgeWorld);
    if (!spec.counter_script.empty()) add_script(spec.counter_script.c_str(), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "puente", kBridgeWorld);
    g_signal_connect(content, "script-message-with-reply-received::puente", G_CALLBACK(Impl::on_script_message),
                     d);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    if (!view) return std::unexpected(std::string("the web view could not be created"));

    // GL compositing loads Mesa (with LLVM's software rasteriser where no GPU
    // driver is present) into both the UI and the web process and costs about
    // 75 MiB of PSS (bench/footprint); these pages are plain documents that
    // paint as fast on the CPU. A smaller cache model measured no gain.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    g_signal_connect(view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), d);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(Impl::on_web_process_terminated), d);

    GtkWidget* window = gtk_application_window_new(d->app);
    if (!window) return std::unexpected(std::string("the window could not be created"));
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), kMainWindowWidth, kMainWindowHeight);
    GdkGeometry hints{};
    hints.min_width = kMainWindowMinWidth;
    hints.min_height = kMainWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // Every size the build carries, so panels and switchers pick a sharp one.
    GList* icons = nullptr;
    for (std::string_view png : spec.icon_pngs) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
                icons = g_list_append(icons, g_object_ref(icon));
        }
        g_object_unref(loader);
    }
    if (icons) {
        gtk_window_set_default_icon_list(icons);
        g_list_free_full(icons, g_object_unref);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(Impl::on_delete), d);
    attach_view_recovery(window, view);
    gtk_widget_show(GTK_WIDGET(view));

    d->main = std::make_unique<GtkMainWindow>();
    d->main->window = window;
    d->main->view = view;

    webkit_web_view_load_uri(view, std::string(kStartPage).c_str());
    if (spec.visible) gtk_widget_show(window);
    return {};
}

Window* GtkShell::find_window(std::string_view label) {
    if (label == kMainWindowLabel) return impl_->main.get();
    return nullptr;
}

void GtkShell::request_exit(int code) {
    // Callable from any thread: the quit itself happens on the loop's thread.
    impl_->exit_code.store(code);
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            g_application_quit(G_APPLICATION(static_cast<Impl*>(data)->app));
            return G_SOURCE_REMOVE;
        },
        impl_.get());
}

}  // namespace plenavo::linux_platform
