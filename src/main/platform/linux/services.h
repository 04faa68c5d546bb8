#pragma once
// Factories of the Linux adapters that the composition root wires together.
// Each is implemented in its own file of this folder.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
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

// The tray icon "bandeja" with its menu, as a StatusNotifierItem.
using platform::TrayDeps;
std::expected<std::unique_ptr<Tray>, std::string> build_tray(const TrayDeps& deps);

}  // namespace plenavo::linux_platform
