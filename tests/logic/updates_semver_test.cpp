#include <gtest/gtest.h>

#include "updates/semver.h"

using namespace plenavo::updates;

namespace {
SemVer v(std::string_view s) {
    auto r = parse_semver(strip_v(s));
    if (!r) ADD_FAILURE() << s << ": " << r.error();
    return r.value_or(SemVer{});
}
}  // namespace

TEST(SemVer, PrecedenceChainIsStrictlyIncreasing) {
    // The chain from the semantic-versioning rules, plus numeric fields
    // compared as numbers rather than text.
    const char* chain[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0",
                           "10.0.0"};
    for (size_t i = 0; i < std::size(chain); ++i)
        for (size_t j = 0; j < std::size(chain); ++j)
            EXPECT_EQ(precedence(v(chain[i]), v(chain[j])), i <=> j) << chain[i] << " vs " << chain[j];
}

TEST(SemVer, WhatCountsAsNewer) {
    struct Case {
        const char* offered;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"v1.5.0", "1.4.0", true},        {"1.4.0", "1.4.0", false},        {"1.3.9", "1.4.0", false},
        {"1.4.0-beta.1", "1.4.0", false}, {"1.4.0", "1.4.0-beta.1", true},  {"1.4.0+2", "1.4.0+1", true},
        {"1.4.0+1", "1.4.0+2", false},    {"1.4.0+10", "1.4.0+9", true},    {"1.4.0+1", "1.4.0", true},
        {"1.4.0", "1.4.0+1", false},      {"1.4.0+build", "1.4.0+1", true},  // alphanumeric above numeric
        {"1.4.0-rc.1+5", "1.4.0", false},                                    // metadata never beats precedence
        {"vvv0.2.0", "0.1.0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_newer(v(c.offered), v(c.current)), c.newer) << c.offered << " vs " << c.current;
}

TEST(SemVer, CanonicalTextAndRejects) {
    EXPECT_EQ(v("v1.5.0").text(), "1.5.0");
    EXPECT_EQ(v("1.4.0-beta.1+exp.sha.5114f85").text(), "1.4.0-beta.1+exp.sha.5114f85");
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3+",
                            "1.2.3-a..b", "1.2.3-a_b", "a.b.c", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(bad).has_value()) << '"' << bad << '"';
    // Leading zeros are allowed in build metadata, not in pre-release numbers.
    EXPECT_TRUE(parse_semver("1.2.3+001").has_value());
    EXPECT_TRUE(parse_semver("1.2.3-0a").has_value());
}
