#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "counter/aviso.h"
#include "fakes.h"
#include "counter/script.h"

using namespace plenavo;

namespace {

TEST(CounterScript, JsonLiteralRule) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"/x/y", R"("/x/y")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x0b", R"("\u000b")"},
        {"\x7f", "\"\x7f\""},
        {"ñandú — ✓", "\"ñandú — ✓\""},
        {"</script>", R"("</script>")"},
    };
    for (const auto& k : cases) EXPECT_EQ(json_literal(k.in), k.out) << k.in;
}

TEST(CounterScript, WholeScriptForOneCounter) {
    Contador c{"/api/pendientes?x=\"1\"", "li\\sta", "t", std::nullopt};
    const std::string expected =
        "(() => { const URL_C = \"/api/pendientes?x=\\\"1\\\"\", LISTA = \"li\\\\sta\";\n"
        "  async function contar() {\n"
        "    try {\n"
        "      const r = await fetch(URL_C, { credentials: \"include\", cache: \"no-store\" });\n"
        "      if (!r.ok) return;\n"
        "      const j = await r.json(); const x = j[LISTA];\n"
        "      const n = Array.isArray(x) ? x.length : (typeof x === \"number\" ? x : 0);\n"
        "      window.puente?.invoke(\"aviso\", { n });\n"
        "    } catch (_) {}\n"
        "  }\n"
        "  if (location.protocol === \"https:\") { setTimeout(contar, 4000); setInterval(contar, 120000); }\n"
        "})();";
    EXPECT_EQ(counter_script(c), expected);
    EXPECT_EQ(counter_script(std::nullopt), "");
}

using fakes::FakeNotifier;
using fakes::FakeTray;

Cfg with_texto(std::optional<std::string> texto) {
    Cfg c;
    c.nombre = "Plenavo";
    if (texto) c.contador = Contador{"u", "l", *texto, std::nullopt};
    return c;
}

std::string args(const std::string& n) { return "{\"n\":" + n + "}"; }

TEST(Aviso, SequencesNotifyOnEveryRiseAboveTheLastAndZero) {
    struct Case {
        std::vector<long long> calls;
        std::vector<std::string> bodies;
        std::string last_tooltip;
    };
    const Case cases[] = {
        {{3, 3, 5}, {"Tienes 3 pendientes", "Tienes 5 pendientes"}, "Plenavo \u2014 Tienes 5 pendientes"},
        {{5, 2, 4}, {"Tienes 5 pendientes", "Tienes 4 pendientes"}, "Plenavo \u2014 Tienes 4 pendientes"},
        {{-7, 1}, {"Tienes 1 pendientes"}, "Plenavo \u2014 Tienes 1 pendientes"},
        {{0}, {}, "Plenavo"},
        {{4, 0}, {"Tienes 4 pendientes"}, "Plenavo"},
    };
    for (const auto& k : cases) {
        Cfg cfg = with_texto("Tienes {n} pendientes");
        FakeTray tray;
        FakeNotifier notes;
        Aviso aviso;
        for (long long n : k.calls) ASSERT_TRUE(aviso.call(args(std::to_string(n)), cfg, &tray, notes));
        std::vector<std::string> bodies;
        for (auto& [title, body] : notes.shown) {
            EXPECT_EQ(title, "Plenavo");
            bodies.push_back(body);
        }
        EXPECT_EQ(bodies, k.bodies);
        EXPECT_EQ(tray.icon.tooltips.back(), k.last_tooltip);
        EXPECT_EQ(tray.icon.tooltips.size(), k.calls.size());
        EXPECT_EQ(aviso.last(), k.calls.back());
    }
}

TEST(Aviso, CountNoticesOpenThePendingPage) {
    Cfg cfg = with_texto("Tienes {n} pendientes");
    FakeTray tray;
    FakeNotifier notes;
    int opened = 0;
    Aviso aviso;
    const AvisoOutlets outlets{[&] { ++opened; }};
    for (const char* n : {"3", "3", "0", "-2", "2"}) ASSERT_TRUE(aviso.call(args(n), cfg, &tray, notes, outlets));
    ASSERT_EQ(notes.shown.size(), 2u);
    EXPECT_EQ(notes.labels, (std::vector<std::string>{"Ver lo pendiente", "Ver lo pendiente"}));
    // A count notice's click is the pending page; nothing opens before it.
    EXPECT_EQ(opened, 0);
    ASSERT_TRUE(notes.clicks[1]);
    notes.clicks[1]();
    EXPECT_EQ(opened, 1);
    // A rejected call shows nothing.
    ASSERT_FALSE(aviso.call("{}", cfg, &tray, notes, outlets));
    EXPECT_EQ(notes.shown.size(), 2u);
    // Without a page to open the notice stays a plain one.
    FakeNotifier plain;
    Aviso other;
    ASSERT_TRUE(other.call(args("1"), cfg, &tray, plain, {}));
    ASSERT_EQ(plain.clicks.size(), 1u);
    EXPECT_FALSE(plain.clicks[0]);
}

TEST(Aviso, CountTextTemplates) {
    struct Case {
        std::optional<std::string> texto;
        long long n;
        std::string text;
    };
    const Case cases[] = {
        {"Sin marcador", 2, "Sin marcador"},
        {"{n}", 2, "2"},
        {"{n} de {n}", 12, "12 de 12"},
        {"{{n}}", 3, "{3}"},
        {"{n", 3, "{n"},
        {std::nullopt, 2, ""},
        {"{n}", -9223372036854775807LL - 1, "-9223372036854775808"},
        {"{n}", 9223372036854775807LL, "9223372036854775807"},
    };
    for (const auto& k : cases) EXPECT_EQ(count_text(with_texto(k.texto), k.n), k.text);
}

TEST(Aviso, WithoutCounterNotifiesAnEmptyBodyAndTooltipEndsInTheDash) {
    Cfg cfg = with_texto(std::nullopt);
    FakeTray tray;
    FakeNotifier notes;
    Aviso aviso;
    ASSERT_TRUE(aviso.call(args("2"), cfg, &tray, notes));
    EXPECT_EQ(tray.icon.tooltips.back(), "Plenavo \u2014 ");
    ASSERT_EQ(notes.shown.size(), 1u);
    EXPECT_EQ(notes.shown[0].body, "");
}

TEST(Aviso, ExtremesAreAcceptedAndMissingIconSkipsOnlyTheTooltip) {
    Cfg cfg = with_texto("{n}");
    FakeTray tray;
    tray.present = false;
    FakeNotifier notes;
    Aviso aviso;
    ASSERT_TRUE(aviso.call(args("9223372036854775807"), cfg, &tray, notes));
    ASSERT_TRUE(aviso.call(args("-9223372036854775808"), cfg, nullptr, notes));
    ASSERT_EQ(notes.shown.size(), 1u);
    EXPECT_EQ(notes.shown[0].body, "9223372036854775807");
    EXPECT_EQ(aviso.last(), -9223372036854775807LL - 1);
    EXPECT_TRUE(tray.icon.tooltips.empty());
}

TEST(Aviso, BadArgumentsAreRejectedAndChangeNothing) {
    struct Case {
        std::string json;
        std::string error;
    };
    const std::string p = "invalid args `n` for command `aviso`: ";
    const Case cases[] = {
        {"{}", p + "command aviso missing required key n"},
        {"{\"m\":1}", p + "command aviso missing required key n"},
        {"{\"n\":2.5}", p + "invalid type: floating point `2.5`, expected i64"},
        {"{\"n\":\"3\"}", p + "invalid type: string \"3\", expected i64"},
        {"{\"n\":null}", p + "invalid type: null, expected i64"},
        {"{\"n\":true}", p + "invalid type: boolean `true`, expected i64"},
        {"{\"n\":9223372036854775808}", p + "invalid value: integer `9223372036854775808`, expected i64"},
        {"{\"n\":-9223372036854775809}", p + "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
        {"{\"n\":1e3}", p + "invalid type: floating point `1000.0`, expected i64"},
    };
    for (const auto& k : cases) {
        Cfg cfg = with_texto("{n}");
        FakeTray tray;
        FakeNotifier notes;
        Aviso aviso;
        ASSERT_TRUE(aviso.call(args("4"), cfg, &tray, notes));
        auto r = aviso.call(k.json, cfg, &tray, notes);
        ASSERT_FALSE(r) << k.json;
        EXPECT_EQ(r.error(), k.error) << k.json;
        EXPECT_EQ(aviso.last(), 4) << k.json;
        EXPECT_EQ(notes.shown.size(), 1u) << k.json;
        EXPECT_EQ(tray.icon.tooltips.size(), 1u) << k.json;
    }
}

TEST(Aviso, OtherMembersAreIgnored) {
    auto n = read_aviso_args(R"({"n":7,"extra":"x"})");
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 7);
}

}  // namespace
