// The level meter: one capsule bar per level, oldest first, 3 points wide and 2 apart, as high
// as the level times the meter's height but never below 3 points, so silence still shows a
// stub. The newest `accentCount` bars are red, the older ones a faint grey. A change of levels
// glides over 0.1 s; the bars keep their positions, so a new level only changes heights.
#pragma once

#include <QColor>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>
#include <vector>

namespace quillet {

class Waveform final : public QWidget {
    Q_OBJECT

public:
    static constexpr double barWidth = 3;
    static constexpr double barSpacing = 2;
    static constexpr double minimumBar = 3;

    struct Bar {
        QRectF rect;
        bool accent = false;
    };

    Waveform(int height, int accentCount, QWidget* parent = nullptr);

    void setLevels(const std::vector<float>& levels);
    const std::vector<float>& levels() const { return target_; }
    int accentCount() const { return accentCount_; }

    // The bars for `levels` in a meter of `height`, centred vertically.
    static std::vector<Bar> bars(const std::vector<float>& levels, double height, int accentCount);
    // 3 points per bar and 2 between bars.
    static double width(std::size_t count);
    static QColor accentColour();
    static QColor quietColour();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int height_;
    int accentCount_;
    std::vector<float> shown_;
    std::vector<float> from_;
    std::vector<float> target_;
    QVariantAnimation glide_;
};

} // namespace quillet
