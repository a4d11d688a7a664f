/*
 * Watches an item view's viewport through an event filter and turns drags that carry URLs into
 * imports. Enter and move events decide whether the drag is usable and show or hide the frame;
 * leaving and dropping hide it. On a drop the model's answer decides whether the drop is accepted.
 * The handled events return true, so the view's own drag code does not see them.
 */
#include "Views/DocumentListView/ListDropTarget.hpp"

#include "Views/DropFrame.hpp"

#include <QAbstractItemView>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace quillet {

ListDropTarget::ListDropTarget(AppModel& model, QAbstractItemView* list)
    : QObject(list), model_(model), list_(list) {
    // An item view receives its drag events on the viewport, and a widget gets them only while it
    // accepts drops.
    list_->viewport()->setAcceptDrops(true);
    list_->viewport()->installEventFilter(this);
    frame_ = new DropFrame("importDropFrame", list_->viewport());
}

void ListDropTarget::setTargeted(bool targeted) {
    targeted_ = targeted;
    // The viewport may have been resized since the last drag, so the frame is fitted again on each
    // call.
    frame_->setGeometry(list_->viewport()->rect());
    frame_->setVisible(targeted);
    if (targeted) frame_->raise();
}

bool ListDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport()) return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const bool usable = drag->source() != list_ && drag->mimeData() && drag->mimeData()->hasUrls();
        setTargeted(usable);
        if (usable) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setTargeted(false);
        if (drop->source() == list_ || !drop->mimeData()) {
            drop->ignore();
            return true;
        }
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (model_.importFiles({urls.begin(), urls.end()}, model_.sidebarSelection())) {
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace quillet
