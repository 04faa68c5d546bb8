#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "window/zoom.h"

using namespace plenavo;

namespace {

TEST(Zoom, KeysTable) {
    struct Case {
        char32_t ch;
        bool ctrl, other;
        std::optional<ZoomStep> step;
    };
    const Case cases[] = {
        {U'+', true, false, ZoomStep::In},    {U'=', true, false, ZoomStep::In},  {U'-', true, false, ZoomStep::Out},
        {U'0', true, false, ZoomStep::Reset}, {U'+', false, false, std::nullopt}, {U'-', false, false, std::nullopt},
        {U'0', false, false, std::nullopt},   {U'+', true, true, std::nullopt},   {U'0', true, true, std::nullopt},
        {U'1', true, false, std::nullopt},    {U'_', true, false, std::nullopt},  {0, true, false, std::nullopt},
    };
    for (const auto& k : cases)
        EXPECT_EQ(zoom_key(k.ch, k.ctrl, k.other), k.step) << static_cast<unsigned>(k.ch) << k.ctrl << k.other;
}

TEST(Zoom, StepsAndClamps) {
    struct Case {
        double current;
        ZoomStep step;
        double next;
    };
    const Case cases[] = {
        {1.0, ZoomStep::In, 1.1},     {1.0, ZoomStep::Out, 0.9},    {1.1, ZoomStep::Out, 1.0},
        {3.0, ZoomStep::In, 3.0},     {0.5, ZoomStep::Out, 0.5},    {2.7, ZoomStep::In, 3.0},
        {2.7, ZoomStep::Out, 2.5},    {9.0, ZoomStep::Out, 3.0},    {0.1, ZoomStep::In, 0.5},
        {1.0999, ZoomStep::In, 1.25}, {1.1001, ZoomStep::Out, 1.0}, {2.5, ZoomStep::Reset, 1.0},
    };
    for (const auto& k : cases) EXPECT_DOUBLE_EQ(next_zoom(k.current, k.step), k.next) << k.current;
    // Walking up from the smallest level visits every level once, in order.
    double z = kZoomLevels.front();
    for (std::size_t i = 1; i < kZoomLevels.size(); ++i)
        EXPECT_DOUBLE_EQ(z = next_zoom(z, ZoomStep::In), kZoomLevels[i]);
    EXPECT_TRUE(std::is_sorted(kZoomLevels.begin(), kZoomLevels.end()));
}

}  // namespace
