#include "window/zoom.h"

namespace plenavo {

std::optional<ZoomStep> zoom_key(char32_t ch, bool ctrl, bool other) {
    if (!ctrl || other) return std::nullopt;
    switch (ch) {
        case U'+':
        case U'=':
            return ZoomStep::In;
        case U'-':
            return ZoomStep::Out;
        case U'0':
            return ZoomStep::Reset;
        default:
            return std::nullopt;
    }
}

double next_zoom(double current, ZoomStep step) {
    // Levels compare with some slack: the web view may hand back a level
    // rounded away from the one it was given.
    constexpr double kSlack = 0.005;
    switch (step) {
        case ZoomStep::Reset:
            return 1.0;
        case ZoomStep::In:
            for (double level : kZoomLevels)
                if (level > current + kSlack) return level;
            return kZoomLevels.back();
        case ZoomStep::Out:
            for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
                if (*it < current - kSlack) return *it;
            return kZoomLevels.front();
    }
    return current;
}

}  // namespace plenavo
