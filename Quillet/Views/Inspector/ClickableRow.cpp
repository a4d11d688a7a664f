/*
 * Turns a left press and release inside the row, or Return, Enter or Space, into one clicked
 * signal. Mouse and keyboard both end in click(), the single place where clickable_ is checked.
 */
#include "Views/Inspector/ClickableRow.hpp"

#include <QChildEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace quillet {

ClickableRow::ClickableRow(QWidget* parent) : QFrame(parent) {
    setClickable(true);
}

void ClickableRow::setClickable(bool clickable) {
    clickable_ = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
}

void ClickableRow::click() {
    if (clickable_) Q_EMIT clicked();
}

void ClickableRow::mousePressEvent(QMouseEvent* event) {
    // Remembered until the release, which counts only if the press was a left one on this row.
    // Moving out before letting go cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (pressed_ && event->button() == Qt::LeftButton && inside) click();
    pressed_ = false;
    event->accept();
}

void ClickableRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        click();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool ClickableRow::event(QEvent* event) {
    // Texts added to the row let the clicks through, so the whole rectangle is the target.
    if (event->type() == QEvent::ChildPolished) {
        // ChildPolished arrives once the child is fully constructed, so its real class can be
        // tested here.
        auto* child = static_cast<QChildEvent*>(event)->child();
        auto* widget = qobject_cast<QWidget*>(child);
        // The attribute also covers the widget's own children, so a button inside a plain
        // container would get no clicks.
        if (widget && !widget->inherits("QAbstractButton") && !qobject_cast<ClickableRow*>(widget))
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return QFrame::event(event);
}

} // namespace quillet
