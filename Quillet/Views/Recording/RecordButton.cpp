/*
 * Draws the toolbar button that asks the library to record and mirrors the recorder's phase. Each
 * phaseChanged runs follow(), which turns the phase into a Look, applies its texts and starts or
 * stops the pulse timer; drawIcon() then paints the icon for the current frame. Library and button
 * are tied by a QPointer, so clicks and updates are ignored once the library is gone.
 */
#include "Views/Recording/RecordButton.hpp"

#include "Views/Symbol.hpp"

#include <QTimer>
#include <QWidgetAction>
#include <array>

namespace quillet {
namespace {

// The waveform's shades in turn, faint to full and back, as a level meter breathes.
constexpr std::array<double, 6> pulseOpacities{1.0, 0.8, 0.55, 0.35, 0.55, 0.8};

class RecordButtonAction final : public QWidgetAction {
public:
    RecordButtonAction(RecordingLibrary& library, QObject* parent)
        : QWidgetAction(parent), library_(&library) {
        setText("录音");
    }

protected:
    QWidget* createWidget(QWidget* parent) override {
        // The action may outlive the library; a null result tells Qt there is no custom widget for
        // this toolbar.
        if (!library_) return nullptr;
        return new RecordButton(*library_, parent);
    }

private:
    QPointer<RecordingLibrary> library_;
};

} // namespace

RecordButton::Look RecordButton::look(Recorder::Phase::Kind phase) {
    using Kind = Recorder::Phase::Kind;
    switch (phase) {
    case Kind::preparing:
    case Kind::recording:
    case Kind::paused:
    case Kind::finishing:
        // The four phases share texts and colour; only recording sets the last field, so a pause
        // stops the pulse but stays red.
        return {"正在录音", "waveform", true, "正在录音，点一下展开录音面板", phase == Kind::recording};
    case Kind::idle:
    case Kind::failed:
        break;
    }
    return {"录音", "mic", false, "录音并转成文字（Ctrl+Alt+R）", false};
}

QColor RecordButton::red() {
    return QColor(0xe5, 0x3a, 0x35);
}

QWidgetAction* RecordButton::action(RecordingLibrary& library, QObject* parent) {
    return new RecordButtonAction(library, parent);
}

RecordButton::RecordButton(RecordingLibrary& library, QWidget* parent)
    : QToolButton(parent), library_(&library) {
    setObjectName("recordButton");
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    pulse_ = new QTimer(this);
    pulse_->setInterval(pulseFrameMs);
    connect(pulse_, &QTimer::timeout, this, [this] {
        // Frames run 0 to 5 and wrap to 0, so a full breath takes 6 × 160 = 960 ms.
        frame_ = (frame_ + 1) % int(pulseOpacities.size());
        drawIcon();
    });
    connect(this, &QToolButton::clicked, this, [this] {
        if (library_) library_->record();
    });
    connect(&library.recorder(), &Recorder::phaseChanged, this, &RecordButton::follow);
    // The recorder may already be in some phase when a button is made, and no signal would report
    // that.
    follow();
}

bool RecordButton::isAnimating() const {
    return pulse_->isActive();
}

void RecordButton::follow() {
    if (!library_) return;
    const Look next = look(library_->recorder().phase().kind);
    // Phases with equal looks, such as paused and finishing, change nothing here, and a repeated
    // recording phase does not throw the pulse back to frame 0.
    if (next == look_ && !text().isEmpty()) return;
    look_ = next;
    setText(look_.label);
    setAccessibleName(look_.label);
    setToolTip(look_.help);
    // Frame 0 has opacity 1.0, so a red icon that does not pulse is drawn at full strength.
    frame_ = 0;
    if (look_.animated) {
        pulse_->start();
    } else {
        pulse_->stop();
    }
    drawIcon();
}

void RecordButton::drawIcon() {
    if (!look_.red) {
        setIcon(Symbol::icon(look_.symbol));
        return;
    }
    QColor colour = red();
    colour.setAlphaF(pulseOpacities[std::size_t(frame_)]);
    setIcon(Symbol::icon(look_.symbol, colour));
}

} // namespace quillet
