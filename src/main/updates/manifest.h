#pragma once
// The update manifest and the rules around the manifest request: which
// endpoints are acceptable, how an endpoint becomes a request address, what
// a manifest must hold and which package of it belongs to this build.
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plenavo::updates {

// What the running build is, for placeholders and for picking a package.
struct Target {
    std::string os;      // "windows", "linux"
    std::string arch;    // "x86_64"
    std::string bundle;  // "nsis", "deb"
};

// Every endpoint must be https; an empty list passes here and fails later,
// when an updater is obtained.
std::expected<void, std::string> check_endpoints(std::span<const std::string_view> endpoints);

// Fills {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, their
// percent-encoded spellings first.
std::string request_address(std::string_view endpoint, std::string_view current_version, const Target& target);

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct Manifest {
    std::string version;  // as written, leading "v" removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;
};

std::expected<Manifest, std::string> parse_manifest(std::string_view json_text);

// The keys tried for `target`, most specific first.
std::vector<std::string> platform_keys(const Target& target);

// The package of this build: a platform entry, or the top-level pair.
std::expected<PlatformEntry, std::string> pick_package(const Manifest& m, const Target& target);

// Strict RFC 3339 date-time; the error is the reason it does not parse.
std::expected<void, std::string> check_rfc3339(std::string_view text);

}  // namespace plenavo::updates
