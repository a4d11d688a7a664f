/*
 * Draws level bars that glide from one set of heights to the next. Three lists carry this: target_
 * holds the levels last set, from_ the heights where the glide began, and shown_ the blend that
 * painting uses. setLevels fills them and restarts the animation, whose every step rewrites shown_
 * and asks for a repaint.
 */
#include "Views/Recording/Waveform.hpp"

#include "Views/Color.hpp"

#include <QPainter>
#include <algorithm>

namespace quillet {

Waveform::Waveform(int height, int accentCount, QWidget* parent)
    : QWidget(parent), height_(height), accentCount_(accentCount) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());
    glide_.setDuration(100);
    glide_.setStartValue(0.0);
    glide_.setEndValue(1.0);
    connect(&glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        for (std::size_t i = 0; i < target_.size(); ++i) {
            const float from = i < from_.size() ? from_[i] : 0.0f;
            // From 0.2 to 0.8, the halfway step shows 0.5.
            shown_[i] = float(from + (target_[i] - from) * t);
        }
        update();
    });
}

void Waveform::setLevels(const std::vector<float>& levels) {
    if (levels == target_) return;
    const bool countChanged = levels.size() != target_.size();
    // Starting from what is on screen keeps a glide that is interrupted midway from jumping.
    from_ = shown_;
    from_.resize(levels.size(), 0.0f);
    target_ = levels;
    // The animation writes shown_ by target_'s indices, so both need the same length.
    shown_.resize(levels.size(), 0.0f);
    if (countChanged) updateGeometry();
    // start() does nothing on a running animation, hence the stop.
    glide_.stop();
    glide_.start();
}

std::vector<Waveform::Bar> Waveform::bars(const std::vector<float>& levels, double height, int accentCount) {
    std::vector<Bar> result;
    result.reserve(levels.size());
    const auto count = static_cast<std::ptrdiff_t>(levels.size());
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const double level = std::clamp(double(levels[std::size_t(i)]), 0.0, 1.0);
        const double barHeight = std::max(height * level, minimumBar);
        const double x = double(i) * (barWidth + barSpacing);
        // At height 40, level 0.5 gives a bar 20 high with its top at 10.
        result.push_back(
            {QRectF(x, (height - barHeight) / 2, barWidth, barHeight), i >= count - accentCount});
    }
    return result;
}

double Waveform::width(std::size_t count) {
    // Three bars take 9 + 4 = 13; zero is handled apart because count - 1 would wrap around.
    return count == 0 ? 0 : double(count) * barWidth + double(count - 1) * barSpacing;
}

QColor Waveform::accentColour() {
    QColor red(0xff, 0x3b, 0x30);
    red.setAlphaF(0.85f);
    return red;
}

QColor Waveform::quietColour() {
    QColor grey = Color::secondary();
    grey.setAlphaF(0.45f);
    return grey;
}

QSize Waveform::sizeHint() const {
    return QSize(int(width(target_.size()) + 0.5), height_);
}

void Waveform::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Bar& bar : bars(shown_, height_, accentCount_)) {
        painter.setBrush(bar.accent ? accentColour() : quietColour());
        painter.drawRoundedRect(bar.rect, barWidth / 2, barWidth / 2);
    }
}

} // namespace quillet
