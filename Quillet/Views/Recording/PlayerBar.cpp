/*
 * Builds a row with a play button, the elapsed time, a seek slider and the total time, and keeps
 * it in step with one RecordingDocument. User input goes only to the document, through
 * togglePlayback() and seek(); the document's change signals then bring the new state back through
 * showPlayback() and showDuration(). The bar holds the document by QPointer, so a click or refresh
 * after the document is destroyed does nothing.
 */
#include "Views/Recording/PlayerBar.hpp"

#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "Views/Color.hpp"
#include "Views/Recording/RecordingStyle.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <cmath>

namespace quillet {
namespace {

constexpr int playSide = 30;

QLabel* timeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(RecordingStyle::timeLabel(parent->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Color::secondary());
    label->setPalette(palette);
    return label;
}

QString time(double seconds) {
    return QString::fromStdString(RecordingTime::format(seconds));
}

} // namespace

// NaN and infinity give 0.1, as do zero and negative durations. With sliderScale 1000 the smallest
// range is therefore 0 to 100.
double PlayerBar::sliderEnd(double duration) {
    return std::isfinite(duration) ? std::max(0.1, duration) : 0.1;
}

PlayerBar::PlayerBar(RecordingDocument& document, QWidget* parent) : QWidget(parent), document_(&document) {
    setObjectName("playerBar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    play_ = new QPushButton(this);
    play_->setObjectName("playButton");
    play_->setFixedSize(playSide, playSide);
    play_->setIconSize(QSize(14, 14));
    // Inside a dialog, a push button with auto-default on could be pressed by the Enter key.
    play_->setAutoDefault(false);
    play_->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: %1px; background: %2; }"
                                        "QPushButton:pressed { background: %3; }")
                             .arg(playSide / 2)
                             .arg(Color::brand().name(), Color::brand().darker(120).name()));
    connect(play_, &QPushButton::clicked, this, [this] {
        if (document_) document_->togglePlayback();
    });
    row->addWidget(play_);

    position_ = timeLabel(this);
    position_->setObjectName("playerPosition");
    row->addWidget(position_);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("playerSlider");
    slider_->setAccessibleName(QStringLiteral("播放位置"));
    // The slider's unit is 1/1000 s, so an arrow key moves 5000 units (5 s) and a page step 15000
    // (15 s).
    slider_->setSingleStep(static_cast<int>(5 * sliderScale));
    slider_->setPageStep(static_cast<int>(15 * sliderScale));
    // Every move the user makes (drag, click, keys) seeks; the position the document then
    // reports flows back into the slider, as any other change of the position does.
    connect(slider_, &QSlider::actionTriggered, this, [this](int) {
        if (!document_) return;
        // When actionTriggered fires, sliderPosition() already holds the new position while
        // value() still holds the old one, so reading value() here would seek to where the knob
        // was.
        document_->seek(slider_->sliderPosition() / sliderScale,
                        document_->isPlaying() ? RecordingDocument::Playback::play
                                               : RecordingDocument::Playback::keepState);
    });
    row->addWidget(slider_, 1);

    total_ = timeLabel(this);
    total_->setObjectName("playerTotal");
    row->addWidget(total_);

    connect(&document, &RecordingDocument::isPlayingChanged, this, &PlayerBar::showPlayback);
    connect(&document, &RecordingDocument::currentTimeChanged, this, &PlayerBar::showPlayback);
    connect(&document, &RecordingDocument::recordingChanged, this, &PlayerBar::showDuration);
    // The range has to be set before the position: a new slider spans 0 to 99, and a larger value
    // would be clamped to that.
    showDuration();
    showPlayback();
}

void PlayerBar::showDuration() {
    if (!document_) return;
    const double duration = document_->recording().duration;
    // A duration of 12.3456 s gives an upper end of 12346. The label below shows the duration as
    // stored, without the 0.1 minimum.
    slider_->setRange(0, static_cast<int>(std::lround(sliderEnd(duration) * sliderScale)));
    total_->setText(time(duration));
    // A shorter range may have clamped the slider's value, so the position is written again.
    showPlayback();
}

// Setting the slider's value here does not emit actionTriggered, so a position reported by the
// document never comes back to it as a seek.
void PlayerBar::showPlayback() {
    if (!document_) return;
    const bool playing = document_->isPlaying();
    const QString action = playing ? QStringLiteral("暂停") : QStringLiteral("播放");
    play_->setIcon(Symbol::icon(playing ? "pause.fill" : "play.fill", Qt::white));
    play_->setToolTip(action);
    play_->setAccessibleName(action);
    position_->setText(time(document_->currentTime()));
    // A drag in progress owns the knob; the position catches up when it is let go.
    if (!slider_->isSliderDown())
        slider_->setValue(static_cast<int>(std::lround(document_->currentTime() * sliderScale)));
}

} // namespace quillet
