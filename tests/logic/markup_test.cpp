#include <gtest/gtest.h>

#include "text/text.h"

namespace {

TEST(BodyMarkup, EscapesWhatTheServerWouldReadAsMarkup) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"Tienes 3 pendientes", "Tienes 3 pendientes"},
        {"No se pudo revisar: <b>402</b> & más", "No se pudo revisar: &lt;b&gt;402&lt;/b&gt; &amp; más"},
        {"&amp;", "&amp;amp;"},
        {"<a href=\"https://evil.test/\">aquí</a>", "&lt;a href=\"https://evil.test/\"&gt;aquí&lt;/a&gt;"},
        {"¿'comillas' y \"dobles\"? — ñ", "¿'comillas' y \"dobles\"? — ñ"},
    };
    for (const auto& c : cases) EXPECT_EQ(plenavo::text::escape_body_markup(c.text), c.escaped) << c.text;
}

}  // namespace
