// Peak memory of one manual update check whose manifest offers a package
// behind a signature that is not minisign text (the host sends the package
// without end if asked). Uses only what every version of the update code has,
// so refused.sh can build it from an older commit too.
//   refused_check <manifest url> <ca file> <public key file>
#include <sodium.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// From the tree being measured: platform/linux/fetch/, or platform/linux/
// before the transfer moved into its own process.
#include "http_curl.h"
#include "updates/check_flow.h"
#include "updates/updater.h"

namespace {

struct NoInstall : plenavo::updates::PackageInstaller {
    std::expected<plenavo::updates::InstallOutcome, std::string> install(const plenavo::updates::Update&,
                                                                         std::string_view) override {
        return std::unexpected("not in this measurement");
    }
};

struct LastNotice : plenavo::Notifier {
    std::string body;
    void notify(std::string_view, std::string_view b) override { body = b; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || sodium_init() < 0) {
        std::fprintf(stderr, "usage: refused_check <manifest url> <ca file> <public key file>\n");
        return 2;
    }
    std::ifstream in(argv[3], std::ios::binary);
    const std::string pub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string pub_b64(sodium_base64_encoded_len(pub.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(pub_b64.data(), pub_b64.size(), reinterpret_cast<const unsigned char*>(pub.data()), pub.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    pub_b64.pop_back();

    plenavo::linux_platform::CurlHttpClient http("plenavo-updater/bench", argv[2]);
    NoInstall installer;
    LastNotice notice;
    plenavo::updates::ObtainUpdater obtain =
        [&]() -> std::expected<std::unique_ptr<plenavo::updates::UpdateService>, std::string> {
        auto u = plenavo::updates::Updater::create({{argv[1]}, pub_b64, "0.1.0", {"linux", "x86_64", "deb"}}, http,
                                                   installer);
        if (!u) return std::unexpected(u.error());
        return std::unique_ptr<plenavo::updates::UpdateService>(std::move(*u));
    };
    plenavo::updates::run_update_check(plenavo::updates::CheckMode::manual, "Plenavo", obtain, notice);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("notice %s\n", notice.body.substr(0, 100).c_str());
    std::printf("refused_check_peak_rss_mib %.1f\n", static_cast<double>(u.ru_maxrss) / 1024);
    return 0;
}
