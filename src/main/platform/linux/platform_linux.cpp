// The Linux side of platform.h: each factory hands out the adapter of this
// folder that provides the service.
#include <unistd.h>

#include <climits>

#include "platform/linux/http_fetch.h"
#include "platform/linux/install_deb.h"
#include "platform/linux/services.h"
#include "platform/linux/shell_gtk.h"
#include "platform/platform.h"

namespace plenavo::platform {

std::unique_ptr<AppShell> make_shell(const Identity& identity, ShellHooks hooks) {
    return std::make_unique<linux_platform::GtkShell>(identity, std::move(hooks));
}

std::unique_ptr<Notifier> make_notifier(const Identity& identity) {
    return linux_platform::make_notifier(identity.product, identity.identifier);
}

std::unique_ptr<Opener> make_opener() { return linux_platform::make_opener(); }

std::unique_ptr<AutostartStore> make_autostart_store(const Identity& identity, std::string_view exe_path) {
    return linux_platform::make_autostart_store(identity.identifier, exe_path);
}

std::expected<std::unique_ptr<Tray>, std::string> build_tray(const TrayDeps& deps) {
    return linux_platform::build_tray(deps);
}

std::unique_ptr<updates::HttpClient> make_http_client(std::string user_agent, std::chrono::seconds stall) {
    linux_platform::StallLimits limits;
    limits.stall = stall;
    return std::make_unique<linux_platform::FetchProcessClient>(linux_platform::fetch_helper_path().value_or(""),
                                                                std::move(user_agent), limits);
}

std::unique_ptr<updates::PackageInstaller> make_package_installer(const Identity& identity, Shell& shell) {
    return std::make_unique<linux_platform::DebInstaller>(std::string(identity.product), shell);
}

// This build is packaged as a .deb; the packaging records it here.
updates::Target update_target() { return {"linux", "x86_64", "deb"}; }

// Nothing on Linux runs the program for a task of its own.
std::optional<int> run_platform_task(const Identity&, std::span<const char* const>) { return std::nullopt; }

std::expected<std::string, std::string> executable_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::unexpected(std::string("the program's own path could not be read"));
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace plenavo::platform
