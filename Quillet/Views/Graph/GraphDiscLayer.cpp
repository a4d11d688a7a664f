/*
 * Blends antialiased circles straight into the pixels of a premultiplied image and tracks the box
 * they touch. `begin` has to run before the first `disc`, because it sets the pixel pointer,
 * stride, size and ratio that `disc` works with. Each `disc` clips its box to the image, blends,
 * then widens the shared bounds, which the next `begin` passes on as the area to clear.
 */
#include "Views/Graph/GraphDiscLayer.hpp"

#include "Views/Graph/GraphLayerImage.hpp"

#include <algorithm>
#include <cmath>

namespace quillet {
namespace {

// Each channel of a premultiplied pixel times a / 255, rounded.
inline QRgb byteMultiply(QRgb pixel, unsigned a) {
    // Two channels share one word, 16 bits apart, so each product has room. For 255 × 128 = 32640:
    // (32640 + 127 + 128) >> 8 = 128.
    unsigned redBlue = (pixel & 0xff00ff) * a;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    unsigned alphaGreen = ((pixel >> 8) & 0xff00ff) * a;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

} // namespace

void GraphDiscLayer::begin(QSize size, qreal ratio) {
    ratio_ = ratio > 0 ? ratio : 1;
    // `drawnRect()` still describes the previous picture here, so this call must come before the
    // bounds are reset below.
    const GraphLayerPixels pixels = prepareLayerImage(image_, size, ratio_, drawnRect());
    bits_ = pixels.bits;
    stride_ = pixels.stride;
    width_ = pixels.width;
    height_ = pixels.height;
    // Inverted bounds mean empty, and the first disc's min and max replace them.
    left_ = width_, top_ = height_, right_ = -1, bottom_ = -1;
}

QRect GraphDiscLayer::drawnRect() const {
    if (right_ < left_ || bottom_ < top_) return {};
    return QRect(QPoint(left_, top_), QPoint(right_, bottom_));
}

void GraphDiscLayer::disc(QPointF centre, double radius, const QColor& colour) {
    const double cx = centre.x() * ratio_, cy = centre.y() * ratio_;
    const double r = radius * ratio_;
    // Written as a negation so that a NaN radius is rejected too.
    if (!(r > 0) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) return;
    // Pixel centres up to r + ½ from the centre get some coverage.
    const double reach = r + 0.5;
    // Clamped while still double, as casting a far off-canvas value to int would be undefined.
    const double x0 = std::max(std::floor(cx - reach), 0.0),
                 x1 = std::min(std::ceil(cx + reach), width_ - 1.0);
    const double y0 = std::max(std::floor(cy - reach), 0.0),
                 y1 = std::min(std::ceil(cy + reach), height_ - 1.0);
    if (x0 > x1 || y0 > y1) return;
    const int left = static_cast<int>(x0), right = static_cast<int>(x1);
    const int top = static_cast<int>(y0), bottom = static_cast<int>(y1);
    const QRgb source = colour.rgba64().premultiplied().toArgb32();
    // Comparing squares spares the root except on the rim. With r = 3, a pixel at distance 3.25
    // has coverage 3.5 − 3.25 = 0.25, so its multiplier is 64.
    const double inner = r > 0.5 ? (r - 0.5) * (r - 0.5) : -1; // fully covered within this
    const double outer = reach * reach;
    for (int y = top; y <= bottom; ++y) {
        const double ry = y + 0.5 - cy;
        QRgb* pixel = bits_ + y * stride_ + left;
        for (int x = left; x <= right; ++x, ++pixel) {
            const double rx = x + 0.5 - cx;
            const double squared = rx * rx + ry * ry;
            if (squared >= outer) continue;
            QRgb shade = source;
            if (squared > inner) {
                const double coverage = std::min(reach - std::sqrt(squared), 1.0);
                shade = byteMultiply(source, static_cast<unsigned>(coverage * 255 + 0.5));
            }
            *pixel = shade + byteMultiply(*pixel, 255 - qAlpha(shade));
        }
    }
    left_ = std::min(left_, left);
    right_ = std::max(right_, right);
    top_ = std::min(top_, top);
    bottom_ = std::max(bottom_, bottom);
}

} // namespace quillet
