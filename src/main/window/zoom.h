#pragma once
// Page zoom from the keyboard, for the session only: Ctrl + "+" (or "=", the
// same key without Shift on many layouts), Ctrl + "-", Ctrl + "0".
#include <array>
#include <optional>

namespace plenavo {

enum class ZoomStep { In, Out, Reset };

// The levels the keys step through, smallest to largest; 1.0 is the page as
// written.
inline constexpr std::array<double, 13> kZoomLevels = {0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                       1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

// `ch` is the character the key produces (keypad keys included); `ctrl`
// whether Control is held, `other` whether Alt, Super or Meta is.
std::optional<ZoomStep> zoom_key(char32_t ch, bool ctrl, bool other);

// The next level from `current`, which need not be one of the levels; the
// ends of the table hold.
double next_zoom(double current, ZoomStep step);

}  // namespace plenavo
