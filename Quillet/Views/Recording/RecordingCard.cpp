/*
 * Builds the recording controls and keeps them in step with the recorder. Clicks go out to the
 * recorder, the library or the panel controller without touching the labels; the recorder's
 * signals come back to the refresh methods, which read its current state and rewrite the text.
 * Since signals report only later changes, the constructor runs each refresh once at its end,
 * after all the widgets exist. title_ holds the full title, while the label may show a shortened
 * one.
 */
#include "Views/Recording/RecordingCard.hpp"

#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "Recording/RecordingLibrary.hpp"
#include "Views/Recording/LiveTranscript.hpp"
#include "Views/Recording/RecorderPanelController.hpp"
#include "Views/Recording/RecordingDot.hpp"
#include "Views/Recording/RecordingStyle.hpp"
#include "Views/Recording/Waveform.hpp"
#include "Views/Symbol.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet {

RecordingCard::RecordingCard(RecorderPanelController& controller, QWidget* parent)
    : QWidget(parent), library_(controller.library()) {
    setObjectName("recordingCard");
    Recorder& recorder = library_.recorder();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    dot_ = new RecordingDot(this);
    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName("recordingTitle");
    titleLabel_->setFont(RecordingStyle::headline(font()));
    // Titles come from the recording, so any markup in them is shown as typed instead of being
    // rendered.
    titleLabel_->setTextFormat(Qt::PlainText);
    // Ignoring the text's width keeps a long title from widening the card; the label takes what
    // the row leaves and refreshTitle() shortens the text to fit.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    collapse_ = new QToolButton(this);
    collapse_->setObjectName("collapseButton");
    collapse_->setAutoRaise(true);
    collapse_->setIcon(Symbol::icon("chevron.up"));
    collapse_->setToolTip("收起成小胶囊");
    collapse_->setAccessibleName("收起");
    // Clicking the button leaves the keyboard focus where it was; the three buttons at the bottom
    // do the same.
    collapse_->setFocusPolicy(Qt::NoFocus);
    header->addWidget(dot_, 0, Qt::AlignVCenter);
    header->addWidget(titleLabel_, 1);
    header->addSpacing(8);
    header->addWidget(collapse_);
    column->addLayout(header);

    column->addSpacing(2);
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName("elapsedLabel");
    elapsed_->setFont(RecordingStyle::monospacedDigits(font(), 30));
    column->addWidget(elapsed_);

    column->addSpacing(4);
    waveform_ = new Waveform(24, 16, this);
    column->addWidget(waveform_);

    column->addSpacing(10);
    transcript_ = new LiveTranscript(recorder, this);
    // The only stretching item in the column, so extra height goes to the transcript.
    column->addWidget(transcript_, 1);

    column->addSpacing(10);
    auto* controls = new QHBoxLayout();
    controls->setSpacing(8);
    pause_ = new QPushButton(this);
    pause_->setObjectName("pauseButton");
    mark_ = new QPushButton(this);
    mark_->setObjectName("markButton");
    mark_->setToolTip(markTip);
    stop_ = new QPushButton("结束", this);
    stop_->setObjectName("stopButton");
    RecordingStyle::prominentRed(stop_);
    for (QPushButton* button : {pause_, mark_, stop_}) {
        button->setMinimumHeight(RecordingStyle::largeControlHeight);
        button->setFocusPolicy(Qt::NoFocus);
    }
    controls->addWidget(pause_);
    controls->addWidget(mark_);
    controls->addStretch();
    controls->addWidget(stop_);
    column->addLayout(controls);

    connect(collapse_, &QToolButton::clicked, &controller, &RecorderPanelController::collapse);
    // Decides by the recorder's phase at the moment of the click, not by the button's text. Any
    // phase other than paused is treated as a request to pause.
    connect(pause_, &QPushButton::clicked, this, [this] {
        Recorder& recorder = library_.recorder();
        if (recorder.phase().kind == Recorder::Phase::Kind::paused)
            recorder.resume();
        else
            recorder.pause();
    });
    connect(mark_, &QPushButton::clicked, &recorder, &Recorder::mark);
    auto* markKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    // Works wherever the focus is within the window, so neither the card nor the mark button needs
    // to hold it.
    markKey->setContext(Qt::WindowShortcut);
    connect(markKey, &QShortcut::activated, &recorder, &Recorder::mark);
    // Stopping goes through the library, unlike pausing and marking, which go straight to the
    // recorder. The result is not used here.
    connect(stop_, &QPushButton::clicked, this, [this] { (void)library_.stopRecording(); });

    connect(&recorder, &Recorder::phaseChanged, this, &RecordingCard::refreshPhase);
    // The title comes from the current recording, so a change there, such as a recording becoming
    // current after the phase was announced, has to run the same refresh as a phase change.
    connect(&recorder, &Recorder::currentChanged, this, &RecordingCard::refreshPhase);
    connect(&recorder, &Recorder::elapsedChanged, this, &RecordingCard::refreshElapsed);
    connect(&recorder, &Recorder::levelsChanged, this,
            [this] { waveform_->setLevels(library_.recorder().levels()); });
    connect(&recorder, &Recorder::marksChanged, this, &RecordingCard::refreshMarks);
    refreshPhase();
    refreshElapsed();
    refreshMarks();
    waveform_->setLevels(recorder.levels());
}

// The count is left out at zero, so the button reads as a plain action until the first mark; three
// marks give "打点 · 3".
QString RecordingCard::markTitle(std::size_t marks) {
    return marks == 0 ? QString("打点") : QString("打点 · ") + QString::number(qulonglong(marks));
}

// While paused the state takes the place of the recording's title, and resuming brings the title
// back. Without a current recording a general text is used, which also keeps current() from being
// dereferenced when empty.
void RecordingCard::refreshPhase() {
    const Recorder& recorder = library_.recorder();
    const bool paused = recorder.phase().kind == Recorder::Phase::Kind::paused;
    dot_->setPaused(paused);
    pause_->setText(paused ? "继续" : "暂停");
    if (paused)
        title_ = "已暂停";
    else if (recorder.current())
        title_ = QString::fromStdString(recorder.current()->title);
    else
        title_ = "录音中";
    refreshTitle();
}

void RecordingCard::refreshTitle() {
    // 200 is used while the label has no width yet; otherwise the whole title would be cut away.
    const int room = titleLabel_->width() > 0 ? titleLabel_->width() : 200;
    // Shortens from title_ rather than from the label's own text, so a title cut in a narrow card
    // comes back in full when there is room again.
    titleLabel_->setText(titleLabel_->fontMetrics().elidedText(title_, Qt::ElideRight, room));
    // The tooltip carries the full title only when the label had to cut it.
    titleLabel_->setToolTip(titleLabel_->text() == title_ ? QString() : title_);
}

void RecordingCard::refreshElapsed() {
    elapsed_->setText(QString::fromStdString(RecordingTime::format(library_.recorder().elapsed())));
}

void RecordingCard::refreshMarks() {
    mark_->setText(markTitle(library_.recorder().marks().size()));
}

void RecordingCard::resizeEvent(QResizeEvent* event) {
    // The room for the title changes with the card's width, so the text has to be fitted again.
    QWidget::resizeEvent(event);
    refreshTitle();
}

} // namespace quillet
