// Where the floating format bar's top-left corner goes: above or below the selected line as
// asked, flipped when that side has no room, pinned to the visible area when the line has
// scrolled out of it, and centred on the selection without leaving the area. One coordinate
// space in which y grows downward; pure geometry that never fails.
#pragma once

namespace quillet {

struct FormatBarPlacement {
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Size {
        double width = 0;
        double height = 0;
    };
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        double top() const { return y; }
        double bottom() const { return y + height; }
        double left() const { return x; }
        double right() const { return x + width; }
    };

    enum class Side { above, below };

    static constexpr double margin = 8; // kept between the bar and the area's edges
    static constexpr double gap = 8;    // between the bar and its line

    static Point origin(Size size, Rect line, double x, Side prefer, Rect area);
};

} // namespace quillet
