// The portable address reader the Windows shell uses on what WebView2 hands
// over. The same tables as the Linux reader's regressions, plus the cases a
// browser's normal form brings.
#include <gtest/gtest.h>

#include "window/page_address.h"

using plenavo::read_address;

namespace {

TEST(PageAddress, NotAddresses) {
    for (const char* text : {
             "",
             "index.html",
             "://x",
             "1http://a/",
             "ht tp://a/",
             // a hostless path that would read back as a host
             "plenavo:/..///localhosx.html",
             "plenavo:/.//x",
             "mailto:/..//a",
             // escapes in a host read back as another host
             "http://evil.example%2F.plenavo.io/",
             "https://evil.example%23.plenavo.io/",
             "up://%23eth0]/",
             "http://[fe80::1%25eth0]/",
             // non-ASCII letters in a host: a browser writes them in punycode
             "https://b\xc3\xbc"
             "cher.example/",
             // ports and brackets that are not
             "http://a:8x/",
             "http://a:999999/",
             "http://[::1/",
             "http://[::1]x/",
             "http://[zz::1]/",
             // raw spaces and controls: a browser escapes them
             "https://a.example/a b",
             "https://a.example/\x01",
         })
        EXPECT_FALSE(read_address(text).has_value()) << text;
}

TEST(PageAddress, ReadAndWrittenBack) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        const char* normalized;
    };
    const Case cases[] = {
        {"mailto:a@example.org", "mailto", nullptr, "mailto:a@example.org"},
        {"plenavo:/x//y", "plenavo", nullptr, "plenavo:/x//y"},
        {"about:blank", "about", nullptr, "about:blank"},
        {"HTTPS://WWW.Plenavo.IO/A%20b?Q#F", "https", "www.plenavo.io", "https://www.plenavo.io/A%20b?Q#F"},
        {"http://localhost:5173/", "http", "localhost", "http://localhost:5173/"},
        {"http://[::1]:8080/", "http", "[::1]", "http://[::1]:8080/"},
        {"plenavo://localhost/index.html", "plenavo", "localhost", "plenavo://localhost/index.html"},
        {"https://user@Externo.Test/x", "https", "externo.test", "https://user@externo.test/x"},
        {"http://plenavo.localhost/index.html", "http", "plenavo.localhost", "http://plenavo.localhost/index.html"},
        // the scheme's default port goes, an empty web path becomes "/"
        {"https://app.plenavo.io:443", "https", "app.plenavo.io", "https://app.plenavo.io/"},
        {"http://a.example:80/x", "http", "a.example", "http://a.example/x"},
        {"http://a.example:443/x", "http", "a.example", "http://a.example:443/x"},
        {"https://a.example/b/../c/./d", "https", "a.example", "https://a.example/c/d"},
        // the last '@' ends the user part, as in a browser
        {"https://plenavo.io@evil.example/", "https", "evil.example", "https://plenavo.io@evil.example/"},
        {"file:///C:/x.txt", "file", nullptr, "file:///C:/x.txt"},
        {"data:text/html,hola", "data", nullptr, "data:text/html,hola"},
        {"http:sin-host", "http", nullptr, "http:sin-host"},
    };
    for (const auto& k : cases) {
        auto p = read_address(k.text);
        ASSERT_TRUE(p) << k.text;
        EXPECT_EQ(p->address.scheme, k.scheme) << k.text;
        if (k.host)
            EXPECT_EQ(p->address.host, std::string(k.host)) << k.text;
        else
            EXPECT_FALSE(p->address.host) << k.text;
        EXPECT_EQ(p->normalized, k.normalized) << k.text;
        // what is written back reads back the same
        auto again = read_address(p->normalized);
        ASSERT_TRUE(again) << k.text;
        EXPECT_EQ(again->normalized, p->normalized);
        EXPECT_EQ(again->address.host, p->address.host);
    }
}

}  // namespace
