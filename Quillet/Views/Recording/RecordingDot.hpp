// The recording dot: a red circle 9 points across that pulses (full, then 35 % opacity, 0.7 s
// each way) while recording, and a steady grey one while paused.
#pragma once

#include <QColor>
#include <QSequentialAnimationGroup>
#include <QWidget>

namespace quillet {

class RecordingDot final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

public:
    static constexpr int diameter = 9;

    explicit RecordingDot(QWidget* parent = nullptr);

    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    bool isPulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
    QColor colour() const;
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updatePulse();

    bool paused_ = false;
    double opacity_ = 1.0;
    QSequentialAnimationGroup pulse_;
};

} // namespace quillet
