#include "window/show.h"

namespace plenavo {

void show_main_window(Shell& shell) {
    Window* w = shell.find_window("main");
    if (!w) return;
    w->unminimize();
    w->show();
    w->focus();
}

CloseVerdict on_window_event(WindowEvent event, Window& window) {
    if (event != WindowEvent::CloseRequested) return CloseVerdict::Allow;
    window.hide();
    return CloseVerdict::Prevent;
}

}  // namespace plenavo
