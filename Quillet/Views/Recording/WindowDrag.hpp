// Lets a widget move its window: a press of the left button on it hands the drag to the window
// system, so a frameless panel can be dragged by a strip of its own content. Where the
// platform cannot move windows (the offscreen one), the press goes on to the widget.
#pragma once

#include <QObject>

class QWidget;

namespace quillet {

class WindowDrag final : public QObject {
    Q_OBJECT

public:
    // The filter lives as long as the widget.
    static void install(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace quillet
