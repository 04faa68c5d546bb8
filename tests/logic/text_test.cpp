#include <gtest/gtest.h>

#include "text/text.h"

using namespace plenavo;

namespace {

TEST(Text, StrictUtf8) {
    struct Case {
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xB1", true},               // ñ
        {"\xE2\x80\x94", true},           // em dash
        {"\xF0\x9F\x98\x80", true},       // U+1F600
        {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
        {"\xC0\x80", false},              // overlong NUL
        {"\xC1\xBF", false},              // overlong
        {"\xE0\x80\xAF", false},          // overlong "/"
        {"\xF0\x80\x80\xAF", false},      // overlong "/"
        {"\xED\xA0\x80", false},          // surrogate U+D800
        {"\xED\xBF\xBF", false},          // surrogate U+DFFF
        {"\xF4\x90\x80\x80", false},      // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false},  // five-byte form
        {"\xC3", false},                  // truncated
        {"a\xE2\x80", false},             // truncated at the end
        {"\x80", false},                  // lone continuation
        {"\xC3\x28", false},              // bad continuation
    };
    for (const auto& k : cases) EXPECT_EQ(text::is_valid_utf8(k.bytes), k.ok) << testing::PrintToString(k.bytes);
}

TEST(Text, HostOrSubdomain) {
    struct Case {
        const char* host;
        const char* domain;
        bool ok;
    };
    const Case cases[] = {
        {"plenavo.io", "plenavo.io", true},           {"www.plenavo.io", "plenavo.io", true},
        {"a.b.plenavo.io", "plenavo.io", true},       {"evilplenavo.io", "plenavo.io", false},
        {"plenavo.io.evil.net", "plenavo.io", false}, {".plenavo.io", "plenavo.io", false},
        {"PLENAVO.IO", "plenavo.io", false},          {"x", "", false},
    };
    for (const auto& k : cases) EXPECT_EQ(text::is_host_or_subdomain(k.host, k.domain), k.ok) << k.host;
    EXPECT_EQ(text::ascii_lower("WwW.Ñ.IO"), "www.Ñ.io");
}

TEST(Text, Utf16RoundTrip) {
    const std::string s = "a\xC3\xB1\xE2\x80\x94\xF0\x9F\x98\x80";
    auto wide = text::utf8_to_utf16(s);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, std::u16string(u"a\u00F1\u2014\U0001F600"));
    EXPECT_EQ(text::utf16_to_utf8(*wide), s);
    EXPECT_FALSE(text::utf8_to_utf16("\xED\xA0\x80"));
    EXPECT_FALSE(text::utf16_to_utf8(std::u16string(1, char16_t(0xD800))));
    EXPECT_FALSE(text::utf16_to_utf8(std::u16string{char16_t(0xDC00), u'a'}));
}

}  // namespace
