/*
 * Filters a widget's events and turns a left press into a system move of its top-level window.
 */
#include "Views/Recording/WindowDrag.hpp"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace quillet {

void WindowDrag::install(QWidget* widget) {
    widget->installEventFilter(new WindowDrag(widget));
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
    // True consumes the press; without a native window handle it passes on.
    return window && window->startSystemMove();
}

} // namespace quillet
