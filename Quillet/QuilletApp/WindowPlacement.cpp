/*
 * Carries window frames across runs through the settings. save writes the frame and the maximised
 * flag, restore reads them back, and fitted does the geometry between them without touching a
 * window.
 */
#include "QuilletApp/WindowPlacement.hpp"

#include "Model/Preferences.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quillet {
namespace {

QString key(const QString& id, const char* what) {
    return "window." + id + "." + what;
}

// The area is computed in 64 bits, so large rectangles cannot overflow int.
qint64 overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

} // namespace

QRect WindowPlacement::fitted(const QRect& saved, const QList<QRect>& screens, const QSize& minimum) {
    if (saved.isEmpty() || screens.isEmpty()) return {};
    QRect screen = screens.front();
    qint64 best = 0;
    // Only a larger overlap replaces the choice, so on a tie the earlier screen wins.
    for (const QRect& candidate : screens)
        if (const qint64 shared = overlap(saved, candidate); shared > best) {
            best = shared;
            screen = candidate;
        }
    // The screen's size wins over the minimum. With a 1920x1080 screen at 0,0 and a minimum of
    // 960x600, a saved 2000x500 frame at left 1500 becomes 1920x600 at left 0.
    const int width = std::min(std::max(saved.width(), minimum.width()), screen.width());
    const int height = std::min(std::max(saved.height(), minimum.height()), screen.height());
    const int left = std::clamp(saved.left(), screen.left(), screen.left() + screen.width() - width);
    const int top = std::clamp(saved.top(), screen.top(), screen.top() + screen.height() - height);
    return {left, top, width, height};
}

bool WindowPlacement::restore(QWidget& window, const QString& id) {
    auto settings = Preferences::settings();
    const QRect saved = settings.value(key(id, "geometry")).toRect();
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QRect frame = fitted(saved, screens, window.minimumSize());
    // A missing entry reads as an empty rectangle and ends here too.
    if (frame.isEmpty()) return false;
    window.setGeometry(frame);
    // Set after the normal frame, so that leaving the maximised state returns to that frame.
    if (settings.value(key(id, "maximized")).toBool()) window.setWindowState(Qt::WindowMaximized);
    return true;
}

void WindowPlacement::save(const QWidget& window, const QString& id) {
    auto settings = Preferences::settings();
    // A maximised window keeps the frame it goes back to.
    settings.setValue(key(id, "geometry"),
                      window.isMaximized() ? window.normalGeometry() : window.geometry());
    settings.setValue(key(id, "maximized"), window.isMaximized());
}

} // namespace quillet
