#pragma once
// The main window's fixed geometry, in device-independent pixels; each
// platform scales it to the screen.
namespace plenavo {

inline constexpr char kMainWindowLabel[] = "main";
inline constexpr int kMainWindowWidth = 1280;
inline constexpr int kMainWindowHeight = 820;
inline constexpr int kMainWindowMinWidth = 900;
inline constexpr int kMainWindowMinHeight = 600;

}  // namespace plenavo
