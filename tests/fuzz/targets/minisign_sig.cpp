// minisign signature file reader. An accepted file must read back the same
// when written out again (with CRLF line ends, which keep a trailing CR of
// the comment), and the signed-version rule must hold for its comment.
#include "fixed_key.h"
#include "fuzz_check.h"
#include "updates/minisign.h"

namespace up = plenavo::updates;

namespace {

std::string bytes(const auto& a) { return std::string(reinterpret_cast<const char*>(a.data()), a.size()); }

bool has_version_field(std::string_view comment) {
    for (std::size_t start = 0;;) {
        const auto tab = comment.find('\t', start);
        if (comment.substr(start, tab - start).starts_with("version:")) return true;
        if (tab == std::string_view::npos) return false;
        start = tab + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    auto sig = up::parse_signature(text);
    if (!sig) {
        FUZZ_CHECK(!sig.error().empty());
        return 0;
    }
    FUZZ_CHECK(sig->trusted_comment.find('\n') == std::string::npos);

    const std::string sig_line = std::string(sig->prehashed ? "ED" : "Ed") + bytes(sig->key_id) + bytes(sig->sig);
    const std::string again_text = "untrusted comment: again\r\n" + fuzz::b64(sig_line) +
                                   "\r\ntrusted comment: " + sig->trusted_comment + "\r\n" +
                                   fuzz::b64(bytes(sig->global_sig)) + "\r\n";
    auto again = up::parse_signature(again_text);
    FUZZ_CHECK(again);
    FUZZ_CHECK(again->prehashed == sig->prehashed && again->key_id == sig->key_id && again->sig == sig->sig &&
               again->trusted_comment == sig->trusted_comment && again->global_sig == sig->global_sig);

    if (!has_version_field(sig->trusted_comment))
        FUZZ_CHECK(up::check_signed_version(sig->trusted_comment, "1.5.0").has_value());
    (void)up::check_signed_version(sig->trusted_comment, sig->trusted_comment);

    // Through the whole check: only the fixed signatures pass.
    auto verified = up::verify_package(fuzz_fixed::kPackage, fuzz::b64(fuzz_fixed::kPublicKeyFile), fuzz::b64(text));
    if (verified) FUZZ_CHECK(*verified == fuzz_fixed::kCommentPrehashed || *verified == fuzz_fixed::kCommentLegacy);
    return 0;
}
