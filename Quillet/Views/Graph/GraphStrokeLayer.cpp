#include "Views/Graph/GraphStrokeLayer.hpp"

#include "Views/Graph/GraphLayerImage.hpp"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace quillet {

namespace {

// floor() for values well inside the int range, without the library call.
inline int floorToInt(double value) {
    const int truncated = static_cast<int>(value);
    return truncated - (value < truncated ? 1 : 0);
}

// A coverage as a level 0–255; none or less is 0. Clamped as integers, without a branch on
// the coverage (whether a pixel near a thin line is covered at all is a coin toss).
inline std::uint8_t level(double coverage) {
    int scaled = static_cast<int>(coverage * 255 + 0.5);
    scaled = scaled < 0 ? 0 : scaled;
    return static_cast<std::uint8_t>(scaled < 255 ? scaled : 255);
}

} // namespace

void GraphStrokeLayer::begin(QSize size, qreal ratio, const QColor& colour) {
    ratio_ = ratio > 0 ? ratio : 1;
    const QRect stale = drawnRect();
    const GraphLayerPixels pixels = prepareLayerImage(image_, size, ratio_, stale);
    bits_ = pixels.bits;
    stride_ = pixels.stride;
    const bool resized = width_ != pixels.width || height_ != pixels.height;
    width_ = pixels.width;
    height_ = pixels.height;
    const auto cells = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (resized || coverage_.size() != cells)
        coverage_.assign(cells, 0);
    else
        clearCoverage(stale & image_.rect());
    bounds_ = Bounds{};
    const QRgb base = colour.rgba();
    for (int a = 0; a < 256; ++a)
        shades_[static_cast<std::size_t>(a)] =
            qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), a * qAlpha(base) / 255));
    empty_ = true;
}

QRect GraphStrokeLayer::drawnRect() const {
    if (bounds_.right < bounds_.left || bounds_.bottom < bounds_.top) return {};
    return QRect(QPoint(bounds_.left, bounds_.top), QPoint(bounds_.right, bounds_.bottom));
}

void GraphStrokeLayer::line(QPointF from, QPointF to, double width) {
    Bounds touched;
    rasterise(from, to, width, image_.rect(), touched);
    finish(touched);
}

void GraphStrokeLayer::triangle(const std::array<QPointF, 3>& corners) {
    Bounds touched;
    rasterise(corners, image_.rect(), touched);
    finish(touched);
}

void GraphStrokeLayer::finish(const Bounds& touched) {
    if (touched.right < touched.left) return;
    publish(QRect(QPoint(touched.left, touched.top), QPoint(touched.right, touched.bottom)));
    bounds_.add(touched.left, touched.top, touched.right, touched.bottom);
    empty_ = false;
}

void GraphStrokeLayer::publish(QRect area) {
    area &= image_.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint8_t* level = coverage_.data() + static_cast<std::ptrdiff_t>(y) * width_ + area.left();
        QRgb* pixel = bits_ + y * stride_ + area.left();
        for (int x = 0; x < area.width(); ++x)
            pixel[x] = shades_[level[x]];
    }
}

void GraphStrokeLayer::clearCoverage(QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(coverage_.data() + static_cast<std::ptrdiff_t>(y) * width_ + area.left(), area.width(),
                    std::uint8_t(0));
}

void GraphStrokeLayer::draw(const std::vector<Segment>& lines, double width,
                            const std::vector<std::array<QPointF, 3>>& triangles, QRect clip) {
    draw(lines, width, triangles, std::vector<QRect>{clip});
}

void GraphStrokeLayer::draw(const std::vector<Segment>& lines, double width,
                            const std::vector<std::array<QPointF, 3>>& triangles,
                            const std::vector<QRect>& areas) {
    if (lines.empty() && triangles.empty()) return;
    // Slices of rows never share a pixel, and the larger coverage wins whatever the order, so
    // the slices may be drawn at once on several threads with the same result as one pass.
    slices_.clear();
    for (QRect area : areas) {
        area &= image_.rect();
        if (area.isEmpty()) continue;
        // Every slice looks at every line, so a slice is worth it only for enough pixels: a
        // strip that came into view by a pan stays whole, the whole image is cut in sixteen.
        const auto pixels = static_cast<qint64>(area.width()) * area.height();
        const int count = static_cast<int>(std::clamp<qint64>(
            std::min<qint64>(pixels / slicePixels, area.height() / minimumSliceRows), 1, maximumSlices));
        for (int i = 0; i < count; ++i) {
            const int top = area.top() + area.height() * i / count;
            const int bottom = area.top() + area.height() * (i + 1) / count - 1;
            slices_.push_back({QRect(QPoint(area.left(), top), QPoint(area.right(), bottom)), {}});
        }
    }
    if (slices_.empty()) return;
    const std::size_t workers =
        lines.size() + triangles.size() >= 2000
            ? std::min<std::size_t>({static_cast<std::size_t>(std::max(QThread::idealThreadCount(), 1)),
                                     maximumWorkers, slices_.size()})
            : 1;
    // Each worker takes the next slice nobody has taken: a worker whose thread starts late or
    // loses its core on a busy machine leaves its share to the others.
    std::atomic<std::size_t> next{0};
    auto work = [&](int) {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < slices_.size();
             i = next.fetch_add(1, std::memory_order_relaxed))
            drawSlice(slices_[i], lines, width, triangles);
    };
    if (workers == 1) {
        work(0);
    } else {
        std::vector<int> started(workers);
        QtConcurrent::blockingMap(started, work);
    }
    for (const auto& slice : slices_) {
        bounds_.left = std::min(bounds_.left, slice.bounds.left);
        bounds_.top = std::min(bounds_.top, slice.bounds.top);
        bounds_.right = std::max(bounds_.right, slice.bounds.right);
        bounds_.bottom = std::max(bounds_.bottom, slice.bounds.bottom);
    }
    if (bounds_.right >= bounds_.left) empty_ = false;
}

void GraphStrokeLayer::drawSlice(Slice& slice, const std::vector<Segment>& lines, double width,
                                 const std::vector<std::array<QPointF, 3>>& triangles) {
    const double top = slice.clip.top() - 2, bottom = slice.clip.bottom() + 3;
    const double reach = width * ratio_ / 2 + 1;
    for (const auto& segment : lines) {
        // Lines whose box misses the slice's rows cannot touch them.
        const double y0 = segment.from.y() * ratio_, y1 = segment.to.y() * ratio_;
        if (std::max(y0, y1) + reach < top || std::min(y0, y1) - reach > bottom) continue;
        rasterise(segment.from, segment.to, width, slice.clip, slice.bounds);
    }
    for (const auto& corners : triangles)
        rasterise(corners, slice.clip, slice.bounds);
    if (slice.bounds.right >= slice.bounds.left)
        publish(QRect(QPoint(slice.bounds.left, slice.bounds.top),
                      QPoint(slice.bounds.right, slice.bounds.bottom)));
}

void GraphStrokeLayer::clear(QRect area) {
    area &= image_.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(bits_ + y * stride_ + area.left(), area.width(), QRgb(0));
    clearCoverage(area);
}

void GraphStrokeLayer::shift(QPoint by) {
    const int dx = by.x(), dy = by.y();
    if (dx == 0 && dy == 0) return;
    if (std::abs(dx) >= width_ || std::abs(dy) >= height_) {
        clear(image_.rect());
        bounds_ = Bounds{};
        return;
    }
    // Rows in the order that never reads a row already written.
    const int span = width_ - std::abs(dx);
    for (int n = 0; n < height_; ++n) {
        const int y = dy > 0 ? height_ - 1 - n : n;
        QRgb* row = bits_ + y * stride_;
        const int from = y - dy;
        if (from < 0 || from >= height_) {
            std::fill_n(row, width_, QRgb(0));
            std::fill_n(coverage_.data() + static_cast<std::ptrdiff_t>(y) * width_, width_, std::uint8_t(0));
            continue;
        }
        const QRgb* source = bits_ + from * stride_;
        std::memmove(row + std::max(dx, 0), source + std::max(-dx, 0),
                     static_cast<std::size_t>(span) * sizeof(QRgb));
        std::uint8_t* levels = coverage_.data() + static_cast<std::ptrdiff_t>(y) * width_;
        std::memmove(levels + std::max(dx, 0),
                     coverage_.data() + static_cast<std::ptrdiff_t>(from) * width_ + std::max(-dx, 0),
                     static_cast<std::size_t>(span));
        if (dx > 0) {
            std::fill_n(row, dx, QRgb(0));
            std::fill_n(levels, dx, std::uint8_t(0));
        } else if (dx < 0) {
            std::fill_n(row + span, -dx, QRgb(0));
            std::fill_n(levels + span, -dx, std::uint8_t(0));
        }
    }
    if (bounds_.right >= bounds_.left) {
        const QRect moved = drawnRect().translated(dx, dy) & image_.rect();
        bounds_ = Bounds{};
        if (!moved.isEmpty()) bounds_.add(moved.left(), moved.top(), moved.right(), moved.bottom());
    }
}

void GraphStrokeLayer::copy(const GraphStrokeLayer& other) {
    if (image_.size() != other.image_.size()) {
        image_ = QImage(other.image_.size(), QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        coverage_.assign(other.coverage_.size(), 0);
        bounds_ = Bounds{};
    }
    ratio_ = other.ratio_;
    image_.setDevicePixelRatio(ratio_);
    bits_ = reinterpret_cast<QRgb*>(image_.bits());
    stride_ = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    width_ = image_.width();
    height_ = image_.height();
    // What this image held outside the other's drawing, then the other's drawing.
    const QRect mine = drawnRect(), theirs = other.drawnRect();
    for (int y = mine.top(); y <= mine.bottom(); ++y)
        std::fill_n(bits_ + y * stride_ + mine.left(), mine.width(), QRgb(0));
    clearCoverage(mine);
    const auto* source = reinterpret_cast<const QRgb*>(other.image_.constBits());
    for (int y = theirs.top(); y <= theirs.bottom(); ++y) {
        std::copy_n(source + y * other.stride_ + theirs.left(), theirs.width(),
                    bits_ + y * stride_ + theirs.left());
        const auto row = static_cast<std::ptrdiff_t>(y) * width_ + theirs.left();
        std::copy_n(other.coverage_.data() + row, theirs.width(), coverage_.data() + row);
    }
    bounds_ = other.bounds_;
    shades_ = other.shades_;
    empty_ = other.empty_;
}

void GraphStrokeLayer::rasterise(QPointF from, QPointF to, double width, QRect clip, Bounds& bounds) {
    const double ax = from.x() * ratio_, ay = from.y() * ratio_;
    const double bx = to.x() * ratio_, by = to.y() * ratio_;
    const double h = std::max(width * ratio_, 0.0) / 2;
    const double dx = bx - ax, dy = by - ay;
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length) || h <= 0 || clip.isEmpty()) return;
    // Pixel centres farther than h + ½ from the line get no coverage.
    const double reach = h + 0.5;
    if (std::max(ax, bx) < clip.left() - reach || std::min(ax, bx) > clip.right() + 1 + reach ||
        std::max(ay, by) < clip.top() - reach || std::min(ay, by) > clip.bottom() + 1 + reach)
        return;
    const double ux = dx / length, uy = dy / length;
    // The area of [d − ½, d + ½] inside [−h, h]: a box filter across the line.
    // (Negative outside the line, which `level` turns into 0.)
    auto cover = [h](double d) { return std::min(d + 0.5, h) - std::max(d - 0.5, -h); };
    // Distance to the segment, round ends included.
    // Beyond an end, the distance to it. Most pixels there lie clearly out of reach (their
    // squared distance past reach² by far more than its rounding), and any distance out of
    // reach gives no coverage: those skip the square root.
    const double outOfReach = reach * reach * (1 + 1e-12);
    auto endDistance = [&](double rx, double ry) {
        const double squared = rx * rx + ry * ry;
        return squared > outOfReach ? reach : std::hypot(rx, ry);
    };
    auto distance = [&](double px, double py) {
        const double rx = px - ax, ry = py - ay;
        const double t = rx * ux + ry * uy;
        if (t < 0) return endDistance(rx, ry);
        if (t > length) return endDistance(px - bx, py - by);
        return std::abs(rx * uy - ry * ux);
    };
    // Walk the major axis; across it, the pixels within reach of the line. Away from the ends
    // the distance is the offset across times the cosine of the line's angle to the axis.
    const bool steep = std::abs(dy) > std::abs(dx);
    const double majorA = steep ? ay : ax, minorA = steep ? ax : ay;
    const double major0 = steep ? std::min(ay, by) : std::min(ax, bx);
    const double major1 = steep ? std::max(ay, by) : std::max(ax, bx);
    const int majorFirst = steep ? clip.top() : clip.left();
    const int majorLast = steep ? clip.bottom() : clip.right();
    const int minorFirst = steep ? clip.left() : clip.top();
    const int minorLast = steep ? clip.right() : clip.bottom();
    const double slope = steep ? dx / dy : dy / dx;
    const double cosine = steep ? std::abs(uy) : std::abs(ux);
    const double across = reach / cosine;
    // Within this margin of an end, a pixel may lie beyond it.
    const double endMargin = reach + across;
    double first = std::max(major0 - reach, static_cast<double>(majorFirst));
    double last = std::min(major1 + reach, static_cast<double>(majorLast));
    // Only the stretch whose band across the line meets the clip across: along ± across
    // within [minorFirst, minorLast + 1), with a pixel to spare on each side.
    if (slope != 0) {
        const double low = majorA + (minorFirst - across - 1 - minorA) / slope;
        const double high = majorA + (minorLast + 1 + across + 1 - minorA) / slope;
        first = std::max(first, std::min(low, high) - 1);
        last = std::min(last, std::max(low, high) + 1);
    } else if (minorA + across < minorFirst - 1 || minorA - across > minorLast + 2) {
        return;
    }
    // Compared as whole rows or columns: the first may begin after the last one's start.
    if (!(first < last + 1)) return;
    const int mFirst = floorToInt(first);
    const int mLast = floorToInt(last);
    if (mFirst > mLast) return;
    const std::ptrdiff_t majorStep = steep ? width_ : 1;
    const std::ptrdiff_t minorStep = steep ? 1 : width_;
    // Away from the ends, every row or column is handled as the same number of pixels from the
    // first within reach, whatever its fraction: pixels past the last within reach get no
    // coverage, and a loop that always runs as often costs no mispredicted exit per column.
    const int window = static_cast<int>(std::ceil(2 * across)) + 1;
    Bounds touched;
    for (int m = mFirst; m <= mLast; ++m) {
        const double centre = m + 0.5;
        const double along = minorA + (centre - majorA) * slope;
        const bool nearEnd = centre < major0 + endMargin || centre > major1 - endMargin;
        const int reachLow = floorToInt(along - across), reachHigh = floorToInt(along + across);
        const int low = std::max(reachLow, minorFirst);
        const int high = std::min(reachHigh, minorLast);
        if (low > high) continue;
        std::uint8_t* cell = coverage_.data() + m * majorStep + low * minorStep;
        if (!nearEnd && low == reachLow && reachHigh < low + window && low + window - 1 <= minorLast) {
            double n = low;
            for (int k = 0; k < window; ++k, n += 1, cell += minorStep)
                *cell = std::max(*cell, level(cover(std::abs(n + 0.5 - along) * cosine)));
        } else {
            for (int n = low; n <= high; ++n, cell += minorStep) {
                double d;
                if (!nearEnd)
                    d = std::abs(n + 0.5 - along) * cosine;
                else
                    d = steep ? distance(n + 0.5, centre) : distance(centre, n + 0.5);
                *cell = std::max(*cell, level(cover(d)));
            }
        }
        if (steep)
            touched.add(low, m, high, m);
        else
            touched.add(m, low, m, high);
    }
    if (touched.right >= touched.left) bounds.add(touched.left, touched.top, touched.right, touched.bottom);
}

void GraphStrokeLayer::rasterise(const std::array<QPointF, 3>& corners, QRect clip, Bounds& bounds) {
    std::array<QPointF, 3> p;
    for (std::size_t i = 0; i < 3; ++i)
        p[i] = corners[i] * ratio_;
    // Orient the edges so that the inside is on their left.
    const double area =
        (p[1].x() - p[0].x()) * (p[2].y() - p[0].y()) - (p[1].y() - p[0].y()) * (p[2].x() - p[0].x());
    if (!(std::abs(area) > 1e-12)) return;
    if (area < 0) std::swap(p[1], p[2]);
    struct Edge {
        double nx, ny, c;
    };
    std::array<Edge, 3> edges;
    for (std::size_t i = 0; i < 3; ++i) {
        const QPointF a = p[i], b = p[(i + 1) % 3];
        const double ex = b.x() - a.x(), ey = b.y() - a.y();
        const double length = std::hypot(ex, ey);
        edges[i] = {-ey / length, ex / length, (ey * a.x() - ex * a.y()) / length};
    }
    const double left = std::min({p[0].x(), p[1].x(), p[2].x()}),
                 right = std::max({p[0].x(), p[1].x(), p[2].x()});
    const double top = std::min({p[0].y(), p[1].y(), p[2].y()}),
                 bottom = std::max({p[0].y(), p[1].y(), p[2].y()});
    if (!std::isfinite(left + right + top + bottom) || right < clip.left() - 1 || left > clip.right() + 2 ||
        bottom < clip.top() - 1 || top > clip.bottom() + 2)
        return;
    const int x0 = std::max(floorToInt(left) - 1, clip.left()),
              x1 = std::min(floorToInt(right) + 1, clip.right());
    const int y0 = std::max(floorToInt(top) - 1, clip.top()),
              y1 = std::min(floorToInt(bottom) + 1, clip.bottom());
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            double inside = 1e9;
            for (const auto& edge : edges)
                inside = std::min(inside, edge.nx * (x + 0.5) + edge.ny * (y + 0.5) + edge.c);
            const double coverage = std::clamp(inside + 0.5, 0.0, 1.0);
            if (coverage <= 0) continue;
            std::uint8_t& cell = coverage_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                           static_cast<std::size_t>(x)];
            cell = std::max(cell, level(coverage));
            bounds.add(x, y, x, y);
        }
    }
}

} // namespace quillet
