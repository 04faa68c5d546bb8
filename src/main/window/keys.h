#pragma once
// Keys and mouse buttons a person reaches for in a window without a toolbar.
// Each adapter names the key it got; which ones move the view is decided here.
#include <string_view>

namespace plenavo {

enum class Key { Other, F5, R, Left, Right, BrowserBack, BrowserForward, BrowserRefresh };

struct KeyChord {
    Key key = Key::Other;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;  // the system key: its combinations belong to the desktop
};

enum class MouseButton { Other, Back, Forward };

enum class ViewCommand {
    Pass,  // the key goes on to the page as usual
    Reload,
    Back,
    Forward,
    RetryNotice,  // press the offline notice's "Reintentar ahora"
};

ViewCommand command_for(const KeyChord& press);
ViewCommand command_for(MouseButton button);

// The command as it applies to the page on screen (`committed`): on the
// offline notice a reload asks the failed address again at once, as the
// notice's button does; reloading the notice would only restart its wait.
ViewCommand command_on(ViewCommand command, std::string_view committed);

}  // namespace plenavo
