// The whole verification of a downloaded package with the fixed key: the
// input stands in turn for the signature file, the signature setting as it
// arrives (base64 text), the key setting, and the package. Since nobody can
// sign without the secret key, a pass must be one of the fixed signatures
// over the fixed package, with its own trusted comment.
#include "fixed_key.h"
#include "fuzz_check.h"
#include "updates/minisign.h"

namespace up = plenavo::updates;

namespace {

bool known_comment(std::string_view c) { return c == fuzz_fixed::kCommentPrehashed || c == fuzz_fixed::kCommentLegacy; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    static const std::string key_b64 = fuzz::b64(fuzz_fixed::kPublicKeyFile);
    static const std::string other_key_b64 = fuzz::b64(fuzz_fixed::kOtherPublicKeyFile);
    static const std::string sigs_b64[] = {fuzz::b64(fuzz_fixed::kSigPrehashed), fuzz::b64(fuzz_fixed::kSigLegacy)};

    // The input as the signature file.
    if (auto r = up::verify_package(fuzz_fixed::kPackage, key_b64, fuzz::b64(text)); r) {
        FUZZ_CHECK(known_comment(*r));
        auto sig = up::parse_signature(text);
        FUZZ_CHECK(sig && sig->trusted_comment == *r);
        FUZZ_CHECK(!up::verify_package(fuzz_fixed::kPackage, other_key_b64, fuzz::b64(text)));
        if (r->find("version:") != std::string::npos) {
            FUZZ_CHECK(up::check_signed_version(*r, "1.5.0"));
            FUZZ_CHECK(!up::check_signed_version(*r, "1.5.1"));
        }
    }
    // The input as the base64 setting from the manifest.
    if (auto r = up::verify_package(fuzz_fixed::kPackage, key_b64, text); r) FUZZ_CHECK(known_comment(*r));
    // The input as the key setting.
    if (auto r = up::verify_package(fuzz_fixed::kPackage, text, sigs_b64[0]); r)
        FUZZ_CHECK(*r == fuzz_fixed::kCommentPrehashed);
    // The input as the package, with both kinds of signature.
    for (const auto& sig : sigs_b64) {
        auto r = up::verify_package(text, key_b64, sig);
        FUZZ_CHECK(r.has_value() == (text == fuzz_fixed::kPackage));
    }
    return 0;
}
