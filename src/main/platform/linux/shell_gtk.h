#pragma once
// The desktop shell on Linux: GtkApplication (single instance over D-Bus),
// one GTK window holding a WebKitGTK view, built-in pages under the app
// scheme, and the page-to-native bridge with its permission check.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ports/ports.h"
#include "window/navigation.h"
#include "window/show.h"

namespace plenavo::linux_platform {

struct ParsedUri;

// A native command as the bridge delivers it, after the permission check.
// The result is the JSON text of the reply value, or the rejection text.
using CommandHandler =
    std::function<std::expected<std::string, std::string>(std::string_view command, std::string_view args_json)>;

struct MainWindowSpec {
    std::string title;
    bool visible = true;
    std::string counter_script;  // document-start, top frame; may be empty
    // The navigation policy: whether an address may load in the window.
    std::function<Decision(const ParsedUri&)> navigation;
    // Hands a refused address to the default handler; the shell calls it
    // only for navigations that may leave the window (window/navigation_rule).
    std::function<void(std::string_view normalized)> open_outside;
    // The policy's internal hosts, for the check in the web process.
    std::vector<std::string> internos;
    std::string_view icon_png;   // the default window icon
    // A download ended: saved under `name` in the Downloads folder, or failed
    // and left nothing behind.
    std::function<void(std::string_view name, bool ok)> download_finished;
};

struct ShellHooks {
    // Initialises the services after the single-instance check; an error
    // aborts start-up ("error al arrancar la app: ...").
    std::function<std::expected<void, std::string>()> build;
    // The start-up hook: runs once when the event loop is ready.
    std::function<std::expected<void, std::string>()> ready;
    // A later start of the program handed over to this one.
    std::function<void()> handover;
    // Every window event; Prevent keeps a close request from closing.
    std::function<CloseVerdict(WindowEvent, Window&)> window_event;
    // Commands other than the shell's own defaults ("aviso").
    CommandHandler command;
};

class GtkShell final : public Shell {
public:
    GtkShell(std::string identifier, ShellHooks hooks);
    ~GtkShell() override;

    // Builds the shell and runs the event loop; returns the exit code, or
    // the error that kept the shell from being built.
    std::expected<int, std::string> run();

    // Creates the window "main" on the start page. Called by the start-up hook.
    std::expected<void, std::string> create_main_window(const MainWindowSpec& spec);

    Window* find_window(std::string_view label) override;
    void request_exit(int code) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace plenavo::linux_platform
