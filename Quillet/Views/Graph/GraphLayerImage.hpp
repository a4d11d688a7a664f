// The picture a graph layer draws into by hand: premultiplied pixels at the screen's ratio,
// kept from frame to frame, where only what the previous frame drew needs clearing.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <algorithm>
#include <cmath>

namespace quillet {

struct GraphLayerPixels {
    QRgb* bits = nullptr;
    qsizetype stride = 0; // pixels per row
    int width = 0, height = 0;
};

// Gives `image` the pixel size of `size` at `ratio` (a new, clear image only when that size
// changed) and clears `previouslyDrawn` in it.
inline GraphLayerPixels prepareLayerImage(QImage& image, QSize size, qreal ratio, QRect previouslyDrawn) {
    const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                       static_cast<int>(std::ceil(size.height() * ratio)));
    if (image.size() != pixels) {
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    image.setDevicePixelRatio(ratio);
    GraphLayerPixels layer{reinterpret_cast<QRgb*>(image.bits()),
                           image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb)), image.width(),
                           image.height()};
    const QRect stale = previouslyDrawn & image.rect();
    for (int y = stale.top(); y <= stale.bottom(); ++y)
        std::fill_n(layer.bits + y * layer.stride + stale.left(), stale.width(), QRgb(0));
    return layer;
}

} // namespace quillet
