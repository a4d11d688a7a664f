/*
 * Renders an SVG resource into a transparent pixmap with as many real pixels as the screen needs.
 */
#include "Views/SvgImage.hpp"

#include <QPainter>
#include <QSvgRenderer>

// The pictures live in a static library's resources, which must be registered by hand.
static void registerPictures() {
    Q_INIT_RESOURCE(Resources);
}

namespace quillet {

QPixmap SvgImage::pixmap(const QString& resource, QSize size, qreal devicePixelRatio) {
    // The static's initializer runs on the first call only, before the renderer looks the resource
    // up.
    static const bool registered = (registerPictures(), true);
    (void)registered;
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) return {};
    QSize fitted = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
    // A 40x20 picture fitted into 100x100 becomes 100x50; at ratio 2 the pixmap holds 200x100
    // pixels.
    QPixmap image(fitted * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(fitted)));
    return image;
}

} // namespace quillet
