#pragma once
// The update service: check a manifest, download and verify the package, hand
// it to the platform's installer.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/http.h"
#include "updates/manifest.h"

namespace plenavo::updates {

// What the update host may send at most. A manifest is a few hundred bytes;
// the package limit stands well above any real installer. Past these the
// transfer ends before the body can exhaust memory, signature or not.
inline constexpr std::size_t kManifestLimit = std::size_t{4} << 20;
inline constexpr std::size_t kPackageLimit = std::size_t{1} << 30;

struct Update {
    std::string version;  // canonical semantic version, e.g. "1.5.0"
    std::optional<std::string> pub_date;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

// How an install ended when it did not fail.
enum class InstallOutcome {
    installed,       // the program keeps running on the old version
    process_ending,  // the installer took over; the process is on its way out
};

// Takes a verified package; only ever sees bytes that passed the signature.
class PackageInstaller {
public:
    virtual ~PackageInstaller() = default;
    virtual std::expected<InstallOutcome, std::string> install(const Update& update, std::string_view package) = 0;
};

// What the check flow drives.
class UpdateService {
public:
    virtual ~UpdateService() = default;
    virtual std::expected<std::optional<Update>, std::string> check() = 0;
    virtual std::expected<InstallOutcome, std::string> download_and_install(const Update& update) = 0;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string public_key;  // base64 of the minisign public key file
    std::string current_version;
    Target target;
};

class Updater final : public UpdateService {
public:
    // Fails with "Updater does not have any endpoints set." for no endpoints.
    static std::expected<std::unique_ptr<Updater>, std::string> create(UpdaterSettings settings, HttpClient& http,
                                                                       PackageInstaller& installer);

    std::expected<std::optional<Update>, std::string> check() override;
    std::expected<InstallOutcome, std::string> download_and_install(const Update& update) override;

    // Download and signature check only; the package comes back verified.
    std::expected<std::string, std::string> download_verified(const Update& update);

private:
    Updater(UpdaterSettings s, HttpClient& http, PackageInstaller& installer)
        : settings_(std::move(s)), http_(http), installer_(installer) {}
    UpdaterSettings settings_;
    HttpClient& http_;
    PackageInstaller& installer_;
};

}  // namespace plenavo::updates
