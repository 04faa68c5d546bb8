// minisign public-key file reader and the strict base64 under it. An
// accepted key file must say the same key when written out again, and only
// the fixed key may verify the fixed signature.
#include <cstring>

#include "fixed_key.h"
#include "fuzz_check.h"
#include "updates/minisign.h"

namespace up = plenavo::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);

    if (auto bytes = up::base64_decode(text); bytes) {
        // Strict: one spelling per byte string, so the text is its encoding.
        FUZZ_CHECK(fuzz::b64(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())) == text);
    }

    auto key = up::parse_public_key(text);
    auto verified = up::verify_package(fuzz_fixed::kPackage, fuzz::b64(text), fuzz::b64(fuzz_fixed::kSigPrehashed));
    if (!key) {
        FUZZ_CHECK(!key.error().empty());
        FUZZ_CHECK(!verified);
        return 0;
    }
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key->key_id.data()), key->key_id.size());
    raw.append(reinterpret_cast<const char*>(key->key.data()), key->key.size());
    auto again = up::parse_public_key("untrusted comment: again\n" + fuzz::b64(raw) + "\n");
    FUZZ_CHECK(again && again->key_id == key->key_id && again->key == key->key);

    if (verified) {
        auto fixed = up::parse_public_key(fuzz_fixed::kPublicKeyFile);
        FUZZ_CHECK(fixed && fixed->key == key->key && fixed->key_id == key->key_id);
        FUZZ_CHECK(*verified == fuzz_fixed::kCommentPrehashed);
    }
    return 0;
}
