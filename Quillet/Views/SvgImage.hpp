// Draws the bundled SVG pictures (the logo, the illustrations) at the size and pixel ratio of
// the screen that shows them.
#pragma once

#include <QPixmap>
#include <QString>

namespace quillet {

class SvgImage {
public:
    // Fitted into `size`, keeping the picture's proportions; an empty pixmap when it cannot be read.
    static QPixmap pixmap(const QString& resource, QSize size, qreal devicePixelRatio);
};

} // namespace quillet
