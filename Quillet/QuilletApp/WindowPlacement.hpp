// Where a window was: its normal frame (position and size) and whether it was maximised, kept in
// the settings under "window.<id>.geometry" and "window.<id>.maximized" when it closes, and put
// back when a window of that id is made again. A stored frame is fitted to the screens present
// now (another monitor, a smaller display), so a window never comes back off-screen or larger
// than its screen. Main thread only.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace quillet {

class WindowPlacement {
public:
    // `saved` moved and shrunk into the screen it overlaps most (the first screen when it
    // overlaps none), not below `minimum` where the screen allows; an empty rectangle for a
    // saved frame that is empty or when there is no screen.
    static QRect fitted(const QRect& saved, const QList<QRect>& screens, const QSize& minimum);

    // Before the window is first shown: the stored frame fitted to the available areas of the
    // screens, and the maximised state. False when nothing usable is stored (the window keeps
    // its default size).
    static bool restore(QWidget& window, const QString& id);
    static void save(const QWidget& window, const QString& id);
};

} // namespace quillet
