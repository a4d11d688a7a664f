// The floating format bar's carrier: a child widget laid over the main window (no window of its
// own, so it also works where the window system does not let programs place top-level windows)
// that never takes the focus or activates anything, holding the bar's content and telling its
// owner when that content changed size. Main thread only.
#pragma once

#include <QWidget>
#include <functional>

namespace quillet {

class FormatBarView;

class FormatBarPanel final : public QWidget {
    Q_OBJECT

public:
    explicit FormatBarPanel(QWidget* window);

    FormatBarView* host() const { return host_; }
    // Called, one turn of the event loop later, after the content changed its size.
    std::function<void()> onResize;
    // Places the bar at the frame (in the window's coordinates) over the given window.
    void show(const QRect& frame, QWidget* window);

private:
    FormatBarView* host_ = nullptr;
};

} // namespace quillet
