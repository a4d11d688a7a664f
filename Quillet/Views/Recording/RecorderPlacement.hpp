// Where the recorder panel sits on one screen: which corner of the screen's visible frame it is
// nearest to (the quadrant its centre lies in) and its distances from that corner's two edges.
// Pure geometry, no windows: the panel controller measures a dropped window with `of`, snaps
// the distances, stores the result per screen and turns it back into a frame with `frame`.
//
// Frames are Qt's (y grows downwards); the maths are written with y growing upwards, as the
// placement's "top" and "dy" read, and `yUp` is the one place where the axes are turned.
// Distances may be negative when the window reaches past the visible frame.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <string>

namespace quillet {

struct RecorderPlacement {
    bool right = true; // measured from the right edge, else from the left
    bool top = true;   // measured from the top edge, else from the bottom
    double dx = 12;
    double dy = 12;

    bool operator==(const RecorderPlacement&) const = default;

    // Drops closer than this to an edge end up `margin` from it.
    static constexpr double snapDistance = 28;
    static constexpr double margin = 12;

    // The placement of `frame` within `visibleFrame`: the quadrant of its centre (strictly past
    // the middle counts as right or top) and the distances to that quadrant's edges.
    static RecorderPlacement of(const QRectF& frame, const QRectF& visibleFrame);
    // The frame of `size` at this placement, then clamped into `visibleFrame` (a window larger
    // than the visible frame ends flush with its right or top edge).
    QRectF frame(const QSizeF& size, const QRectF& visibleFrame) const;
    // Each distance below the snap distance (negative ones too) becomes the margin.
    RecorderPlacement snapped() const;

    // Compact JSON with the members in the order "right", "top", "dx", "dy".
    std::string encoded() const;
    // None unless the text is a JSON object with all four members of the right types.
    static std::optional<RecorderPlacement> decoded(const std::string& text);
    // The settings key of a screen: "recorder.placement." and the screen's name.
    static std::string key(const QString& screenName);
};

// Turns a rectangle between Qt's axis (y down) and the placement maths' axis (y up). Its own
// inverse: applied twice it gives the rectangle back.
QRectF yUp(const QRectF& rect);

} // namespace quillet
