/*
 * Implements the recorder's floating window, with direct xcb calls for what it needs from X11:
 * stickiness, compositor detection and the live button state. Each show sets the sticky properties
 * and renews the window's shape; resizes and radius changes renew the shape too. Mouse events on
 * the surface become either a window move or backgroundClicked(), with pressed_ and dragging_
 * carrying the gesture from press to release. On other platforms the xcb steps drop out and plain
 * Qt calls remain.
 */
#include "Views/Recording/RecorderPanel.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace quillet {

namespace {

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

#if QT_CONFIG(xcb)
xcb_connection_t* x11Connection() {
    if (!onX11()) return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's answer. The zero argument lets the server create a name it does not know
// yet, so XCB_ATOM_NONE comes back only when the request fails. Replies from xcb are allocated
// with malloc and must be freed by the caller.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    free(reply);
    return result;
}

xcb_window_t rootOf(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Takes the first screen of the connection.
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Adds the sticky state to a window about to be mapped (the window manager reads it when it
// manages the window; Qt keeps states it finds there) and puts it on all desktops. A window
// manager drops the states of a withdrawn window, so this runs before every show.
void makeSticky(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE) return;
    std::vector<xcb_atom_t> states;
    // Reads without deleting; the limit of 1024 counts 32-bit units, so up to 1024 atoms are
    // fetched.
    auto cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes four: a 12-byte value holds three states.
            states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
    }
    // The property is replaced as a whole below, so the states already there are kept and sticky
    // is added just once.
    if (std::find(states.begin(), states.end(), sticky) == states.end()) states.push_back(sticky);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    if (desktop != XCB_ATOM_NONE) {
        // In the window manager conventions, a desktop number with all bits set means every
        // desktop.
        const uint32_t everyDesktop = 0xFFFFFFFF;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &everyDesktop);
    }
    // xcb buffers requests; this sends them without waiting for a later call to do it.
    xcb_flush(connection);
}

// Whether a compositing manager draws translucent windows; without one the transparent corners
// of the panel would show as black.
bool hasCompositor(xcb_connection_t* connection) {
    // A compositing manager announces itself by owning this selection; the suffix is the screen
    // number, here 0.
    const xcb_atom_t selection = atom(connection, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    auto cookie = xcb_get_selection_owner(connection, selection);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(connection, cookie, nullptr);
    if (!reply) return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}
#endif

} // namespace

RecorderPanel::RecorderPanel()
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName("recorderPanel");
    setWindowTitle("录音");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(320, 150);
}

void RecorderPanel::setTakesFocus(bool takesFocus) {
    // Skips the flag changes when the state is already right, so callers may repeat the call
    // freely.
    if (takesFocus == this->takesFocus()) return;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, !takesFocus);
    // Changing the flags through the widget would make the native window anew and hide it.
    overrideWindowFlags(flags);
    // There is no native window before the first show; the flags stored on the widget then apply
    // when it is created.
    if (QWindow* window = windowHandle()) window->setFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating, !takesFocus);
}

bool RecorderPanel::takesFocus() const {
    return !windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

void RecorderPanel::makeKey() {
    raise();
    activateWindow();
}

void RecorderPanel::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    updateShape();
}

// On X11 this asks the server and waits for its reply. Elsewhere, or if the query fails, it falls
// back to the buttons Qt last saw in its own events.
bool RecorderPanel::isPrimaryButtonDown() {
#if QT_CONFIG(xcb)
    if (xcb_connection_t* connection = x11Connection()) {
        auto cookie = xcb_query_pointer(connection, rootOf(connection));
        if (xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(connection, cookie, nullptr)) {
            const bool down = reply->mask & XCB_BUTTON_MASK_1;
            free(reply);
            return down;
        }
    }
#endif
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

void RecorderPanel::showEvent(QShowEvent* event) {
#if QT_CONFIG(xcb)
    // Qt delivers this event just before mapping the window, and winId() creates the native window
    // if needed, so the properties are in place when the window manager first looks.
    if (xcb_connection_t* connection = x11Connection())
        makeSticky(connection, static_cast<xcb_window_t>(winId()));
#endif
    // A compositor may have started or quit while the panel was hidden, so the shape is decided
    // anew at every show.
    updateShape();
    QWidget::showEvent(event);
}

void RecorderPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    Q_EMIT moved();
}

void RecorderPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShape();
}

// With a compositor, the translucent background leaves the corners clear and no mask is wanted.
// Without one, the window itself is cut to the rounded rectangle; the mask depends on the size, so
// it must follow every resize.
void RecorderPanel::updateShape() {
#if QT_CONFIG(xcb)
    if (xcb_connection_t* connection = x11Connection(); connection && !hasCompositor(connection)) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
        return;
    }
#endif
    clearMask();
}

void RecorderPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragging_ = false;
    pressPosition_ = event->globalPosition().toPoint();
    // The grab point inside the window: a press at (110, 60) on a window at (100, 50) stores (10,
    // 10). A later move to (130, 75) then puts the window at (120, 65).
    pressOffset_ = pressPosition_ - pos();
    event->accept();
}

void RecorderPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    const QPoint global = event->globalPosition().toPoint();
    if (!dragging_) {
        // Small jitters below the platform's drag distance leave the gesture a click.
        if ((global - pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
        dragging_ = true;
        // The window manager moves the window from here on; the release goes to it.
        if (windowHandle() && windowHandle()->startSystemMove()) {
            // Since the release may never arrive here, the gesture ends now. If it does arrive,
            // pressed_ is false and no click is reported.
            pressed_ = false;
            return;
        }
    }
    // Used when no system move could be started: the panel then follows the pointer itself for the
    // rest of the drag.
    move(global - pressOffset_);
}

void RecorderPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Must be read before the two flags are cleared. A release without a press on the surface is
    // not a click.
    const bool click = pressed_ && !dragging_;
    pressed_ = false;
    dragging_ = false;
    if (click) Q_EMIT backgroundClicked();
}

} // namespace quillet
