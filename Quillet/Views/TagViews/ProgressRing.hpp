// A 15 × 15 progress ring: a faint full circle as the track and over it the share done, drawn
// clockwise from the top in the tint colour. The share is clamped to 0…1 for drawing only; the
// accessible value reads the share as given (1.3 reads 130%). A new share is reached with an
// ease-out animation of 300 ms; the first one is drawn at once.
#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace quillet {

class ProgressRing final : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 15;
    static constexpr qreal lineWidth = 2.5;
    static constexpr int animationMilliseconds = 300;

    ProgressRing(double fraction, QColor tint, QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    // The share drawn at this moment of the animation, clamped.
    double shownFraction() const { return shown_; }
    void setFraction(double fraction);
    QColor tint() const { return tint_; }
    void setTint(QColor tint);

    // The share actually drawn.
    static double clamped(double fraction);
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
    double shown_ = 0;
    bool started_ = false;
    QColor tint_;
    QVariantAnimation animation_;
};

} // namespace quillet
