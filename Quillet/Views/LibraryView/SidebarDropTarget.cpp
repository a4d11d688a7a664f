/*
 * Lets URLs be dropped on the rows of a tree view. SidebarDropArea filters the viewport's events,
 * asks targetAt_ which target a row stands for, and keeps the one under the drag in hovered_. The
 * targets write the hovered item into a shared binding, and a drop runs the target's action.
 * Painting is separate: showTarget places a highlight over the row its caller names.
 */
#include "Views/LibraryView/SidebarDropTarget.hpp"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

namespace quillet {
namespace {

// A rounded fill behind the row under a drag, inset 10 points from both edges. It lies over
// the rows but lets every mouse event through.
class DropHighlight final : public QWidget {
public:
    explicit DropHighlight(QWidget* viewport) : QWidget(viewport) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName("sidebarDropHighlight");
        hide();
    }
    // The widget covers the whole viewport and paints just the given row, so moving between rows
    // needs a repaint, not a new geometry. An invalid rectangle hides it.
    void show(const QRect& row) {
        row_ = row;
        setGeometry(parentWidget()->rect());
        setVisible(row.isValid());
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Text);
        fill.setAlphaF(0.10);
        QPainterPath path;
        path.addRoundedRect(QRectF(row_.adjusted(10, 0, -10, 0)), 8, 8);
        painter.fillPath(path, fill);
    }

private:
    QRect row_;
};

std::vector<QUrl> urlsOf(const QMimeData* data) {
    if (!data) return {};
    const QList<QUrl> urls = data->urls();
    return {urls.begin(), urls.end()};
}

} // namespace

void SidebarDropTarget::entered() const {
    target.set(item);
}

// Clears the binding only while it still names this item, so a late leave cannot wipe out a row
// entered since.
void SidebarDropTarget::left() const {
    if (target.get() == item) target.set(std::nullopt);
}

// The hover mark is cleared before the action runs, whatever its result. A target without an
// action refuses the drop.
bool SidebarDropTarget::drop(const std::vector<QUrl>& urls) const {
    target.set(std::nullopt);
    return action && action(urls);
}

SidebarDropArea::SidebarDropArea(QTreeView* tree, DropTargetBinding target,
                                 std::function<std::optional<SidebarDropTarget>(const QModelIndex&)> targetAt)
    : QObject(tree), tree_(tree), target_(std::move(target)), targetAt_(std::move(targetAt)) {
    tree_->viewport()->setAcceptDrops(true);
    tree_->viewport()->installEventFilter(this);
    highlight_ = new DropHighlight(tree_->viewport());
}

std::optional<SidebarDropTarget> SidebarDropArea::enabledTargetAt(const QPoint& position) const {
    // Anywhere along the row's line, also right of its label and count.
    QModelIndex row = tree_->indexAt(QPoint(tree_->viewport()->width() / 2, position.y()));
    // The middle of the viewport may hit no item, so the pointer's exact position is tried as
    // well.
    if (!row.isValid()) row = tree_->indexAt(position);
    if (!row.isValid()) return std::nullopt;
    auto found = targetAt_(row);
    if (!found || !found->isEnabled) return std::nullopt;
    return found;
}

void SidebarDropArea::move(const std::optional<SidebarDropTarget>& now) {
    // Targets are compared by item, so the many move events within one row do not enter it again.
    const bool same = hovered_ && now && hovered_->item == now->item;
    if (same) return;
    // Enter the new row first and leave the old one after: the leave then finds the target
    // naming the new row and keeps it.
    if (now) now->entered();
    if (hovered_) hovered_->left();
    hovered_ = now;
}

void SidebarDropArea::showTarget(const QModelIndex& row) {
    if (!row.isValid()) {
        static_cast<DropHighlight*>(highlight_)->show(QRect());
        return;
    }
    // Widens the row to the full viewport, whatever its indentation. QRect's right edge is
    // inclusive: a width of 240 gives 0 to 239, which the highlight then insets to 10 to 229.
    QRect rect = tree_->visualRect(row);
    rect.setLeft(0);
    rect.setRight(tree_->viewport()->width() - 1);
    static_cast<DropHighlight*>(highlight_)->show(rect);
}

// Returning true keeps the tree's own drag handling from seeing the event. Resize returns false
// because the tree needs it too.
bool SidebarDropArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tree_->viewport()) return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The cast holds for both cases, since QDragEnterEvent derives from QDragMoveEvent.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData() || !drag->mimeData()->hasUrls()) {
            move(std::nullopt);
            drag->ignore();
            return true;
        }
        auto now = enabledTargetAt(drag->position().toPoint());
        move(now);
        if (event->type() == QEvent::DragEnter) {
            // The drag must stay with the viewport to reach the other rows.
            drag->acceptProposedAction();
        } else if (now) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        move(std::nullopt);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        auto now = enabledTargetAt(drop->position().toPoint());
        // No DragLeave follows a drop, so the hover state ends here. left() is not needed: drop()
        // clears the binding, and the line for a missing target does the same.
        hovered_.reset();
        const bool taken = now ? now->drop(urlsOf(drop->mimeData())) : false;
        if (!now) target_.set(std::nullopt);
        if (taken) {
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        return true;
    }
    case QEvent::Resize:
        highlight_->setGeometry(tree_->viewport()->rect());
        return false;
    default:
        return false;
    }
}

} // namespace quillet
