#include "Views/Graph/GraphStrokeLayer.hpp"

#include <algorithm>
#include <cmath>

namespace quillet {

void GraphStrokeLayer::begin(QSize size, qreal ratio, const QColor& colour) {
    ratio_ = ratio > 0 ? ratio : 1;
    const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio_)),
                       static_cast<int>(std::ceil(size.height() * ratio_)));
    if (image_.size() != pixels) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio_);
    image_.fill(Qt::transparent);
    bits_ = reinterpret_cast<QRgb*>(image_.bits());
    stride_ = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    width_ = image_.width();
    height_ = image_.height();
    const QRgb base = colour.rgba();
    for (int a = 0; a < 256; ++a)
        shades_[static_cast<std::size_t>(a)] =
            qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), a * qAlpha(base) / 255));
    empty_ = true;
}

inline void GraphStrokeLayer::plot(int x, int y, double coverage) {
    if (coverage <= 0 || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const int alpha = std::min(255, static_cast<int>(coverage * 255 + 0.5));
    QRgb* pixel = bits_ + y * stride_ + x;
    const QRgb shade = shades_[static_cast<std::size_t>(alpha)];
    if (qAlpha(shade) > qAlpha(*pixel)) *pixel = shade;
}

void GraphStrokeLayer::line(QPointF from, QPointF to, double width) {
    const double ax = from.x() * ratio_, ay = from.y() * ratio_;
    const double bx = to.x() * ratio_, by = to.y() * ratio_;
    const double h = std::max(width * ratio_, 0.0) / 2;
    const double dx = bx - ax, dy = by - ay;
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length) || h <= 0) return;
    // Pixel centres farther than h + ½ from the line get no coverage.
    const double reach = h + 0.5;
    if (std::max(ax, bx) < -reach || std::min(ax, bx) > width_ + reach || std::max(ay, by) < -reach ||
        std::min(ay, by) > height_ + reach)
        return;
    empty_ = false;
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
    const bool steep = std::abs(dy) > std::abs(dx);
    // Walk the major axis; across it, the pixels within reach of the line. Away from the ends
    // the distance is the offset across times the cosine of the line's angle to the axis.
    const double major0 = steep ? std::min(ay, by) : std::min(ax, bx);
    const double major1 = steep ? std::max(ay, by) : std::max(ax, bx);
    const int limit = steep ? height_ : width_;
    const int first = static_cast<int>(std::floor(std::max(major0 - reach, 0.0)));
    const int last = static_cast<int>(std::floor(std::min(major1 + reach, limit - 1.0)));
    const double slope = steep ? dx / dy : dy / dx;
    const double cosine = steep ? std::abs(uy) : std::abs(ux);
    const double across = reach / cosine;
    // Within this margin of an end, a pixel may lie beyond it.
    const double endMargin = reach + across;
    for (int m = first; m <= last; ++m) {
        const double centre = m + 0.5;
        const double along = steep ? ax + (centre - ay) * slope : ay + (centre - ax) * slope;
        const bool nearEnd = centre < major0 + endMargin || centre > major1 - endMargin;
        const int low = static_cast<int>(std::floor(along - across));
        const int high = static_cast<int>(std::floor(along + across));
        for (int n = low; n <= high; ++n) {
            double d;
            if (!nearEnd)
                d = std::abs(n + 0.5 - along) * cosine;
            else
                d = steep ? distance(n + 0.5, centre) : distance(centre, n + 0.5);
            if (steep)
                plot(n, m, cover(d));
            else
                plot(m, n, cover(d));
        }
    }
}

void GraphStrokeLayer::triangle(const std::array<QPointF, 3>& corners) {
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
    if (right < -1 || left > width_ + 1 || bottom < -1 || top > height_ + 1) return;
    empty_ = false;
    for (int y = static_cast<int>(std::floor(top)) - 1; y <= static_cast<int>(std::floor(bottom)) + 1; ++y) {
        for (int x = static_cast<int>(std::floor(left)) - 1; x <= static_cast<int>(std::floor(right)) + 1;
             ++x) {
            double inside = 1e9;
            for (const auto& edge : edges)
                inside = std::min(inside, edge.nx * (x + 0.5) + edge.ny * (y + 0.5) + edge.c);
            plot(x, y, std::clamp(inside + 0.5, 0.0, 1.0));
        }
    }
}

} // namespace quillet
