// Figures for package verification: time to verify a package held in memory,
// and peak memory of download-and-verify over HTTPS.
//   verify_bench verify <package> <public key file> <signature file> [rounds]
//   verify_bench download <url> <ca file> <public key file> <signature file>
#include <sodium.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux/fetch/http_curl.h"
#include "updates/minisign.h"
#include "updates/updater.h"

namespace {

std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string b64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 2;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "verify" && argc >= 5) {
        const std::string package = slurp(argv[2]);
        const std::string pub = b64(slurp(argv[3])), sig = b64(slurp(argv[4]));
        const int rounds = argc > 5 ? std::stoi(argv[5]) : 3;
        double best = 1e9;
        for (int i = 0; i < rounds; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            auto r = plenavo::updates::verify_package(package, pub, sig);
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!r) {
                std::fprintf(stderr, "verification failed: %s\n", r.error().c_str());
                return 1;
            }
            best = s < best ? s : best;
        }
        std::printf("ours_verify_seconds %.3f\n", best);
        return 0;
    }
    if (mode == "download" && argc >= 6) {
        const std::string pub = b64(slurp(argv[4])), sig = b64(slurp(argv[5]));
        const long before = peak_rss_kib();
        plenavo::linux_platform::CurlHttpClient http("plenavo-updater/bench", argv[3]);
        auto t0 = std::chrono::steady_clock::now();
        auto r = http.get(argv[2], "application/octet-stream", plenavo::updates::kPackageLimit);
        if (!r || r->status != 200) {
            std::fprintf(stderr, "download failed: %s\n", r ? std::to_string(r->status).c_str() : r.error().c_str());
            return 1;
        }
        auto v = plenavo::updates::verify_package(r->body, pub, sig);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!v) {
            std::fprintf(stderr, "verification failed: %s\n", v.error().c_str());
            return 1;
        }
        std::printf("download_verify_seconds %.3f\n", s);
        std::printf("package_mib %.1f\n", static_cast<double>(r->body.size()) / (1 << 20));
        std::printf("rss_before_kib %ld\n", before);
        std::printf("peak_rss_mib %.1f\n", static_cast<double>(peak_rss_kib()) / 1024);
        return 0;
    }
    std::fprintf(stderr, "usage: verify_bench verify|download ...\n");
    return 2;
}
