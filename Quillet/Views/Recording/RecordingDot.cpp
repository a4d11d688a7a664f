/*
 * Draws a dot whose opacity is driven by a looping pair of animations. setPaused and the show and
 * hide events go through updatePulse, which runs the loop only while the dot is visible and not
 * paused; setOpacity repaints at each step.
 */
#include "Views/Recording/RecordingDot.hpp"

#include "Views/Color.hpp"

#include <QPainter>
#include <QPropertyAnimation>

namespace quillet {

RecordingDot::RecordingDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    for (auto [from, to] : {std::pair{1.0, 0.35}, std::pair{0.35, 1.0}}) {
        // The animation finds its target by the property name "opacity", so the two must match.
        // The steps meet at 0.35 and at 1.0, so the 1.4 s loop has no jump.
        auto* step = new QPropertyAnimation(this, "opacity", &pulse_);
        step->setStartValue(from);
        step->setEndValue(to);
        step->setDuration(700);
        step->setEasingCurve(QEasingCurve::InOutQuad);
        pulse_.addAnimation(step);
    }
    pulse_.setLoopCount(-1);
}

void RecordingDot::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    updatePulse();
    update();
}

QColor RecordingDot::colour() const {
    return paused_ ? Color::secondary() : QColor(0xff, 0x3b, 0x30);
}

void RecordingDot::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void RecordingDot::updatePulse() {
    if (paused_ || !isVisible()) {
        pulse_.stop();
        // Stopping leaves the last animated value, say 0.6, so full opacity is put back for the
        // steady dot.
        opacity_ = 1.0;
    } else if (pulse_.state() != QAbstractAnimation::Running) {
        pulse_.start();
    }
}

void RecordingDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updatePulse();
}

void RecordingDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updatePulse();
}

void RecordingDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(opacity_);
    painter.setBrush(colour());
    painter.drawEllipse(QRectF(rect()));
}

} // namespace quillet
