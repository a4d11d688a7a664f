// A list row that takes a single click anywhere in its rectangle, blank space included, and
// shows a pointing hand over it. Buttons inside the row keep their own clicks; labels inside
// it let clicks through to the row.
#pragma once

#include <QFrame>

namespace quillet {

class ClickableRow final : public QFrame {
    Q_OBJECT

public:
    explicit ClickableRow(QWidget* parent = nullptr);
    // Makes the row clickable or not (an unresolved link's row does nothing).
    void setClickable(bool clickable);
    bool isClickable() const { return clickable_; }
    // A click as the user makes one, for tests and keyboard activation.
    void click();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool clickable_ = true;
    bool pressed_ = false;
};

} // namespace quillet
