/*
 * Draws a live recording as one compact row and lets the user end it. The constructor builds the
 * widgets once and connects three of the recorder's signals to the same refresh, which reads
 * phase, elapsed time and levels afresh. No recording state is kept here, so there is nothing to
 * bring back in step with the recorder. The library is held by reference and has to outlive the
 * pill.
 */
#include "Views/Recording/RecordingPill.hpp"

#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "Recording/RecordingLibrary.hpp"
#include "Views/Recording/RecordingDot.hpp"
#include "Views/Recording/RecordingStyle.hpp"
#include "Views/Recording/Waveform.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace quillet {

RecordingPill::RecordingPill(RecordingLibrary& library, QWidget* parent)
    : QWidget(parent), library_(library) {
    setObjectName("recordingPill");
    setToolTip("点一下展开");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 10, 0);
    row->setSpacing(8);
    dot_ = new RecordingDot(this);
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName("pillElapsedLabel");
    elapsed_->setFont(RecordingStyle::monospacedDigits(font(), 13));
    waveform_ = new Waveform(16, int(shownLevels), this);
    stop_ = new QToolButton(this);
    stop_->setObjectName("pillStopButton");
    stop_->setFixedSize(24, 24);
    stop_->setIcon(Symbol::icon("stop.fill", Qt::white));
    stop_->setIconSize(QSize(10, 10));
    stop_->setToolTip("结束录音");
    stop_->setAccessibleName("结束录音");
    stop_->setFocusPolicy(Qt::NoFocus);
    // The radius of 12 is half the button's 24 pixels, which makes it a circle; a new size needs a
    // new radius.
    stop_->setStyleSheet("QToolButton { background: #ff3b30; border: none; border-radius: 12px; }"
                         "QToolButton:pressed { background: #d62f26; }");
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(elapsed_, 0, Qt::AlignVCenter);
    row->addWidget(waveform_, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(stop_, 0, Qt::AlignVCenter);

    connect(stop_, &QToolButton::clicked, this, [this] { (void)library_.stopRecording(); });
    Recorder& recorder = library_.recorder();
    for (auto signal : {&Recorder::phaseChanged, &Recorder::elapsedChanged, &Recorder::levelsChanged})
        connect(&recorder, signal, this, &RecordingPill::refresh);
    // Fills the row at once, since the connected signals may not come until something changes.
    refresh();
}

std::vector<float> RecordingPill::lastLevels(const std::vector<float>& levels) {
    // The sizes are compared before the unsigned subtraction: 20 levels start at index 6, while 5
    // levels start at 0 instead of wrapping round.
    const std::size_t first = levels.size() > shownLevels ? levels.size() - shownLevels : 0;
    return std::vector<float>(levels.begin() + std::ptrdiff_t(first), levels.end());
}

void RecordingPill::refresh() {
    const Recorder& recorder = library_.recorder();
    dot_->setPaused(recorder.phase().kind == Recorder::Phase::Kind::paused);
    elapsed_->setText(QString::fromStdString(RecordingTime::format(recorder.elapsed())));
    waveform_->setLevels(lastLevels(recorder.levels()));
}

} // namespace quillet
