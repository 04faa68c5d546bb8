// The update service on Linux: the portable updater over libcurl, installing
// through the desktop's handler for Debian packages.
#include <string>

#include "platform/linux/http_curl.h"
#include "platform/linux/install_deb.h"
#include "platform/linux/services.h"
#include "startup/build_config.h"
#include "updates/check_flow.h"
#include "updates/manifest.h"
#include "updates/task_pool.h"
#include "updates/updater.h"

namespace plenavo::linux_platform {
namespace {

// This build is packaged as a .deb; the packaging records it here.
updates::Target linux_target() { return {"linux", "x86_64", "deb"}; }

}  // namespace

std::expected<void, std::string> init_updater() { return updates::check_endpoints(build_config().endpoints); }

void start_update_check(bool manual, const Cfg& cfg, Notifier& notifier, Shell& shell) {
    updates::background_tasks().spawn([manual, nombre = cfg.nombre, &notifier, &shell] {
        const BuildConfig& build = build_config();
        CurlHttpClient http("plenavo-updater/" + std::string(build.version));
        DebInstaller installer(std::string(build.product), shell);
        updates::ObtainUpdater obtain = [&]() -> std::expected<std::unique_ptr<updates::UpdateService>, std::string> {
            updates::UpdaterSettings s;
            for (auto e : build.endpoints) s.endpoints.emplace_back(e);
            s.public_key = std::string(build.public_key);
            s.current_version = std::string(build.version);
            s.target = linux_target();
            auto u = updates::Updater::create(std::move(s), http, installer);
            if (!u) return std::unexpected(u.error());
            return std::unique_ptr<updates::UpdateService>(std::move(*u));
        };
        updates::run_update_check(manual ? updates::CheckMode::manual : updates::CheckMode::silent, nombre, obtain,
                                  notifier);
    });
}

}  // namespace plenavo::linux_platform
