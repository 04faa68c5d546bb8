// Address texts the navigation fuzz target found faults with, replayed on
// the normal build against the Linux address parser.
#include <gtest/gtest.h>

#include "platform/linux/uri.h"

using plenavo::linux_platform::parse_uri;

namespace {

// With no host, a path that starts with "//" has no written form (it would
// read back as a host); the parser used to hand GLib's null to a string.
TEST(UriRegressions, HostlessPathWithDoubleSlashHasNoNormalForm) {
    for (const char* text : {"plenavo:/..///localhosx.html", "plenavo:/.//x", "mailto:/..//a"})
        EXPECT_FALSE(parse_uri(text).has_value()) << text;
}

TEST(UriRegressions, HostlessAddressesStillParse) {
    struct Case { const char* text; const char* scheme; const char* normalized; };
    const Case cases[] = {
        {"mailto:a@example.org", "mailto", "mailto:a@example.org"},
        {"plenavo:/x//y", "plenavo", "plenavo:/x//y"},
        {"about:blank", "about", "about:blank"},
    };
    for (const auto& k : cases) {
        auto p = parse_uri(k.text);
        ASSERT_TRUE(p) << k.text;
        EXPECT_EQ(p->address.scheme, k.scheme);
        EXPECT_FALSE(p->address.host) << k.text;
        EXPECT_EQ(p->normalized, k.normalized);
    }
}

}  // namespace
