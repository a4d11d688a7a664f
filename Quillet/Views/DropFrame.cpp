/*
 * Draws a two-pixel outline for a drop target; nothing here sizes, shows or raises it, so its
 * owner has to.
 */
#include "Views/DropFrame.hpp"

#include "Views/Color.hpp"

#include <QPainter>
#include <QPainterPath>

namespace quillet {

DropFrame::DropFrame(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // An explicit hide also keeps the frame hidden when its parent is shown later.
    hide();
}

void DropFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Color::brand(), 2));
    painter.setBrush(Qt::NoBrush);
    // Stroked inside the inset rectangle: its outer edge lies 4 points in.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 8, 8);
    painter.drawPath(path);
}

} // namespace quillet
