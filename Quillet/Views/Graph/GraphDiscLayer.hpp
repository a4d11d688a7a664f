// A transparent image the size of the canvas into which the graph's nodes are drawn as filled
// circles, each blended over what is already there (source over), then composited in a single
// draw. Coverage is one minus the distance of the pixel centre beyond the circle's edge, the
// usual analytic antialiasing of a disc. QPainter fills each small antialiased ellipse through
// its general path machinery, which at thousands of nodes costs a good part of a frame.
// Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

namespace quillet {

class GraphDiscLayer {
public:
    // Starts a new picture: `size` in device-independent points, `ratio` device pixels per
    // point. The image keeps its memory; only what the previous picture touched is cleared.
    void begin(QSize size, qreal ratio);
    // A filled circle, `radius` in points, over the discs drawn before it.
    void disc(QPointF centre, double radius, const QColor& colour);
    bool isEmpty() const { return right_ < left_; }
    const QImage& image() const { return image_; }
    // The device pixels the picture may have touched (all others are transparent).
    QRect drawnRect() const;

private:
    QImage image_;
    QRgb* bits_ = nullptr;
    qsizetype stride_ = 0; // pixels per row
    int width_ = 0, height_ = 0;
    qreal ratio_ = 1;
    // Bounds of the touched pixels, inclusive.
    int left_ = 0, top_ = 0, right_ = -1, bottom_ = -1;
};

} // namespace quillet
