#include "window/keys.h"

#include "window/load_failure.h"

namespace plenavo {

ViewCommand command_for(const KeyChord& k) {
    if (k.super) return ViewCommand::Pass;
    const bool plain = !k.ctrl && !k.alt && !k.shift;
    switch (k.key) {
        // Shift and Ctrl with F5, and Shift with Ctrl+R, reload in browsers too.
        case Key::F5:
            return k.alt ? ViewCommand::Pass : ViewCommand::Reload;
        case Key::R:
            return k.ctrl && !k.alt ? ViewCommand::Reload : ViewCommand::Pass;
        case Key::Left:
            return k.alt && !k.ctrl && !k.shift ? ViewCommand::Back : ViewCommand::Pass;
        case Key::Right:
            return k.alt && !k.ctrl && !k.shift ? ViewCommand::Forward : ViewCommand::Pass;
        case Key::BrowserBack:
            return plain ? ViewCommand::Back : ViewCommand::Pass;
        case Key::BrowserForward:
            return plain ? ViewCommand::Forward : ViewCommand::Pass;
        case Key::BrowserRefresh:
            return plain ? ViewCommand::Reload : ViewCommand::Pass;
        case Key::Other:
            break;
    }
    return ViewCommand::Pass;
}

ViewCommand command_for(MouseButton button) {
    switch (button) {
        case MouseButton::Back:
            return ViewCommand::Back;
        case MouseButton::Forward:
            return ViewCommand::Forward;
        case MouseButton::Other:
            break;
    }
    return ViewCommand::Pass;
}

ViewCommand command_on(ViewCommand command, std::string_view committed) {
    if (command == ViewCommand::Reload && is_offline_notice(committed)) return ViewCommand::RetryNotice;
    return command;
}

}  // namespace plenavo
