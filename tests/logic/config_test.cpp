#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "startup/config.h"

using plenavo::parse_cfg;

namespace {

TEST(Config, ShippedDocumentGivesTheShippedRecord) {
    std::ifstream in(PLENAVO_SOURCE_DIR "/app.json");
    std::stringstream ss;
    ss << in.rdbuf();
    auto c = parse_cfg(ss.str());
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->nombre, "Plenavo");
    EXPECT_EQ(c->url, "https://www.plenavo.io/");
    EXPECT_EQ(c->internos, std::vector<std::string>{"plenavo.io"});
    EXPECT_FALSE(c->contador);
    EXPECT_TRUE(c->actualizar);
}

TEST(Config, AcceptedDocuments) {
    struct Case {
        const char* doc;
        bool contador;
        const char* abrir;
    };  // abrir: nullptr = absent
    const Case cases[] = {
        {R"({"actualizar":false,"internos":[],"url":"u","nombre":"n"})", false, nullptr},
        {R"(  {"nombre":"n","url":"u","internos":[],"actualizar":true,"extra":{"a":[1,{"b":null}]},"contador":null} 

)",
         false, nullptr},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":true,"contador":{"url":"c","lista":"l","texto":"t"}})",
         true, nullptr},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":true,"contador":{"url":"c","lista":"l","texto":"t","abrir":null,"x":1}})",
         true, nullptr},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":true,"contador":{"abrir":"","url":"c","lista":"l","texto":"t"}})",
         true, ""},
        {R"({"nomb\u0072e":"n","url":"u","internos":[],"actualizar":true})", false, nullptr},
    };
    for (const auto& k : cases) {
        auto c = parse_cfg(k.doc);
        ASSERT_TRUE(c) << k.doc << " -> " << c.error();
        EXPECT_EQ(c->nombre, "n") << k.doc;
        EXPECT_EQ(c->contador.has_value(), k.contador) << k.doc;
        if (c->contador) {
            EXPECT_EQ(c->contador->abrir.has_value(), k.abrir != nullptr) << k.doc;
            if (k.abrir) {
                EXPECT_EQ(*c->contador->abrir, k.abrir);
            }
        }
    }
}

TEST(Config, NonAsciiTextReachesReadersUnchanged) {
    auto c = parse_cfg(R"({"nombre":"Año — ñ","url":"u","internos":["é.io"],"actualizar":true})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nombre, "Año — ñ");
    EXPECT_EQ(c->internos[0], "é.io");
}

TEST(Config, RefusedDocumentsNameTheFirstFault) {
    struct Case {
        std::string doc;
        const char* message;
    };
    const Case cases[] = {
        {R"({"url":"u","internos":[],"actualizar":true})", "missing field `nombre` at line 1 column 43"},
        {R"({"nombre":"n","url":"u","internos":[],"Actualizar":true})", "missing field `actualizar`"},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":true,"contador":null,"contador":null})",
         "duplicate field `contador` at line 1 column 82"},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"nombre":5,"url":"u","internos":[],"actualizar":true})", "invalid type: integer `5`, expected a string"},
        {R"({"nombre":null,"url":"u","internos":[],"actualizar":true})", "invalid type: null, expected a string"},
        {R"({"nombre":"n","url":"u","internos":null,"actualizar":true})", "invalid type: null, expected a sequence"},
        {R"({"nombre":"n","url":"u","internos":["a",1],"actualizar":true})",
         "invalid type: integer `1`, expected a string"},
        {R"({"nombre":"n","url":"u","internos":[{}],"actualizar":true})", "invalid type: map, expected a string"},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":null})", "invalid type: null, expected a boolean"},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":true,"contador":{"url":"c","texto":"t"}})",
         "missing field `lista`"},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":true,"contador":{"url":"c","lista":"l","texto":"t","abrir":3}})",
         "invalid type: integer `3`, expected a string or null"},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":true,"contador":[]})",
         "invalid type: sequence, expected struct Contador"},
        {R"([])", "invalid type: sequence, expected struct Cfg"},
        // First error only: the duplicate comes before the type fault.
        {R"({"nombre":"n","nombre":1,"url":"u"})", "duplicate field `nombre`"},
        // The grammar itself: the reader's own description with line and column.
        {"{\"nombre\":\"n\",\"url\":\"u\",\"internos\":[],\"actualizar\":true} x", "syntax error"},
        {"{\"nombre\":\"n\",\n\"url\":\"u\",\n\"internos\":[],\"actualizar\":tru}", "line 3, column"},
        {"{\"nombre\":\"n\",\"url\":\"u\",\"internos\":[],\"actualizar\":true,\"extra\":[1,}", "syntax error"},
        {"", "syntax error"},
        // Nothing but whitespace around the value: no byte-order mark before
        // it, nothing behind a NUL byte after it.
        {"\xEF\xBB\xBF{\"nombre\":\"n\",\"url\":\"u\",\"internos\":[],\"actualizar\":true}",
         "parse error at line 1, column 1: syntax error while parsing value - byte order mark before the value; "
         "expected '[', '{', or a literal"},
        {std::string("{\"nombre\":\"n\",\"url\":\"u\",\"internos\":[],\"actualizar\":true}\n \0x", 60),
         "parse error at line 2, column 2: syntax error while parsing value - invalid literal; last read: "
         "'<U+0000>'; expected end of input"},
        // A name given twice is an error for members the reader skips too.
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":true,"extra":1,"extra":2})",
         "duplicate field `extra` at line 1 column 73"},
        {R"({"nombre":"n","url":"u","internos":[],"actualizar":true,"contador":{"url":"c","lista":"l","texto":"t","x":[{"y":1,"y":1}]}})",
         "duplicate field `y` at line 1 column 117"},
    };
    for (const auto& k : cases) {
        auto c = parse_cfg(k.doc);
        if (c) {
            ADD_FAILURE() << "accepted: " << k.doc;
            continue;
        }
        EXPECT_NE(c.error().find(k.message), std::string::npos) << k.doc << "\n got: " << c.error();
    }
}

TEST(Config, ErrorsGiveLineAndColumnOfTheFault) {
    auto c = parse_cfg("{\n  \"nombre\": \"n\",\n  \"url\": \"u\",\n  \"internos\": [],\n  \"actualizar\": \"si\"\n}");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "invalid type: string \"si\", expected a boolean at line 5 column 20");
}

}  // namespace
