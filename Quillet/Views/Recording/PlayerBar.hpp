// The player of an open recording: play and pause, the position, a slider over the stored
// duration and the total. Reads the document's playback state and calls its seek and toggle;
// a move of the slider keeps playing only when it was playing.
#pragma once

#include "Recording/RecordingDocument.hpp"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;

namespace quillet {

class PlayerBar final : public QWidget {
    Q_OBJECT

public:
    // The slider counts milliseconds.
    static constexpr double sliderScale = 1000.0;

    explicit PlayerBar(RecordingDocument& document, QWidget* parent = nullptr);

    // The slider's upper end in seconds: the stored duration, at least 0.1 so the range is never
    // empty.
    static double sliderEnd(double duration);

    QPushButton* playButton() const { return play_; }
    QLabel* positionLabel() const { return position_; }
    QSlider* slider() const { return slider_; }
    QLabel* totalLabel() const { return total_; }

private:
    void showPlayback();
    void showDuration();

    QPointer<RecordingDocument> document_;
    QPushButton* play_;
    QLabel* position_;
    QSlider* slider_;
    QLabel* total_;
};

} // namespace quillet
