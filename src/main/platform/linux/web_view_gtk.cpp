// The web view of the main window: its context (site data on disk, the
// sandbox, the web-process extension), its scripts and settings, and what
// brings it back when its web process is lost.
#include <vector>

#include "platform/linux/footprint_gtk.h"
#include "platform/linux/program_files.h"
#include "platform/linux/shell_gtk_internal.h"
#include "window/page_address.h"
#include "startup/embedded.h"
#include "window/builtin_pages.h"
#include "window/load_failure.h"

namespace plenavo::linux_platform {

namespace {

std::string embedded_script(std::string_view name) {
    return std::string(find_embedded(bridge_script_files(), name).value_or(""));
}

// The folder of the web-process extension: beside the program (the build
// tree), else where the package installs it, relative to the program.
std::optional<std::string> web_extension_dir() {
    auto module =
        file_beside_program({"web-extension/libplenavo_web.so", PLENAVO_WEB_EXTENSION_DIR "/libplenavo_web.so"});
    if (!module) return std::nullopt;
    return module->substr(0, module->rfind('/'));
}

// Cookies and site data live on disk as in a browser, so a person stays
// signed in across restarts.
WebKitWebContext* new_persistent_context(const std::string& identifier) {
    char* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    char* cookie_file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookie_file,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookie_file);
    g_free(data_dir);
    g_free(cache_dir);
    g_object_unref(data);
    return context;
}

void confine_web_process(WebKitWebContext* context) {
    // The web process runs confined (bubblewrap, with a filtering D-Bus
    // proxy), as in the desktop's own browser: a page that breaks out of the
    // engine still sees neither the home folder nor the session bus. Set
    // before any web process starts.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // The sandbox hands the session bus to the web process through a proxy
    // and aborts the program when the bus's address leads nowhere; without a
    // reachable bus there is nothing to hand on.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
        g_object_unref(bus);
    else
        g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The extension judges the page's own navigations in the web process, before
// their requests leave; it learns the internal hosts here.
void load_web_extension(ShellState& d, WebKitWebContext* context) {
    auto dir = web_extension_dir();
    if (!dir) return;
    webkit_web_context_set_web_extensions_directory(context, dir->c_str());
    std::vector<const char*> hosts;
    for (const auto& h : d.spec.internos) hosts.push_back(h.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_strv(hosts.data(), static_cast<gssize>(hosts.size())));
    d.extension_loaded = true;
}

WebKitWebContext* create_context(ShellState& d) {
    WebKitWebContext* context = new_persistent_context(d.identifier);
    confine_web_process(context);
    connect_downloads(d, context);
    load_web_extension(d, context);
    serve_builtin_pages(d, context);
    connect_notification_origins(d, context);
    return context;
}

WebKitUserContentManager* create_content(ShellState& d) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_top_frame_script(content, embedded_script("puente.js").c_str(), nullptr);
    add_top_frame_script(content, embedded_script("puente_webkit.js").c_str(), kBridgeWorld);
    if (!d.spec.counter_script.empty()) add_top_frame_script(content, d.spec.counter_script.c_str(), nullptr);
    add_notification_script(d, content);
    connect_bridge(d, content);
    return content;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* d = static_cast<ShellState*>(data);
    // A blank window helps nobody: the page the person was on comes back
    // (the start page when there is none). A second end within a minute
    // would repeat for as long as the page causes it, so the window stays on
    // the closed notice instead.
    if (d->process_ends.stop_after(ProcessEnds::Clock::now())) {
        d->restoring = false;
        load_own(*d, view, closed_notice_address());
        return;
    }
    d->restoring = !d->last_page.empty();
    load_own(*d, view, d->restoring ? std::string_view(d->last_page) : kStartPage);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* d = static_cast<ShellState*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    d->restoring = false;
    const char* uri = webkit_web_view_get_uri(view);
    auto parsed = read_address(uri ? uri : "");
    if (parsed && is_web(parsed->address) && d->spec.navigation(*parsed) == Decision::Allow)
        d->last_page = parsed->normalized;
}

}  // namespace

void add_top_frame_script(WebKitUserContentManager* content, const char* source, const char* world) {
    WebKitUserScript* s =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, s);
    webkit_user_script_unref(s);
}

std::expected<WebKitWebView*, std::string> create_web_view(ShellState& d) {
    WebKitWebContext* context = create_context(d);
    let_web_processes_open_gl();
    WebKitUserContentManager* content = create_content(d);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    if (!view) return std::unexpected(std::string("the web view could not be created"));

    // GL compositing loads Mesa (with LLVM's software rasteriser where no GPU
    // driver is present) into both the UI and the web process and costs about
    // 75 MiB of PSS (bench/footprint); these pages are plain documents that
    // paint as fast on the CPU. A smaller cache model measured no gain.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Spanish spelling in the web application's text fields (hunspell-es).
    const gchar* const spelling[] = {"es_ES", nullptr};
    check_spelling_from_first_edit(view, spelling);
    release_deferred_work_after_first_load(view);
    connect_navigation(d, view);
    connect_download_starts(d, view);
    connect_web_process_messages(d, view);
    connect_credentials(d, view);
    connect_web_notifications(d, view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &d);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &d);
    return view;
}

}  // namespace plenavo::linux_platform
