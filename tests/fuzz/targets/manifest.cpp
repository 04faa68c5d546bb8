// Update manifest reader, with what a check does next with an accepted
// manifest: pick the package of this build, compare versions, and read the
// publication date again.
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/semver.h"

using nlohmann::json;
namespace up = plenavo::updates;

namespace {

const up::Target kWindows{"windows", "x86_64", "nsis"};
const up::Target kLinux{"linux", "x86_64", "deb"};

void check_pick(const up::Manifest& m, const up::Target& target) {
    auto pick = up::pick_package(m, target);
    if (!m.platforms) {
        // The top-level pair is required when there is no platform map.
        FUZZ_CHECK(m.url && m.signature);
        FUZZ_CHECK(pick && pick->url == *m.url && pick->signature == *m.signature);
        return;
    }
    const auto keys = up::platform_keys(target);
    const up::PlatformEntry* first = nullptr;
    for (const auto& k : keys)
        if (auto it = m.platforms->find(k); !first && it != m.platforms->end()) first = &it->second;
    FUZZ_CHECK(pick.has_value() == (first != nullptr));
    if (first)
        FUZZ_CHECK(pick->url == first->url && pick->signature == first->signature);
    else
        FUZZ_CHECK(pick.error().find(keys.front()) != std::string::npos);
}

void check_version(const std::string& version) {
    auto v = up::parse_semver(version);
    if (!v) return;
    // The canonical text reads back as the same version.
    auto back = up::parse_semver(v->text());
    FUZZ_CHECK(back && back->text() == v->text());
    FUZZ_CHECK(up::precedence(*v, *back) == 0 && v->build == back->build);
    FUZZ_CHECK(!up::is_newer(*v, *v));
    auto current = up::parse_semver("0.1.0");
    FUZZ_CHECK(current);
    // Never both newer than each other.
    FUZZ_CHECK(!(up::is_newer(*v, *current) && up::is_newer(*current, *v)));
    // The signed-version rule accepts the offered version's own field.
    FUZZ_CHECK(up::check_signed_version("timestamp:1\tversion:" + version, version).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);

    // The same bytes as other readers of the check see them.
    if (auto date = up::check_rfc3339(text); date)
        FUZZ_CHECK(text.size() >= 20 && text[4] == '-' && text[7] == '-' && text[13] == ':');
    (void)up::check_signed_version(text, "1.5.0");
    const std::string address = up::request_address(text, "1.0.0+b", kWindows);
    FUZZ_CHECK(address.find("{{current_version}}") == std::string::npos);

    auto m = up::parse_manifest(text);
    if (!m) {
        FUZZ_CHECK(!m.error().empty());
        return 0;
    }
    json doc = json::parse(text, nullptr, false);
    FUZZ_CHECK(!doc.is_discarded() && doc.is_object());
    FUZZ_CHECK(m->version.empty() || m->version.front() != 'v');
    const std::string& written = doc.contains("version") && doc["version"].is_string()
                                     ? doc["version"].get_ref<const std::string&>()
                                     : doc["name"].get_ref<const std::string&>();
    FUZZ_CHECK(std::string(up::strip_v(written)) == m->version);
    if (m->pub_date) FUZZ_CHECK(up::check_rfc3339(*m->pub_date).has_value());

    check_pick(*m, kWindows);
    check_pick(*m, kLinux);
    check_version(m->version);
    return 0;
}
