/*
 * Base for the cards over the reader: it supplies the row that subclasses fill, paints a rounded
 * background with a shadow, and computes where a card belongs. `placement` only returns a
 * rectangle; the caller applies it.
 */
#include "Views/ReaderView/FloatingCard.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quillet {

FloatingCard::FloatingCard(int maximumWidth, int horizontal, int vertical, int spacing, QWidget* parent)
    : QFrame(parent) {
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(horizontal, vertical, horizontal, vertical);
    // A negative spacing keeps the style's default.
    if (spacing >= 0) row_->setSpacing(spacing);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * shadowOpacity)));
    shadow->setBlurRadius(shadowBlur);
    shadow->setOffset(0, shadowOffset);
    setGraphicsEffect(shadow);
}

// Centres the card: with a maximum of 600, a width of 1000 gives x = 200, while a width of 300
// gives a card of 300 at x = 0. Wrapped text makes the height depend on the final card width, so
// that is computed first.
QRect FloatingCard::placement(int width, int top) const {
    const int cardWidth = std::max(0, std::min(width, maximumWidth()));
    const int height = hasHeightForWidth() ? heightForWidth(cardWidth) : sizeHint().height();
    return QRect((width - cardWidth) / 2, top, cardWidth, std::max(height, minimumSizeHint().height()));
}

void FloatingCard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the one-pixel outline inside the widget and sharp.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QColor fill = palette().color(QPalette::Window);
    painter.fillPath(path, fill);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.08);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(path);
    QFrame::paintEvent(event);
}

} // namespace quillet
