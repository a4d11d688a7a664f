/*
 * Turns a 270-degree arc by 30 degrees every 80 ms, so one turn takes 12 ticks, about 960 ms. The
 * timer runs only between the show and hide events.
 */
#include "Views/Spinner.hpp"

#include "Views/Color.hpp"

#include <QPainter>

namespace quillet {

Spinner::Spinner(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setAccessibleName("正在加载");
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    timer_.start();
}

void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(2.0, width() / 10.0);
    painter.setPen(QPen(Color::secondary(), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles counter-clockwise in sixteenths of a degree, so the negated start turns
    // the arc clockwise.
    painter.drawArc(QRectF(rect()).adjusted(pen, pen, -pen, -pen), -angle_ * 16, 270 * 16);
}

} // namespace quillet
