// The small card of the recorder panel while a recording prepares ("准备录音" with the message
// and a progress bar), after a start failed ("无法录音" with the message), and while a stopped
// recording is saved ("正在保存录音"). The first two can be closed, which gives the start up.
// There is no microphone permission to open on this system, so a failure never offers the
// system settings.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace quillet {

class RecordingLibrary;

class MessageCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* savingDetail = "整理最后一句转写，压缩音频…";

    explicit MessageCard(RecordingLibrary& library, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QProgressBar* progressBar() const { return progress_; }
    QToolButton* closeButton() const { return close_; }
    QWidget* savingRow() const { return saving_; }

private:
    void refresh();

    RecordingLibrary& library_;
    QLabel* title_;
    QToolButton* close_;
    QLabel* message_;
    QProgressBar* progress_;
    QWidget* saving_;
};

} // namespace quillet
