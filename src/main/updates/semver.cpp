#include "updates/semver.h"

#include <algorithm>
#include <charconv>

namespace plenavo::updates {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ident_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::expected<unsigned long long, std::string> parse_number(std::string_view s, const char* what) {
    if (s.empty()) return std::unexpected(std::string("empty ") + what + " version number");
    if (!is_digits(s)) return std::unexpected(std::string("unexpected character in ") + what + " version number");
    if (s.size() > 1 && s[0] == '0')
        return std::unexpected(std::string("invalid leading zero in ") + what + " version number");
    unsigned long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size())
        return std::unexpected(std::string("value of ") + what + " version number exceeds the maximum");
    return v;
}

std::expected<std::vector<std::string>, std::string> parse_idents(std::string_view s, bool pre) {
    std::vector<std::string> out;
    const char* what = pre ? "pre-release" : "build metadata";
    while (true) {
        auto dot = s.find('.');
        auto part = s.substr(0, dot);
        if (part.empty()) return std::unexpected(std::string("empty identifier segment in ") + what);
        if (!std::all_of(part.begin(), part.end(), is_ident_char))
            return std::unexpected(std::string("unexpected character in ") + what + " identifier");
        if (pre && part.size() > 1 && part[0] == '0' && is_digits(part))
            return std::unexpected("invalid leading zero in pre-release identifier");
        out.emplace_back(part);
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return out;
}

// Numeric identifiers compare as numbers and sort before alphanumeric ones;
// the longer list wins when one is a prefix of the other.
std::strong_ordering compare_idents(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool na = is_digits(a[i]), nb = is_digits(b[i]);
        if (na && nb) {
            auto ta = std::string_view(a[i]), tb = std::string_view(b[i]);
            auto strip = [](std::string_view s) {
                while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
                return s;
            };
            auto sa = strip(ta), sb = strip(tb);
            if (sa.size() != sb.size()) return sa.size() <=> sb.size();
            if (auto c = sa <=> sb; c != 0) return c;
            if (auto c = ta.size() <=> tb.size(); c != 0) return c;  // "01" vs "1" in build metadata
        } else if (na != nb) {
            return na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a[i] <=> b[i]; c != 0) {
            return c;
        }
    }
    return a.size() <=> b.size();
}

}  // namespace

std::string_view strip_v(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return text;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    if (text.empty()) return std::unexpected("empty string, expected a semver version");
    SemVer v;
    auto plus = text.find('+');
    std::string_view core = text.substr(0, plus);
    if (plus != std::string_view::npos) {
        auto b = parse_idents(text.substr(plus + 1), false);
        if (!b) return std::unexpected(b.error());
        v.build = std::move(*b);
    }
    auto dash = core.find('-');
    std::string_view nums = core.substr(0, dash);
    if (dash != std::string_view::npos) {
        auto p = parse_idents(core.substr(dash + 1), true);
        if (!p) return std::unexpected(p.error());
        v.pre = std::move(*p);
    }
    const char* names[] = {"major", "minor", "patch"};
    unsigned long long* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = nums.find('.');
        if (i < 2 && dot == std::string_view::npos)
            return std::unexpected(std::string("unexpected end of input while parsing ") + names[i + 1] +
                                   " version number");
        auto part = i < 2 ? nums.substr(0, dot) : nums;
        auto n = parse_number(part, names[i]);
        if (!n) return std::unexpected(n.error());
        *fields[i] = *n;
        if (i < 2) nums.remove_prefix(dot + 1);
    }
    return v;
}

std::string SemVer::text() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (size_t i = 0; i < pre.size(); ++i) s += (i ? "." : "-") + pre[i];
    for (size_t i = 0; i < build.size(); ++i) s += (i ? "." : "+") + build[i];
    return s;
}

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release outranks any of its pre-releases.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    return compare_idents(a.pre, b.pre);
}

bool is_newer(const SemVer& offered, const SemVer& current) {
    auto c = precedence(offered, current);
    if (c != 0) return c > 0;
    return compare_idents(offered.build, current.build) > 0;
}

}  // namespace plenavo::updates
