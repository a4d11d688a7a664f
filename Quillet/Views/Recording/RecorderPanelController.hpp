// Shows, sizes, places, collapses and hides the recorder panel. One per application, owned by
// the shell; the window is made by the first `show()` and afterwards only hidden and shown.
//
// Placement: the panel remembers one position per screen (keyed by the screen's name), measured
// from the nearest corner of the screen's visible frame. A drop closer than 28 points to an
// edge snaps to 12 points from it once the mouse button is up; a size change keeps the corner
// of the window's quadrant and stays inside the visible frame; a changed screen arrangement
// clamps the window without animation. Where the compositor places windows itself (Wayland) the
// stored placement is not applied and only the size changes.
//
// Collapse: while a recording runs, the card folds into the pill when the application goes to
// the background and unfolds when it comes back; a pill the user chose stays a pill.
//
// GUI thread only. The screens, the settings, the mouse and the application's exit come from
// the environment, so the placement runs in tests with screens of their own.
#pragma once

#include "Views/Recording/RecorderLayout.hpp"
#include "Views/Recording/RecorderPanel.hpp"
#include "Views/Recording/RecorderPlacement.hpp"
#include "Views/Recording/RecorderScreens.hpp"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPropertyAnimation;

namespace quillet {

class RecordingLibrary;

class RecorderPanelController final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // The screens; null means the system's.
        std::shared_ptr<RecorderScreens> screens;
        // The stored placement text of a settings key, and storing one.
        std::function<std::optional<std::string>(const std::string& key)> readPlacement;
        std::function<void(const std::string& key, const std::string& text)> storePlacement;
        // Whether the primary mouse button is held; polled until a drag ends.
        std::function<bool()> isPrimaryButtonDown;
        // Whether a main window is on screen, and ending the application when none is.
        std::function<bool()> hasVisibleMainWindow = [] { return true; };
        std::function<void()> quit = [] {};
        // False where the compositor places windows and ignores the application's positions.
        bool placesWindows = true;

        // The application's settings, the real mouse, positions except on Wayland.
        static Environment system();
    };

    static constexpr int resizeMilliseconds = 340;
    static constexpr int snapMilliseconds = 220;
    static constexpr int pollMilliseconds = 40;

    RecorderPanelController(RecordingLibrary& library, Environment environment, QObject* parent = nullptr);
    ~RecorderPanelController() override;

    // Makes the window if needed, places a hidden one from its screen's stored placement in the
    // message size, brings it to the front without activating and unfolds the pill.
    void show();
    // Hides the window and clears the collapse; ends the application when no main window is on
    // screen.
    void close();
    // Gives the window a layout's size, animated, keeping its nearest corner. Nothing for the
    // current layout of a visible window; a hidden window only records it.
    void apply(RecorderLayout layout);
    // The user folds the card into the pill, or unfolds the pill.
    void collapse();
    void expand();
    // The application went to the background or came back; the same state twice counts once.
    void applicationStateChanged(Qt::ApplicationState state);

    bool isCollapsed() const { return isCollapsed_; }
    bool isVisible() const;
    RecorderLayout layout() const { return layout_; }
    // One of the controller's own resize or snap animations is running.
    bool isAnimating() const { return isAnimating_; }
    // The window; none before the first show.
    RecorderPanel* panel() const { return panel_; }
    RecordingLibrary& library() const { return library_; }

signals:
    void isCollapsedChanged();

private:
    void makePanel();
    void panelMoved();
    void checkButton();
    void snap();
    void screensChanged();
    void appResigned();
    void appBecameActive();
    void setCollapsed(bool collapsed);
    // The frame of `size` on `screen`: kept at the placement of `anchor` when given, else at the
    // screen's stored placement; clamped into the visible frame.
    QRect frame(const QSize& size, const RecorderScreens::Screen& screen,
                const std::optional<QRect>& anchor) const;
    RecorderPlacement placement(const RecorderScreens::Screen& screen) const;
    // The window's screen, else the preferred one.
    std::optional<RecorderScreens::Screen> windowScreen() const;
    void setFrame(const QRect& frame);
    void animate(const QRect& target, int milliseconds, const class QEasingCurve& curve);
    void stopAnimation();

    RecordingLibrary& library_;
    Environment environment_;
    bool isCollapsed_ = false;
    QPointer<RecorderPanel> panel_;
    RecorderLayout layout_ = RecorderLayout::message;
    bool autoCollapsed_ = false;
    bool isAnimating_ = false;
    bool applicationActive_ = false;
    QPointer<QPropertyAnimation> animation_;
    // The position the controller gave the window last; a move there is its own.
    std::optional<QPoint> placedAt_;
    // The pending snap after the last move: polls the mouse button until it is up.
    QTimer snapTimer_;
};

} // namespace quillet
