#pragma once
// Linux install hand-over: the verified .deb is written to a private temp
// directory and given to the desktop's default handler for Debian packages,
// which takes over while the program exits.
#include <string>

#include "ports/ports.h"
#include "updates/updater.h"

namespace plenavo::linux_platform {

inline constexpr const char* kDebMimeType = "application/vnd.debian.binary-package";

// Writes `package` as <tmp>/<product>-<version>-updater-XXXXXX/<product>-<version>-installer.deb
// (directory 0700 by mkdtemp, file 0600 created exclusively). Returns its path.
std::expected<std::string, std::string> write_deb(std::string_view product, std::string_view version,
                                                  std::string_view package);

// Starts the default handler of Debian packages with `path`; GIO's message on failure.
std::expected<void, std::string> open_with_default_handler(const std::string& path);

class DebInstaller final : public updates::PackageInstaller {
public:
    DebInstaller(std::string product, Shell& shell) : product_(std::move(product)), shell_(shell) {}
    std::expected<updates::InstallOutcome, std::string> install(const updates::Update& update,
                                                                std::string_view package) override;

private:
    std::string product_;
    Shell& shell_;
};

}  // namespace plenavo::linux_platform
