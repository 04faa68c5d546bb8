#pragma once
// Factories of the Linux adapters that the composition root wires together.
// Each is implemented in its own file of this folder.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ports/ports.h"
#include "startup/config.h"

namespace plenavo::linux_platform {

// Desktop notifications over org.freedesktop.Notifications on the session
// bus, attributed to the program; sent without waiting for the reply.
std::unique_ptr<Notifier> make_notifier(std::string_view app_name, std::string_view identifier);

// Opens addresses with the system's default handler through GIO.
std::unique_ptr<Opener> make_opener();

// Start with the system: an XDG autostart entry that runs `exe_path --oculto`.
std::unique_ptr<AutostartStore> make_autostart_store(std::string_view identifier, std::string_view exe_path);

// The tray icon "bandeja" with its menu, as a StatusNotifierItem. Reads the
// autostart state for the check item, then creates the menu and the icon.
// `window_icon_png` is the default window icon. The error ends start-up.
struct TrayDeps {
    const Cfg& cfg;
    Shell& shell;
    AutostartStore& autostart;
    std::string_view window_icon_png;
    std::function<void()> start_manual_update_check;
};
std::expected<std::unique_ptr<Tray>, std::string> build_tray(const TrayDeps& deps);

// Updates. The endpoint rule is checked while the shell is built; a check
// runs on a thread of its own and never blocks the event loop.
std::expected<void, std::string> init_updater();
void start_update_check(bool manual, const Cfg& cfg, Notifier& notifier, Shell& shell);

}  // namespace plenavo::linux_platform
