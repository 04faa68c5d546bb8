#pragma once
#include "ports/ports.h"

namespace plenavo {

// The one operation that brings the main window back: restore, show, focus,
// each outcome ignored; nothing happens when there is no window "main".
void show_main_window(Shell& shell);

// Closing any window only hides it; the program lives on in the tray.
enum class WindowEvent { CloseRequested, Other };
enum class CloseVerdict { Allow, Prevent };
CloseVerdict on_window_event(WindowEvent event, Window& window);

}  // namespace plenavo
