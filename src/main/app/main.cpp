// Composition root: the start-up sequence. The only place that knows every
// concrete type.
#include <unistd.h>

#include <climits>
#include <span>

#include "counter/aviso.h"
#include "counter/script.h"
#include "platform/linux/services.h"
#include "platform/linux/shell_gtk.h"
#include "platform/linux/uri.h"
#include "startup/build_config.h"
#include "startup/config.h"
#include "startup/embedded.h"
#include "startup/fatal.h"
#include "startup/flags.h"
#include "window/downloads.h"
#include "window/navigation.h"
#include "window/show.h"

using namespace plenavo;
using namespace plenavo::linux_platform;

namespace {

std::expected<std::string, std::string> executable_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::unexpected(std::string("the program's own path could not be read"));
    return std::string(buf, static_cast<std::size_t>(n));
}

// Services of the running copy. They are created when the shell is built,
// after the single-instance check, so a second start touches none of them.
struct Services {
    std::unique_ptr<AutostartStore> autostart;
    std::unique_ptr<Notifier> notifier;
    std::unique_ptr<Opener> opener;
    std::unique_ptr<Tray> tray;
    Aviso aviso;
};

}  // namespace

int main(int argc, char** argv) {
    // 1. Configuration: a bad built-in text ends the program here.
    const Cfg& config = cfg();
    // 2. Command line.
    const bool oculto = hidden_start(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));

    // 3. Assembly: the services in their fixed order, then the handlers.
    const BuildConfig& build = build_config();
    Services services;
    GtkShell* shell_ptr = nullptr;
    ShellHooks hooks;
    hooks.build = [&]() -> std::expected<void, std::string> {
        auto exe = executable_path();
        if (!exe) return std::unexpected(exe.error());
        services.autostart = make_autostart_store(build.identifier, *exe);
        services.notifier = make_notifier(build.product, build.identifier);
        services.opener = make_opener();
        return init_updater();
    };
    hooks.handover = [&] { show_main_window(*shell_ptr); };
    hooks.command = [&](std::string_view command, std::string_view args) -> std::expected<std::string, std::string> {
        if (command != "aviso") return std::unexpected("Command " + std::string(command) + " not found");
        auto r = services.aviso.call(args, config, services.tray.get(), *services.notifier);
        if (!r) return std::unexpected(r.error());
        return std::string("null");
    };
    hooks.window_event = [](WindowEvent e, Window& w) { return on_window_event(e, w); };
    hooks.ready = [&]() -> std::expected<void, std::string> {
        GtkShell& shell = *shell_ptr;
        MainWindowSpec spec;
        spec.counter_script = counter_script(config.contador);
        spec.title = config.nombre;
        spec.visible = !oculto;
        spec.icon_png = window_icon_files().front().bytes;
        spec.navigation = [&](const ParsedUri& uri) { return decide(uri.address, config.internos); };
        spec.open_outside = [&](std::string_view url) { services.opener->open(url); };
        spec.internos = config.internos;
        spec.download_finished = [&](std::string_view name, bool ok) {
            services.notifier->notify(config.nombre, download_notice(name, ok));
        };
        if (auto w = shell.create_main_window(spec); !w) return w;
        auto tray = build_tray(TrayDeps{config, shell, *services.autostart, spec.icon_png,
                                        [&] { start_update_check(true, config, *services.notifier, shell); }});
        if (!tray) return std::unexpected(tray.error());
        services.tray = std::move(*tray);
        if (config.actualizar) start_update_check(false, config, *services.notifier, shell);
        return {};
    };

    // 4. Build and run; control stays with the event loop until exit.
    GtkShell shell(std::string(build.identifier), std::move(hooks));
    shell_ptr = &shell;
    auto code = shell.run();
    if (!code) fatal("error al arrancar la app: " + code.error());
    return *code;
}
