// The toolbar's record button: starts a recording through the hub, or brings the recorder panel
// back while one is under way. Its look follows the recorder's phase — red "正在录音" with the
// waveform while preparing, recording, paused or finishing, "录音" with the microphone otherwise —
// and the waveform pulses through its shades only while the recorder is actually recording.
// It keeps no state of its own beside the pulse's frame. Main thread only.
#pragma once

#include "Model/AppModel.hpp"
#include "Recording/RecordingLibrary.hpp"

#include <QPointer>
#include <QToolButton>

class QTimer;
class QWidgetAction;

namespace quillet {

class RecordButton final : public QToolButton {
    Q_OBJECT

public:
    struct Look {
        QString label;
        QString symbol;
        bool red = false;
        QString help;
        bool animated = false;
        bool operator==(const Look&) const = default;
    };
    static Look look(Recorder::Phase::Kind phase);
    // The red of a recording under way.
    static QColor red();
    static constexpr int pulseFrameMs = 160;

    explicit RecordButton(RecordingLibrary& library, QWidget* parent = nullptr);

    const Look& shownLook() const { return look_; }
    bool isAnimating() const;

    // A toolbar item that makes one record button for each toolbar it is put in.
    static QWidgetAction* action(RecordingLibrary& library, QObject* parent);

private:
    void follow();
    void drawIcon();

    QPointer<RecordingLibrary> library_;
    Look look_;
    QTimer* pulse_ = nullptr;
    int frame_ = 0;
};

} // namespace quillet
