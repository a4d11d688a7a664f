/*
 * Works out the bar's corner one axis at a time. `origin` shrinks the area by the margin on every
 * side, slides the bar sideways into those bounds and leaves the height to `verticalPosition`.
 * That helper tries the preferred side, then the other, then falls back to an edge of the bounds.
 */
#include "MarkdownRendering/FormatBarPlacement.hpp"

namespace quillet {
namespace {

using Rect = FormatBarPlacement::Rect;
using Side = FormatBarPlacement::Side;

double verticalPosition(double height, const Rect& line, Side prefer, const Rect& bounds) {
    if (bounds.top() >= line.bottom()) return bounds.top();             // scrolled out above
    if (line.top() >= bounds.bottom()) return bounds.bottom() - height; // scrolled out below
    // With bounds from 8 to 592, a line from 30 to 50 and a bar 36 high, `aboveY` is -14 and does
    // not fit, while `belowY` is 58 and does.
    const double aboveY = line.top() - FormatBarPlacement::gap - height;
    const double belowY = line.bottom() + FormatBarPlacement::gap;
    const bool fitsAbove = aboveY >= bounds.top();
    const bool fitsBelow = belowY + height <= bounds.bottom();
    if (prefer == Side::above) {
        if (fitsAbove) return aboveY;
        if (fitsBelow) return belowY;
        return bounds.top();
    }
    if (fitsBelow) return belowY;
    if (fitsAbove) return aboveY;
    return bounds.bottom() - height;
}

} // namespace

FormatBarPlacement::Point FormatBarPlacement::origin(Size size, Rect line, double x, Side prefer, Rect area) {
    const Rect bounds{area.x + margin, area.y + margin, area.width - 2 * margin, area.height - 2 * margin};
    double x0 = x - size.width / 2;
    // A bar wider than the bounds stays centred on x, even where it sticks out.
    if (bounds.width >= size.width) {
        if (x0 < bounds.left()) x0 = bounds.left();
        if (x0 > bounds.right() - size.width) x0 = bounds.right() - size.width;
    }
    return {x0, verticalPosition(size.height, line, prefer, bounds)};
}

} // namespace quillet
