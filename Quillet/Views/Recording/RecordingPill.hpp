// The card folded into a pill: the dot, the elapsed time, the last 14 levels all in red and a
// round stop button. A click anywhere else unfolds it (the panel reports the click on its
// surface), a drag moves the window.
#pragma once

#include <QWidget>
#include <vector>

class QLabel;
class QToolButton;

namespace quillet {

class RecordingDot;
class RecordingLibrary;
class Waveform;

class RecordingPill final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t shownLevels = 14;

    explicit RecordingPill(RecordingLibrary& library, QWidget* parent = nullptr);

    // The newest 14 levels, all of them when there are fewer.
    static std::vector<float> lastLevels(const std::vector<float>& levels);

    RecordingDot* dot() const { return dot_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    Waveform* waveform() const { return waveform_; }
    QToolButton* stopButton() const { return stop_; }

private:
    void refresh();

    RecordingLibrary& library_;
    RecordingDot* dot_;
    QLabel* elapsed_;
    Waveform* waveform_;
    QToolButton* stop_;
};

} // namespace quillet
