// The card of a running or paused recording: the dot and title with the collapse button, the
// elapsed time, the level meter, the live transcript, and the pause/continue, mark and stop
// buttons. Ctrl+M marks while the panel has the keyboard focus. Reads the recorder; the buttons
// call the recorder, the hub and the panel controller.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace quillet {

class LiveTranscript;
class RecorderPanelController;
class RecordingDot;
class RecordingLibrary;
class Waveform;

class RecordingCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* markTip = "标记“这里重要”：总结时优先提到，导出的原文里加粗（Ctrl+M）";

    explicit RecordingCard(RecorderPanelController& controller, QWidget* parent = nullptr);

    // "打点", or "打点 · " and the number of marks.
    static QString markTitle(std::size_t marks);

    QString title() const { return title_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* markButton() const { return mark_; }
    QPushButton* stopButton() const { return stop_; }
    QToolButton* collapseButton() const { return collapse_; }
    RecordingDot* dot() const { return dot_; }
    Waveform* waveform() const { return waveform_; }
    LiveTranscript* transcript() const { return transcript_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshPhase();
    void refreshTitle();
    void refreshElapsed();
    void refreshMarks();

    RecordingLibrary& library_;
    QString title_;
    RecordingDot* dot_;
    QLabel* titleLabel_;
    QToolButton* collapse_;
    QLabel* elapsed_;
    Waveform* waveform_;
    LiveTranscript* transcript_;
    QPushButton* pause_;
    QPushButton* mark_;
    QPushButton* stop_;
};

} // namespace quillet
