// Package kind detection. Only the leading bytes choose the kind; whatever
// comes out of an archive is itself an installer the archive held.
#include "fuzz_check.h"
#include "updates/package.h"

namespace up = plenavo::updates;
using namespace std::string_view_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view p = fuzz::text(data, size);
    const bool zip = p.starts_with("PK\x03\x04"sv) || p.starts_with("PK\x05\x06"sv) || p.starts_with("PK\x07\x08"sv) ||
                     p.starts_with("PK00PK\x03"sv);
    const bool exe = p.starts_with("MZ"sv);
    const bool msi = p.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv);

    auto r = up::detect_windows_installer(p);
    auto again = up::detect_windows_installer(p);
    FUZZ_CHECK(r.has_value() == again.has_value());
    if (r) {
        FUZZ_CHECK(r->kind == again->kind && r->extracted == again->extracted);
        FUZZ_CHECK(r->extracted.has_value() == zip);
        if (!zip) FUZZ_CHECK(r->kind == (exe ? up::InstallerKind::nsis : up::InstallerKind::msi));
    } else {
        FUZZ_CHECK(r.error() == again.error());
        FUZZ_CHECK(!r.error().empty());
        if (!zip) {
            FUZZ_CHECK(!exe && !msi);
            FUZZ_CHECK(r.error() == "invalid updater binary format");
        }
    }

    if (up::check_debian_package(p)) FUZZ_CHECK(p.starts_with("!<arch>\n"sv) && p.size() >= 68);
    return 0;
}
