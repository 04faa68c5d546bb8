// Keys and mouse buttons that move the view in a window without a toolbar;
// everything else goes on to the page.
#include <gtest/gtest.h>

#include <string>

#include "window/address.h"
#include "window/keys.h"

using namespace plenavo;

namespace {

KeyChord K(Key key, const char* mods = "") {
    KeyChord k{key};
    for (const char* m = mods; *m; ++m) {
        if (*m == 'c') k.ctrl = true;
        if (*m == 'a') k.alt = true;
        if (*m == 's') k.shift = true;
        if (*m == 'w') k.super = true;
    }
    return k;
}

TEST(Keys, KeyTable) {
    struct Case {
        KeyChord k;
        ViewCommand c;
    };
    const Case cases[] = {
        {K(Key::F5), ViewCommand::Reload},
        {K(Key::F5, "s"), ViewCommand::Reload},
        {K(Key::F5, "c"), ViewCommand::Reload},
        {K(Key::F5, "a"), ViewCommand::Pass},
        {K(Key::F5, "w"), ViewCommand::Pass},
        {K(Key::R, "c"), ViewCommand::Reload},
        {K(Key::R, "cs"), ViewCommand::Reload},
        {K(Key::R), ViewCommand::Pass},  // typing an r
        {K(Key::R, "s"), ViewCommand::Pass},
        {K(Key::R, "ca"), ViewCommand::Pass},  // AltGr on some layouts
        {K(Key::Left, "a"), ViewCommand::Back},
        {K(Key::Right, "a"), ViewCommand::Forward},
        {K(Key::Left), ViewCommand::Pass},  // moving a caret
        {K(Key::Right), ViewCommand::Pass},
        {K(Key::Left, "c"), ViewCommand::Pass},  // a word to the left
        {K(Key::Left, "as"), ViewCommand::Pass},
        {K(Key::Left, "ca"), ViewCommand::Pass},  // switching workspaces
        {K(Key::Right, "aw"), ViewCommand::Pass},
        {K(Key::BrowserBack), ViewCommand::Back},
        {K(Key::BrowserForward), ViewCommand::Forward},
        {K(Key::BrowserRefresh), ViewCommand::Reload},
        {K(Key::BrowserBack, "c"), ViewCommand::Pass},
        {K(Key::Other, "ca"), ViewCommand::Pass},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(command_for(cases[i].k), cases[i].c) << "row " << i;
}

TEST(Keys, OnTheOfflineNoticeAReloadRetries) {
    const std::string origin = std::string(kAppOriginScheme) + "://" + std::string(kAppOriginHost) + "/";
    const std::string notice = origin + "sin-conexion.html?u=https%3A%2F%2Fwww.plenavo.io%2F";
    struct Case {
        ViewCommand in;
        std::string shown;
        ViewCommand out;
    };
    const Case cases[] = {
        {ViewCommand::Reload, notice, ViewCommand::RetryNotice},
        {ViewCommand::Reload, origin + "sin-conexion.html", ViewCommand::RetryNotice},
        {ViewCommand::Back, notice, ViewCommand::Back},
        {ViewCommand::Reload, "https://www.plenavo.io/", ViewCommand::Reload},
        {ViewCommand::Reload, origin + "index.html", ViewCommand::Reload},
        {ViewCommand::Reload, origin + "no-segura.html?h=www.plenavo.io", ViewCommand::Reload},
        {ViewCommand::Reload, origin + "sin-conexion.html.bak", ViewCommand::Reload},
        // The same page name on another origin is not the notice.
        {ViewCommand::Reload, "https://www.plenavo.io/sin-conexion.html?u=x", ViewCommand::Reload},
        {ViewCommand::Reload, "", ViewCommand::Reload},
    };
    for (const auto& c : cases) EXPECT_EQ(command_on(c.in, c.shown), c.out) << c.shown;
}

}  // namespace
