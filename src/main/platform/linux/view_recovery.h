#pragma once
// What keeps the main window from becoming a dead end: a failed load of the
// main frame shows a built-in notice instead of WebKit's own error page, and
// the keys and mouse buttons a person reaches for in a window without a
// toolbar reload and move through the history. The rules are logic
// (window/load_failure.h, window/keys.h); this wires WebKit and GTK to them.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace plenavo::linux_platform {

void attach_view_recovery(GtkWidget* window, WebKitWebView* view);

}  // namespace plenavo::linux_platform
