#pragma once
// What keeps a window that spends most of the day hidden in the tray light:
// costs the web view would pay at start-up are paid when first needed.
#include <webkit2/webkit2.h>

#include <chrono>

namespace plenavo::linux_platform {

// Spell checking in `languages` (a null-terminated list) for the view's
// context, switched on when an editable field of the page first takes the
// caret: loading a dictionary costs the program's own process about 10 MiB
// (bench/footprint), which a window that is mostly hidden need not hold
// before a person types.
void check_spelling_from_first_edit(WebKitWebView* view, const char* const* languages);

// The program's own process opens no GL display. The engine opens one there
// when its first context is made, though a view that paints on the CPU (see
// create_web_view) draws nothing with it and the engine goes on without one;
// the display loads Mesa and, where no GPU driver answers, LLVM's software
// rasteriser (about 25 MiB of PSS, bench/footprint). Call before any other
// thread runs: it adds an environment variable.
void keep_gl_out_of_this_process();
// The web process still needs its display (the engine aborts without one), so
// the variable goes once this process's first context exists and before any
// web process starts. Call on the main thread.
void let_web_processes_open_gl();

// Work that can wait for the window's first page (the update check's helper
// process: starting it costs the start page about 50 ms on two cores,
// bench/footprint) waits for it. `view` is the main window's; its first load
// that ends, finished or failed, lets the waiting work go.
void release_deferred_work_after_first_load(WebKitWebView* view);
// Returns once that first load has ended, or at `limit`, whichever is first;
// at once when no view was ever registered (programs without a window, tests).
void wait_for_first_load(std::chrono::steady_clock::time_point limit);

}  // namespace plenavo::linux_platform
