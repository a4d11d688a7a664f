/*
 * Runs the life of the recorder window: creation on first show, size per layout, position per
 * screen, folding and hiding. Frames are computed from a RecorderPlacement, taken either from the
 * stored text or from the window's current geometry, and reach the window through setFrame() or
 * animate(). Both record placedAt_, which lets panelMoved() tell the controller's moves from the
 * user's. A user's move starts snapTimer_, which polls the mouse button until release and then
 * stores and applies the snapped placement. Folding is a flag announced by signal; the size
 * changes when apply() is called.
 */
#include "Views/Recording/RecorderPanelController.hpp"

#include "Model/Preferences.hpp"
#include "Recording/RecordingLibrary.hpp"
#include "Views/Recording/RecorderPanel.hpp"
#include "Views/Recording/RecorderPanelView.hpp"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace quillet {

namespace {

// A quick start that settles without overshoot, for the change of size.
QEasingCurve resizeCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.85), QPointF(0.25, 1.0), QPointF(1, 1));
    return curve;
}

// The standard ease-out, for the snap to the margin.
QEasingCurve snapCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1.0), QPointF(1, 1));
    return curve;
}

} // namespace

RecorderPanelController::Environment RecorderPanelController::Environment::system() {
    // hasVisibleMainWindow and quit keep their defaults (true and a no-op), so close() ends the
    // application only if the caller supplies both.
    Environment environment;
    environment.screens = RecorderScreens::system();
    environment.readPlacement = [](const std::string& key) { return Preferences::storedText(key.c_str()); };
    environment.storePlacement = [](const std::string& key, const std::string& text) {
        Preferences::storeText(key.c_str(), text);
    };
    environment.isPrimaryButtonDown = &RecorderPanel::isPrimaryButtonDown;
    environment.placesWindows = QGuiApplication::platformName() != QLatin1String("wayland");
    return environment;
}

RecorderPanelController::RecorderPanelController(RecordingLibrary& library, Environment environment,
                                                 QObject* parent)
    : QObject(parent), library_(library), environment_(std::move(environment)) {
    // Fills in what the caller left empty, so the rest of the class calls these members without
    // checking them.
    if (!environment_.screens) environment_.screens = RecorderScreens::system();
    if (!environment_.readPlacement)
        environment_.readPlacement = [](const std::string&) { return std::optional<std::string>(); };
    if (!environment_.storePlacement)
        environment_.storePlacement = [](const std::string&, const std::string&) {};
    if (!environment_.isPrimaryButtonDown)
        environment_.isPrimaryButtonDown = &RecorderPanel::isPrimaryButtonDown;
    connect(environment_.screens.get(), &RecorderScreens::changed, this,
            &RecorderPanelController::screensChanged);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &RecorderPanelController::applicationStateChanged);
    // Starts from the real state; otherwise the first notification could be missed or taken for a
    // change that did not happen.
    applicationActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Each look at the button is one shot; checkButton() arms the next one itself while the button
    // is down.
    snapTimer_.setSingleShot(true);
    connect(&snapTimer_, &QTimer::timeout, this, &RecorderPanelController::checkButton);
}

// The panel is a top-level window without a parent, so nothing else deletes it. The animation that
// targets it is stopped first. Deleting a null pointer, when show() was never called, does
// nothing.
RecorderPanelController::~RecorderPanelController() {
    stopAnimation();
    delete panel_.data();
}

bool RecorderPanelController::isVisible() const {
    return panel_ && panel_->isVisible();
}

void RecorderPanelController::makePanel() {
    panel_ = new RecorderPanel();
    auto* content = new QVBoxLayout(panel_);
    content->setContentsMargins(0, 0, 0, 0);
    // Only the controller sizes the window; the content never does.
    content->setSizeConstraint(QLayout::SetNoConstraint);
    auto* view = new RecorderPanelView(*this, panel_);
    // With an ignored size policy the view takes whatever size the window has, including the sizes
    // in the middle of an animation.
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    content->addWidget(view);
    connect(panel_, &RecorderPanel::backgroundClicked, view, &RecorderPanelView::surfaceClicked);
    connect(panel_, &RecorderPanel::moved, this, &RecorderPanelController::panelMoved);
}

// A panel already on screen keeps its size and place and is only raised and unfolded. A hidden one
// starts over in the message layout, without focus, at its stored placement.
void RecorderPanelController::show() {
    if (!panel_) makePanel();
    if (!panel_->isVisible()) {
        stopAnimation();
        layout_ = RecorderLayout::message;
        panel_->setTakesFocus(false);
        const QSize size = windowSize(RecorderLayout::message);
        // Passing no anchor makes frame() use the stored placement. Without a screen, or where
        // positions are ignored, only the size is set.
        if (auto screen = environment_.screens->preferred(); screen && environment_.placesWindows)
            setFrame(frame(size, *screen, std::nullopt));
        else
            panel_->resize(size);
    }
    panel_->show();
    panel_->raise();
    // Clears the automatic fold too, so a later return to the foreground has nothing to undo.
    autoCollapsed_ = false;
    setCollapsed(false);
}

void RecorderPanelController::close() {
    if (!panel_) return;
    stopAnimation();
    // A snap still pending would otherwise move and store the placement of a hidden window.
    snapTimer_.stop();
    panel_->hide();
    autoCollapsed_ = false;
    setCollapsed(false);
    if (!environment_.hasVisibleMainWindow()) environment_.quit();
}

void RecorderPanelController::apply(RecorderLayout layout) {
    if (!panel_) return;
    if (layout == layout_ && isVisible()) return;
    layout_ = layout;
    // A layout recorded while hidden is overwritten with message when show() brings the window
    // back.
    if (!isVisible()) return;
    const QSize size = windowSize(layout);
    const auto screen = windowScreen();
    // The current geometry is the anchor, so the window resizes around where it is now rather than
    // around the stored placement.
    const QRect target = screen && environment_.placesWindows ? frame(size, *screen, panel_->geometry())
                                                              : QRect(panel_->pos(), size);
    // Focus has to be permitted before makeKey() asks for activation below; every layout but
    // detail gives it up again.
    panel_->setTakesFocus(layout == RecorderLayout::detail);
    animate(target, resizeMilliseconds, resizeCurve());
    if (layout == RecorderLayout::detail) panel_->makeKey();
}

void RecorderPanelController::collapse() {
    // Marks the fold as the user's own, so appBecameActive() leaves the pill alone.
    autoCollapsed_ = false;
    setCollapsed(true);
}

void RecorderPanelController::expand() {
    autoCollapsed_ = false;
    setCollapsed(false);
}

void RecorderPanelController::applicationStateChanged(Qt::ApplicationState state) {
    // Only the passage between the foreground and the background counts: inactive and hidden
    // are both the background.
    const bool active = state == Qt::ApplicationActive;
    if (active == applicationActive_) return;
    applicationActive_ = active;
    if (active)
        appBecameActive();
    else
        appResigned();
}

void RecorderPanelController::setCollapsed(bool collapsed) {
    // The signal goes out only on a real change, after the flag is set, so a listener reads the
    // new value.
    if (collapsed == isCollapsed_) return;
    isCollapsed_ = collapsed;
    Q_EMIT isCollapsedChanged();
}

void RecorderPanelController::appResigned() {
    // A pill that is already folded returns here with autoCollapsed_ still false, which is how a
    // user's choice survives the trip to the background.
    if (!isVisible() || isCollapsed_) return;
    const auto kind = library_.recorder().phase().kind;
    if (kind != Recorder::Phase::Kind::recording && kind != Recorder::Phase::Kind::paused) return;
    autoCollapsed_ = true;
    setCollapsed(true);
}

void RecorderPanelController::appBecameActive() {
    if (!autoCollapsed_) return;
    autoCollapsed_ = false;
    setCollapsed(false);
}

// Filters out moves that are not the user's: animation steps, moves while hidden, and the event
// that reports the position set last.
void RecorderPanelController::panelMoved() {
    if (isAnimating_ || !isVisible()) return;
    if (placedAt_ && panel_->pos() == *placedAt_) return;
    // Once the user has moved the window, coming back to that same spot counts as a move as well.
    placedAt_.reset();
    // A new move cancels the pending snap; the first look at the button comes on the next turn.
    snapTimer_.start(0);
}

void RecorderPanelController::checkButton() {
    if (!panel_) return;
    // Looks again every 40 ms while the button is held; each further move restarts the timer at 0.
    if (environment_.isPrimaryButtonDown()) {
        snapTimer_.start(pollMilliseconds);
        return;
    }
    snap();
}

// Stores the snapped placement, then glides there.
void RecorderPanelController::snap() {
    if (!panel_ || !environment_.placesWindows) return;
    const QRect current = panel_->geometry();
    const auto screen = environment_.screens->screenOf(current);
    if (!screen) return;
    const RecorderPlacement snapped = RecorderPlacement::of(current, screen->visibleFrame).snapped();
    // Must come before frame() below, which with no anchor reads the placement back from the
    // store.
    environment_.storePlacement(RecorderPlacement::key(screen->name), snapped.encoded());
    const QRect target = frame(current.size(), *screen, std::nullopt);
    // Already in place: no animation is started, but the placement has been stored.
    if (target == current) return;
    animate(target, snapMilliseconds, snapCurve());
}

void RecorderPanelController::screensChanged() {
    if (!isVisible() || !environment_.placesWindows) return;
    const auto screen = windowScreen();
    if (!screen) return;
    // A resize under way is cut short: the window takes its layout's size at once.
    stopAnimation();
    setFrame(frame(windowSize(layout_), *screen, panel_->geometry()));
}

// Missing text and text that does not decode both fall back to a default RecorderPlacement.
RecorderPlacement RecorderPanelController::placement(const RecorderScreens::Screen& screen) const {
    if (auto text = environment_.readPlacement(RecorderPlacement::key(screen.name)))
        if (auto stored = RecorderPlacement::decoded(*text)) return *stored;
    return RecorderPlacement{};
}

QRect RecorderPanelController::frame(const QSize& size, const RecorderScreens::Screen& screen,
                                     const std::optional<QRect>& anchor) const {
    const RecorderPlacement where =
        anchor ? RecorderPlacement::of(*anchor, screen.visibleFrame) : placement(screen);
    // The placement yields fractional coordinates; toRect() rounds them to whole pixels.
    return where.frame(size, screen.visibleFrame).toRect();
}

std::optional<RecorderScreens::Screen> RecorderPanelController::windowScreen() const {
    if (panel_)
        if (auto screen = environment_.screens->screenOf(panel_->geometry())) return screen;
    return environment_.screens->preferred();
}

void RecorderPanelController::setFrame(const QRect& frame) {
    // Recorded before the geometry is set, because the move event can arrive during setGeometry()
    // and panelMoved() compares against this.
    placedAt_ = frame.topLeft();
    panel_->setGeometry(frame);
}

// No start value is given, so the animation begins at the window's current geometry, even when it
// replaces one cut off halfway.
void RecorderPanelController::animate(const QRect& target, int milliseconds, const QEasingCurve& curve) {
    stopAnimation();
    // Comes after stopAnimation(), which clears the flag.
    isAnimating_ = true;
    // A move event that arrives after the flag is cleared still matches the target and is not
    // mistaken for a drag.
    placedAt_ = target.topLeft();
    // Where the compositor places windows, only the size is animated and the position is left out.
    auto* animation = new QPropertyAnimation(panel_, environment_.placesWindows ? "geometry" : "size", this);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(curve);
    if (environment_.placesWindows)
        animation->setEndValue(target);
    else
        animation->setEndValue(target.size());
    connect(animation, &QPropertyAnimation::finished, this, [this] { isAnimating_ = false; });
    // The animation deletes itself when it stops; the QPointer then becomes null, so
    // stopAnimation() never touches a dead object.
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RecorderPanelController::stopAnimation() {
    if (animation_) animation_->stop();
    // Stopping an animation early does not emit finished, so the flag is cleared by hand.
    isAnimating_ = false;
}

} // namespace quillet
