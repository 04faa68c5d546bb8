#include "platform/linux/shell_gtk.h"

#include <gdk/gdkx.h>

#include "platform/linux/footprint_gtk.h"
#include "platform/linux/shell_gtk_internal.h"
#include "startup/fatal.h"
#include "window/close_rule.h"
#include "window/geometry.h"

namespace plenavo::linux_platform {

void GtkMainWindow::focus() {
    // A real server timestamp: window managers with focus-stealing
    // prevention may ignore an activation stamped "now" (0).
    guint32 stamp = GDK_CURRENT_TIME;
    if (GdkWindow* w = gtk_widget_get_window(window); w && GDK_IS_X11_WINDOW(w)) stamp = gdk_x11_get_server_time(w);
    gtk_window_present_with_time(GTK_WINDOW(window), stamp);
}

namespace {

gboolean on_ready(gpointer data) {
    auto* d = static_cast<ShellState*>(data);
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

void on_startup(GApplication* app, gpointer data) {
    auto* d = static_cast<ShellState*>(data);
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
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, &on_ready, d, nullptr);
}

void on_activate(GApplication*, gpointer data) {
    auto* d = static_cast<ShellState*>(data);
    // The first activation is this copy's own start; only later ones are
    // hand-overs from another start.
    if (!d->hook_ran) return;
    if (d->hooks.handover) d->hooks.handover();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* d = static_cast<ShellState*>(data);
    if (!d->hooks.window_event || !d->main) return FALSE;
    return d->hooks.window_event(WindowEvent::CloseRequested, *d->main) == CloseVerdict::Prevent;
}

// Every size the build carries, so panels and switchers pick a sharp one.
void set_window_icons(const std::vector<std::string_view>& pngs) {
    GList* icons = nullptr;
    for (std::string_view png : pngs) {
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
}

GtkWidget* create_window(ShellState& d) {
    GtkWidget* window = gtk_application_window_new(d.app);
    if (!window) return nullptr;
    gtk_window_set_title(GTK_WINDOW(window), d.spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), kMainWindowWidth, kMainWindowHeight);
    GdkGeometry hints{};
    hints.min_width = kMainWindowMinWidth;
    hints.min_height = kMainWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    set_window_icons(d.spec.icon_pngs);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &d);
    return window;
}

}  // namespace

GtkShell::GtkShell(const platform::Identity& identity, ShellHooks hooks) : impl_(std::make_unique<Impl>()) {
    impl_->identity = identity;
    impl_->identifier = std::string(identity.identifier);
    impl_->hooks = std::move(hooks);
    impl_->self = this;
}

GtkShell::~GtkShell() = default;

std::expected<int, std::string> GtkShell::run() {
    Impl* d = impl_.get();
    keep_gl_out_of_this_process();
    d->app = new_single_instance_app(d->identifier, d->stand_in);
    g_signal_connect(d->app, "startup", G_CALLBACK(on_startup), d);
    g_signal_connect(d->app, "activate", G_CALLBACK(on_activate), d);
    auto handed_over = register_or_hand_over(d->app);
    if (!handed_over) return std::unexpected(handed_over.error());
    if (*handed_over) return 0;
    // "startup" ran inside registration and initialised the services.
    if (!d->fatal_error.empty()) return std::unexpected(d->fatal_error);
    if (d->stand_in) watch_running_copy(*d);
    g_application_run(G_APPLICATION(d->app), 0, nullptr);
    return d->exit_code.load();
}

std::expected<void, std::string> GtkShell::create_main_window(const MainWindowSpec& spec) {
    Impl* d = impl_.get();
    if (d->main) return std::unexpected("a window labelled " + std::string(kMainWindowLabel) + " already exists");
    d->spec = spec;

    auto view = create_web_view(*d);
    if (!view) return std::unexpected(view.error());
    GtkWidget* window = create_window(*d);
    if (!window) return std::unexpected(std::string("the window could not be created"));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(*view));
    connect_view_keys(window, *view);
    note_the_persons_input(*d, window, *view);
    gtk_widget_show(GTK_WIDGET(*view));

    d->main = std::make_unique<GtkMainWindow>();
    d->main->window = window;
    d->main->view = *view;

    load_own(*d, *view, kStartPage);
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
