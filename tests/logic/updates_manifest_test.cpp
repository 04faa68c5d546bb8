#include <gtest/gtest.h>

#include "updates/manifest.h"

using namespace plenavo::updates;

namespace {
const Target kWin{"windows", "x86_64", "nsis"};
const Target kDeb{"linux", "x86_64", "deb"};
}  // namespace

TEST(UpdateEndpoints, OnlyHttpsIsAccepted) {
    const std::string secure_only = "The configured updater endpoint must use a secure protocol like `https`.";
    struct Case {
        std::vector<std::string_view> endpoints;
        bool ok;
    };
    const Case cases[] = {
        {{}, true},
        {{"https://a.example/latest.json"}, true},
        {{"HTTPS://a.example/latest.json"}, true},
        {{"https://a.example/x", "http://b.example/x"}, false},
        {{"http://a.example/latest.json"}, false},
        {{"ftp://a.example/latest.json"}, false},
        {{"httpss://a.example/"}, false},
        {{"a.example/latest.json"}, false},
        {{""}, false},
    };
    for (const auto& c : cases) {
        auto r = check_endpoints(c.endpoints);
        EXPECT_EQ(r.has_value(), c.ok) << (c.endpoints.empty() ? "(none)" : c.endpoints.back());
        if (!r) {
            EXPECT_EQ(r.error(), secure_only);
        }
    }
}

TEST(UpdateEndpoints, PlaceholdersAreFilledEncodedFormsFirst) {
    struct Case {
        const char* endpoint;
        const char* version;
        const char* address;
    };
    const Case cases[] = {
        {"https://h/plenavo/latest.json", "0.1.0", "https://h/plenavo/latest.json"},
        {"https://h/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}", "0.1.0",
         "https://h/windows/x86_64/nsis/0.1.0"},
        {"https://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D?v=%7B%7Bcurrent_version%7D%7D&b=%7B%7Bbundle_type%7D%7D",
         "0.1.0", "https://h/windows-x86_64?v=0.1.0&b=nsis"},
        {"https://h/{{current_version}}/{{current_version}}", "1.0.0+build.5",
         "https://h/1.0.0%2Bbuild.5/1.0.0%2Bbuild.5"},
        {"https://h/{{current_version}}", "1.0.0-\x01\x7f", "https://h/1.0.0-%01%7F"},
        // A filled value is never scanned again for placeholders.
        {"https://h/{{target}}", "0.1.0", "https://h/windows"},
    };
    for (const auto& c : cases) EXPECT_EQ(request_address(c.endpoint, c.version, kWin), c.address) << c.endpoint;
}

TEST(Manifest, FailureTexts) {
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"version":"1.0.0"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"https://x/p"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","signature":"c2ln"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"https://x/p","signature":"c2ln","pub_date":"2024-02-30T10:00:00Z"})",
         "invalid value for `pub_date`: day out of range for the month"},
        {R"({"version":"1.0.0","url":"https://x/p","signature":"c2ln","pub_date":"2024-01-05"})",
         "invalid value for `pub_date`: expected 'T' between date and time"},
        {R"({"version":"1.0.0","url":"https://x/p","signature":"c2ln","pub_date":"2024-01-05T10:00:00"})",
         "invalid value for `pub_date`: expected an offset ('Z', '+' or '-')"},
        {R"({"url":"https://x/p","signature":"c2ln"})", "missing field `version`"},
        {R"({"version":1,"url":"https://x/p","signature":"c2ln"})",
         "invalid type: number for `version`, expected a string"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x/p"}}})", "missing field `signature`"},
        {R"({"version":"1.0.0","platforms":[]})", "invalid type: array for `platforms`, expected a map"},
        {R"([1,2])", "invalid type: array, expected a map"},
    };
    for (const auto& c : cases) {
        auto m = parse_manifest(c.json);
        ASSERT_FALSE(m.has_value()) << c.json;
        EXPECT_EQ(m.error(), c.error) << c.json;
    }
    auto broken = parse_manifest("{\"version\":");
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

TEST(Manifest, Accepted) {
    auto m = parse_manifest(R"({"name":"vv1.5.0","notes":"n","pub_date":"2024-02-29T23:59:60.5+01:00",
                               "url":"https://x/p","signature":"c2ln","other":{"ignored":true}})");
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->version, "1.5.0");
    EXPECT_EQ(m->notes, "n");
    EXPECT_EQ(m->url, "https://x/p");
    // "version" wins over "name".
    auto both = parse_manifest(R"({"version":"2.0.0","name":"1.0.0","url":"u","signature":"s"})");
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->version, "2.0.0");
}

TEST(Manifest, Rfc3339) {
    for (const char* ok : {"2020-06-22T19:25:57Z", "2020-06-22t19:25:57z", "2020-06-22T19:25:57.123456789-07:30",
                           "2000-02-29T00:00:00+00:00", "1990-12-31T23:59:60Z"})
        EXPECT_TRUE(check_rfc3339(ok).has_value()) << ok;
    for (const char* bad :
         {"", "2020-06-22 19:25:57Z", "2020-6-22T19:25:57Z", "2020-06-22T19:25Z", "2020-13-01T00:00:00Z",
          "2020-00-01T00:00:00Z", "1900-02-29T00:00:00Z", "2020-06-31T00:00:00Z", "2020-06-22T24:00:00Z",
          "2020-06-22T23:60:00Z", "2020-06-22T23:58:60Z", "2020-06-22T19:25:57.Z", "2020-06-22T19:25:57+0100",
          "2020-06-22T19:25:57+24:00", "2020-06-22T19:25:57Zjunk", "2020-06-22T19:25:57+01:60"})
        EXPECT_FALSE(check_rfc3339(bad).has_value()) << bad;
}

TEST(Manifest, PlatformSelection) {
    const std::string both = R"({"version":"2.0.0","platforms":{
        "windows-x86_64":{"url":"https://x/win","signature":"w"},
        "windows-x86_64-nsis":{"url":"https://x/nsis","signature":"n"},
        "linux-x86_64":{"url":"https://x/linux","signature":"l"}}})";
    struct Case {
        std::string json;
        Target target;
        const char* url;
        const char* error;
    };
    const Case cases[] = {
        {both, kWin, "https://x/nsis", nullptr},
        {both, kDeb, "https://x/linux", nullptr},
        {R"({"version":"2","platforms":{"windows-x86_64":{"url":"https://x/win","signature":"w"}}})", kWin,
         "https://x/win", nullptr},
        {R"({"version":"2","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})", kWin, nullptr,
         "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
         "`platforms` object"},
        {R"({"version":"2","platforms":{}})", kDeb, nullptr,
         "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
        {R"({"version":"2","url":"https://x/any","signature":"s"})", kDeb, "https://x/any", nullptr},
    };
    for (const auto& c : cases) {
        auto m = parse_manifest(c.json);
        ASSERT_TRUE(m.has_value()) << m.error();
        auto p = pick_package(*m, c.target);
        if (c.url) {
            ASSERT_TRUE(p.has_value()) << p.error();
            EXPECT_EQ(p->url, c.url);
        } else {
            ASSERT_FALSE(p.has_value());
            EXPECT_EQ(p.error(), c.error);
        }
    }
}
