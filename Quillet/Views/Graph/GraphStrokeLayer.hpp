// A transparent image the size of the canvas into which the edges and arrows of one drawing
// set are rasterised with one colour, then composited in a single draw. Coverage is the area
// a line of the given width (or a triangle) covers in each pixel; where shapes overlap the
// larger coverage wins, so crossing translucent edges do not darken each other, as with one
// filled path. QPainter strokes each antialiased line through its general path machinery,
// which at thousands of edges costs many frames; these loops cost a few operations per pixel.
// Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <array>

namespace quillet {

class GraphStrokeLayer {
public:
    // Starts a new set: `size` in device-independent points, `ratio` device pixels per point;
    // `colour` with its alpha is the colour of full coverage. The image keeps its memory.
    void begin(QSize size, qreal ratio, const QColor& colour);
    // A segment with round ends, `width` in points.
    void line(QPointF from, QPointF to, double width);
    void triangle(const std::array<QPointF, 3>& corners);
    // Whether anything was drawn since `begin`.
    bool isEmpty() const { return empty_; }
    const QImage& image() const { return image_; }

private:
    void plot(int x, int y, double coverage);

    QImage image_;
    // The image's pixels, taken once per set (QImage checks for sharing on every access).
    QRgb* bits_ = nullptr;
    qsizetype stride_ = 0; // pixels per row
    int width_ = 0, height_ = 0;
    qreal ratio_ = 1;
    std::array<QRgb, 256> shades_{};
    bool empty_ = true;
};

} // namespace quillet
