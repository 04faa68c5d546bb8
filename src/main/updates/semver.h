#pragma once
// Semantic versions as the update manifest and the signed trusted comment
// carry them.
#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace plenavo::updates {

struct SemVer {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // dot-separated identifiers after '-'
    std::vector<std::string> build;  // dot-separated identifiers after '+'

    std::string text() const;  // canonical form, e.g. "1.4.0-beta.1+7"
};

// Strict: three numeric parts without leading zeros, identifiers of
// [0-9A-Za-z-], none empty. Leading "v" characters must be removed first.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Removes every leading 'v' (manifests write "v1.5.0").
std::string_view strip_v(std::string_view text);

// Precedence (major, minor, patch, pre-release); build metadata ignored.
std::strong_ordering precedence(const SemVer& a, const SemVer& b);

// Precedence first; when that is equal, a greater build metadata counts as
// newer, so a rebuilt package of the same release is still offered.
bool is_newer(const SemVer& offered, const SemVer& current);

}  // namespace plenavo::updates
