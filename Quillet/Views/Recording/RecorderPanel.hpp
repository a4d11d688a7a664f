// The recorder's floating window: frameless, above other windows, on every workspace (X11's
// sticky state), kept out of the task bar, shown without taking the keyboard focus, and never
// destroyed by closing. Its whole surface moves it: a drag on anything that is not a control
// hands the move to the window manager, a click without a drag is reported as a click. Only
// the panel controller sizes and places it; the panel view draws its rounded background, and
// where no compositor draws translucent windows the window is cut to that rounded shape.
#pragma once

#include <QPoint>
#include <QWidget>

namespace quillet {

class RecorderPanel final : public QWidget {
    Q_OBJECT

public:
    RecorderPanel();

    // Whether the window may take the keyboard focus; the detail layout's text fields need it,
    // the other layouts leave the focus where it is.
    void setTakesFocus(bool takesFocus);
    bool takesFocus() const;
    // Makes the panel the active window at once.
    void makeKey();
    // The corner radius of the rounded shape the panel view draws.
    void setCornerRadius(double radius);

    // Whether the primary mouse button is held now, as the window system sees it: during a
    // move handed to the window manager the application receives no button events.
    static bool isPrimaryButtonDown();

signals:
    // The window's position changed, whoever moved it.
    void moved();
    // A press and release on the surface without a drag between them.
    void backgroundClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateShape();

    double cornerRadius_ = 16;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressOffset_;
    QPoint pressPosition_;
};

} // namespace quillet
