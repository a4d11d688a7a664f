/*
 * Gives a tag's mark a widget of fixed size that repaints and is measured again when the mark
 * changes. Size and drawing both come from the mark and use the widget's font, so they agree.
 */
#include "Views/TagViews/TagDotLabel.hpp"

#include "Views/Color.hpp"

#include <QPainter>
#include <cmath>

namespace quillet {

TagDotLabel::TagDotLabel(TagDot dot, QWidget* parent) : QWidget(parent), dot_(std::move(dot)) {
    setAccessibleName({});
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagDotLabel::setDot(TagDot dot) {
    dot_ = std::move(dot);
    updateGeometry();
    update();
}

// Rounded up so that a fractional emoji width is not cut off: 12.3 becomes 13.
QSize TagDotLabel::sizeHint() const {
    const QSizeF size = dot_.sizeHint(font());
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void TagDotLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    dot_.paint(&painter, QRectF(rect()), font(), Color::secondary());
}

} // namespace quillet
