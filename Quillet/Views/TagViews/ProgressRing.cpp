/*
 * Draws a faint full circle and over it an arc for the current share. setFraction keeps the raw
 * value for comparison and for the spoken text, while the animation moves the separate clamped
 * value that paintEvent reads. The first value appears at once; later changes ease towards their
 * target.
 */
#include "Views/TagViews/ProgressRing.hpp"

#include "Views/TagViews/AIProgressText.hpp"

#include <QPainter>
#include <QPainterPath>

namespace quillet {

ProgressRing::ProgressRing(double fraction, QColor tint, QWidget* parent)
    : QWidget(parent), fraction_(fraction), tint_(std::move(tint)) {
    setFixedSize(side, side);
    setAccessibleName("进度");
    animation_.setDuration(animationMilliseconds);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    // fraction_ already equals the argument here; the unset started_ is what lets this first call
    // through.
    setFraction(fraction);
}

double ProgressRing::clamped(double fraction) {
    if (!(fraction > 0)) return 0; // NaN draws nothing as well
    return fraction > 1 ? 1 : fraction;
}

void ProgressRing::setFraction(double fraction) {
    const bool changed = !started_ || fraction != fraction_;
    fraction_ = fraction;
    // Uses the unclamped value: 1.2 is described as 120% while the ring is simply full.
    setAccessibleDescription(percentString(fraction));
    if (!changed) return;
    const double target = clamped(fraction);
    animation_.stop();
    // Going from 1.2 to 1.5 clamps to 1 both times, so there is nothing to animate.
    if (!started_ || target == shown_) {
        started_ = true;
        shown_ = target;
        update();
        return;
    }
    // Starts from the value on screen, so a change in the middle of an animation does not jump.
    animation_.setStartValue(shown_);
    animation_.setEndValue(target);
    animation_.start();
}

void ProgressRing::setTint(QColor tint) {
    tint_ = std::move(tint);
    update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the circle, so half its width must fit inside the widget.
    const qreal inset = lineWidth / 2;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.18);
    QPen pen(track, lineWidth, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(pen);
    painter.drawEllipse(circle);
    const double share = shown_;
    // A round cap could leave a dot even for an empty arc.
    if (share <= 0) return;
    pen.setColor(tint_);
    // A share of 0.25 spans -1440 sixteenths, 90 degrees clockwise from the top, and the caps
    // extend slightly past both ends.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
    painter.drawArc(circle, 90 * 16, -int(share * 360 * 16));
}

} // namespace quillet
