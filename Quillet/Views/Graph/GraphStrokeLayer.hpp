// A transparent image the size of the canvas into which the edges and arrows of one drawing
// set are rasterised with one colour, then composited in a single draw. Coverage is the area
// a line of the given width (or a triangle) covers in each pixel; where shapes overlap the
// larger coverage wins, so crossing translucent edges do not darken each other, as with one
// filled path. QPainter strokes each antialiased line through its general path machinery,
// which at thousands of edges costs many frames; these loops cost a few operations per pixel.
// Since the larger coverage wins whatever the order, a set may be drawn in parts: rows split
// among threads, or only a strip that came into view after the pixels were moved.
// Used from the main thread; `draw` waits for the threads it starts.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillet {

class GraphStrokeLayer {
public:
    struct Segment {
        QPointF from, to;
    };

    // Starts a new set: `size` in device-independent points, `ratio` device pixels per point;
    // `colour` with its alpha is the colour of full coverage. The image keeps its memory and
    // only what the previous set touched is cleared.
    void begin(QSize size, qreal ratio, const QColor& colour);
    // A segment with round ends, `width` in points.
    void line(QPointF from, QPointF to, double width);
    void triangle(const std::array<QPointF, 3>& corners);
    // Many segments of one width and many triangles, only inside `clip` (device pixels); a
    // large set is split into slices of rows drawn on up to four threads.
    void draw(const std::vector<Segment>& lines, double width,
              const std::vector<std::array<QPointF, 3>>& triangles, QRect clip);
    // The same inside each of several rectangles that do not overlap, in one pass of threads.
    void draw(const std::vector<Segment>& lines, double width,
              const std::vector<std::array<QPointF, 3>>& triangles, const std::vector<QRect>& areas);
    // Makes a rectangle of device pixels transparent again.
    void clear(QRect area);
    // Moves the pixels by whole device pixels; what comes in from outside is transparent.
    void shift(QPoint by);
    // Becomes a copy of another layer: its pixels, colour and bounds.
    void copy(const GraphStrokeLayer& other);
    // Whether anything was drawn since `begin`.
    bool isEmpty() const { return empty_; }
    const QImage& image() const { return image_; }
    // The device pixels the set may have touched (all others are transparent); empty when none.
    QRect drawnRect() const;

private:
    // Inclusive bounds of touched pixels.
    struct Bounds {
        int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
        int right = -1, bottom = -1;
        void add(int x0, int y0, int x1, int y1) {
            left = std::min(left, x0);
            top = std::min(top, y0);
            right = std::max(right, x1);
            bottom = std::max(bottom, y1);
        }
    };
    struct Slice {
        QRect clip;
        Bounds bounds;
    };
    static constexpr qint64 slicePixels = 32 * 1024;
    static constexpr int minimumSliceRows = 16;
    static constexpr qint64 maximumSlices = 16;
    static constexpr std::size_t maximumWorkers = 4;
    void drawSlice(Slice& slice, const std::vector<Segment>& lines, double width,
                   const std::vector<std::array<QPointF, 3>>& triangles);
    // Draw into the pixels of `clip` only and widen `bounds`: slices on other threads use
    // disjoint clips and bounds of their own.
    void rasterise(QPointF from, QPointF to, double width, QRect clip, Bounds& bounds);
    void rasterise(const std::array<QPointF, 3>& corners, QRect clip, Bounds& bounds);

    // Turns the coverage of a rectangle of device pixels into its colour in the image.
    void publish(QRect area);
    void clearCoverage(QRect area);
    // After a single shape: its pixels into the image, its bounds into the set's.
    void finish(const Bounds& touched);

    QImage image_;
    // The image's pixels, taken once per set (QImage checks for sharing on every access).
    QRgb* bits_ = nullptr;
    qsizetype stride_ = 0; // pixels per row
    int width_ = 0, height_ = 0;
    qreal ratio_ = 1;
    // Per pixel, the largest coverage drawn (0–255), row by row `width_` apart. The shapes are
    // rasterised here, a quarter of the image's memory, and the image holds `shades_` of it:
    // the shade of a coverage depends on nothing else, so the largest coverage gives the
    // largest alpha and each pixel of the image is always `shades_[coverage]`.
    std::vector<std::uint8_t> coverage_;
    std::array<QRgb, 256> shades_{};
    std::vector<Slice> slices_; // of the current `draw`, kept to spare the allocation
    bool empty_ = true;
    Bounds bounds_;
};

} // namespace quillet
