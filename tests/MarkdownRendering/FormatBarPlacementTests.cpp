/*
 * Checks where a bar of a given size is placed next to a line of text inside a visible area. The
 * origin's y and x are tested separately against bounds 8 points inside the area: y from the line
 * and the preferred side, x from a wanted centre.
 */
#include "MarkdownRendering/FormatBarPlacement.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using P = FormatBarPlacement;

// A line that merely touches the bounds counts as scrolled out. With its bottom at 8, the normal
// place below would be 8 + 8 = 16, yet the bar is pinned to 8.
TEST(placement_formatBar, Vertical) {
    const P::Rect area{0, 0, 400, 300}; // bounds: y from 8 to 292
    const P::Size bar{100, 30};
    const struct {
        const char* what;
        P::Rect line;
        P::Side prefer;
        double y;
    } cases[] = {
        {"room above", {0, 100, 400, 20}, P::Side::above, 100 - 8 - 30},
        {"room below", {0, 100, 400, 20}, P::Side::below, 120 + 8},
        // 20 points below the bounds' top: 28 − 8 − 30 is above the bounds, so below it goes.
        {"no room above", {0, 28, 400, 20}, P::Side::above, 48 + 8},
        {"no room below", {0, 260, 400, 20}, P::Side::below, 260 - 8 - 30},
        {"neither, above", {0, 20, 400, 260}, P::Side::above, 8},
        {"neither, below", {0, 20, 400, 260}, P::Side::below, 292 - 30},
        {"scrolled out above", {0, -50, 400, 20}, P::Side::below, 8},
        {"bottom touching the top", {0, -12, 400, 20}, P::Side::below, 8},
        {"scrolled out below", {0, 292, 400, 20}, P::Side::above, 292 - 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::origin(bar, c.line, 200, c.prefer, area).y, c.y) << c.what;
}

TEST(placement_formatBar, Horizontal) {
    const P::Rect area{50, 0, 400, 300}; // bounds: x from 58 to 442
    // The line's own centre plays no part: it would give 200 − 50 = 150 in the first check, not
    // 200.
    const P::Rect line{0, 100, 400, 20};
    EXPECT_EQ(P::origin({100, 30}, line, 250, P::Side::above, area).x, 200);
    EXPECT_EQ(P::origin({100, 30}, line, 60, P::Side::above, area).x, 58);
    EXPECT_EQ(P::origin({100, 30}, line, 440, P::Side::above, area).x, 442 - 100);
    EXPECT_EQ(P::origin({384, 30}, line, 60, P::Side::above, area).x, 58); // exactly as wide
    // One point too wide for the 384 between the bounds, the bar stays centred on 60 and is not
    // clamped.
    EXPECT_EQ(P::origin({385, 30}, line, 60, P::Side::above, area).x, 60 - 192.5);
}

} // namespace
} // namespace quillet
