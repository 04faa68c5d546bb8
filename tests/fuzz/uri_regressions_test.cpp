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

// GLib decodes escapes in the host and writes them back decoded: the host
// judged would not be the host loaded. Such addresses are not addresses.
TEST(UriRegressions, HostThatReadsBackAsAnotherIsRefused) {
    for (const char* text : {"http://evil.example%2F.plenavo.io/", "https://evil.example%23.plenavo.io/",
                             "up://%23eth0]/", "http://[fe80::1%25eth0]/"})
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

// The written-back form, which the opener receives, has scheme and host in
// lower case; the rest stays as written.
TEST(UriRegressions, OrdinaryAddressesKeepTheirHost) {
    struct Case { const char* text; const char* host; const char* normalized; };
    const Case cases[] = {
        {"HTTPS://WWW.Plenavo.IO/A%20b?Q#F", "www.plenavo.io", "https://www.plenavo.io/A%20b?Q#F"},
        {"http://localhost:5173/", "localhost", "http://localhost:5173/"},
        {"http://[::1]:8080/", "[::1]", "http://[::1]:8080/"},
        {"plenavo://localhost/index.html", "localhost", "plenavo://localhost/index.html"},
        {"https://user@Externo.Test/x", "externo.test", "https://user@externo.test/x"},
    };
    for (const auto& k : cases) {
        auto p = parse_uri(k.text);
        ASSERT_TRUE(p) << k.text;
        EXPECT_EQ(p->address.host, k.host) << k.text;
        EXPECT_EQ(p->normalized, k.normalized) << k.text;
    }
}

}  // namespace
