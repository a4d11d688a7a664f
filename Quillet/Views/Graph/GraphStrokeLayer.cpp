#include "Views/Graph/GraphStrokeLayer.hpp"

#include "Views/Graph/GraphLayerImage.hpp"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillet {

namespace {

// floor() for values well inside the int range, without the library call.
inline int floorToInt(double value) {
    const int truncated = static_cast<int>(value);
    return truncated - (value < truncated ? 1 : 0);
}

} // namespace

void GraphStrokeLayer::begin(QSize size, qreal ratio, const QColor& colour) {
    ratio_ = ratio > 0 ? ratio : 1;
    const GraphLayerPixels pixels = prepareLayerImage(image_, size, ratio_, drawnRect());
    bits_ = pixels.bits;
    stride_ = pixels.stride;
    width_ = pixels.width;
    height_ = pixels.height;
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
    rasterise(from, to, width, image_.rect(), bounds_);
    if (bounds_.right >= bounds_.left) empty_ = false;
}

void GraphStrokeLayer::triangle(const std::array<QPointF, 3>& corners) {
    rasterise(corners, image_.rect(), bounds_);
    if (bounds_.right >= bounds_.left) empty_ = false;
}

void GraphStrokeLayer::draw(const std::vector<Segment>& lines, double width,
                            const std::vector<std::array<QPointF, 3>>& triangles, QRect clip) {
    clip &= image_.rect();
    if (clip.isEmpty() || (lines.empty() && triangles.empty())) return;
    // Bands of rows never share a pixel, and the larger coverage wins whatever the order, so
    // the bands may be drawn at once on several threads with the same result as one pass.
    const int wanted = lines.size() + triangles.size() >= 2000 ? std::min(QThread::idealThreadCount(), 4) : 1;
    const int count = std::clamp(clip.height() / 32, 1, std::max(wanted, 1));
    std::vector<Band> bands(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int top = clip.top() + clip.height() * i / count;
        const int bottom = clip.top() + clip.height() * (i + 1) / count - 1;
        bands[static_cast<std::size_t>(i)].clip =
            QRect(QPoint(clip.left(), top), QPoint(clip.right(), bottom));
    }
    auto run = [&](Band& band) {
        const QRectF area(QPointF(band.clip.left() - 2, band.clip.top() - 2),
                          QPointF(band.clip.right() + 3, band.clip.bottom() + 3));
        for (const auto& segment : lines) {
            // Lines whose box misses the band's rows cannot touch them.
            const double top = std::min(segment.from.y(), segment.to.y()) * ratio_;
            const double bottom = std::max(segment.from.y(), segment.to.y()) * ratio_;
            const double reach = width * ratio_ / 2 + 1;
            if (bottom + reach < area.top() || top - reach > area.bottom()) continue;
            rasterise(segment.from, segment.to, width, band.clip, band.bounds);
        }
        for (const auto& corners : triangles)
            rasterise(corners, band.clip, band.bounds);
    };
    if (count == 1)
        run(bands.front());
    else
        QtConcurrent::blockingMap(bands, run);
    for (const auto& band : bands) {
        bounds_.left = std::min(bounds_.left, band.bounds.left);
        bounds_.top = std::min(bounds_.top, band.bounds.top);
        bounds_.right = std::max(bounds_.right, band.bounds.right);
        bounds_.bottom = std::max(bounds_.bottom, band.bounds.bottom);
    }
    if (bounds_.right >= bounds_.left) empty_ = false;
}

void GraphStrokeLayer::clear(QRect area) {
    area &= image_.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(bits_ + y * stride_ + area.left(), area.width(), QRgb(0));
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
            continue;
        }
        const QRgb* source = bits_ + from * stride_;
        std::memmove(row + std::max(dx, 0), source + std::max(-dx, 0),
                     static_cast<std::size_t>(span) * sizeof(QRgb));
        if (dx > 0)
            std::fill_n(row, dx, QRgb(0));
        else if (dx < 0)
            std::fill_n(row + span, -dx, QRgb(0));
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
    const auto* source = reinterpret_cast<const QRgb*>(other.image_.constBits());
    for (int y = theirs.top(); y <= theirs.bottom(); ++y)
        std::copy_n(source + y * other.stride_ + theirs.left(), theirs.width(),
                    bits_ + y * stride_ + theirs.left());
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
    auto cover = [h](double d) { return std::max(0.0, std::min(d + 0.5, h) - std::max(d - 0.5, -h)); };
    // Distance to the segment, round ends included.
    auto distance = [&](double px, double py) {
        const double rx = px - ax, ry = py - ay;
        const double t = rx * ux + ry * uy;
        if (t < 0) return std::hypot(rx, ry);
        if (t > length) return std::hypot(px - bx, py - by);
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
    const qsizetype majorStep = steep ? stride_ : 1;
    const qsizetype minorStep = steep ? 1 : stride_;
    for (int m = mFirst; m <= mLast; ++m) {
        const double centre = m + 0.5;
        const double along = minorA + (centre - majorA) * slope;
        const bool nearEnd = centre < major0 + endMargin || centre > major1 - endMargin;
        const int low = std::max(floorToInt(along - across), minorFirst);
        const int high = std::min(floorToInt(along + across), minorLast);
        if (low > high) continue;
        QRgb* pixel = bits_ + m * majorStep + low * minorStep;
        for (int n = low; n <= high; ++n, pixel += minorStep) {
            double d;
            if (!nearEnd)
                d = std::abs(n + 0.5 - along) * cosine;
            else
                d = steep ? distance(n + 0.5, centre) : distance(centre, n + 0.5);
            const double coverage = cover(d);
            if (coverage <= 0) continue;
            const QRgb shade =
                shades_[static_cast<std::size_t>(std::min(255, static_cast<int>(coverage * 255 + 0.5)))];
            if (qAlpha(shade) > qAlpha(*pixel)) *pixel = shade;
        }
        if (steep)
            bounds.add(low, m, high, m);
        else
            bounds.add(m, low, m, high);
    }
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
            QRgb* pixel = bits_ + y * stride_ + x;
            const QRgb shade =
                shades_[static_cast<std::size_t>(std::min(255, static_cast<int>(coverage * 255 + 0.5)))];
            if (qAlpha(shade) > qAlpha(*pixel)) *pixel = shade;
            bounds.add(x, y, x, y);
        }
    }
}

} // namespace quillet
