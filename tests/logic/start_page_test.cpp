// The start page carries its own copy of the web application's address; a
// build that changed app.json without the page (or the other way round)
// would send the window somewhere the tray entries do not go.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "startup/config.h"
#include "source_text.h"

namespace {

using plenavo::testing::occurrences;
using plenavo::testing::read_source;

TEST(StartPage, AddressEqualsConfiguredUrl) {
    const auto page = read_source("dist/index.html");
    ASSERT_FALSE(page.empty());
    const auto cfg = plenavo::parse_cfg(read_source("app.json"));
    ASSERT_TRUE(cfg.has_value()) << cfg.error();

    std::smatch m;
    const std::regex declaration(R"re(\bconst\s+URL_APP\s*=\s*(["'])([^"'\\]*)\1)re");
    ASSERT_TRUE(std::regex_search(page, m, declaration)) << "no URL_APP constant in the page";
    EXPECT_EQ(m[2].str(), cfg->url);
    EXPECT_EQ(occurrences(page, "URL_APP ="), 1u) << "URL_APP must be declared once";
}

TEST(StartPage, OneInlineScriptAndOneInlineStyle) {
    const auto page = read_source("dist/index.html");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(occurrences(page, "<script"), 1u);
    EXPECT_EQ(occurrences(page, "<style"), 1u);
    EXPECT_EQ(occurrences(page, "<script>"), 1u) << "the script must be inline";
    EXPECT_EQ(occurrences(page, "<link"), 0u) << "no external style sheet or font";
}

}  // namespace
