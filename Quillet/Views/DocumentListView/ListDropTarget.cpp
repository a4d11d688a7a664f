#include "Views/DocumentListView/ListDropTarget.hpp"

#include "Views/Color.hpp"

#include <QAbstractItemView>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace quillet {
namespace {

// A rounded frame inset 4 points, 2 points wide, that lets every mouse event through.
class ImportFrame final : public QWidget {
public:
    explicit ImportFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName("importDropFrame");
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Color::brand(), 2));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 8, 8);
        painter.drawPath(path);
    }
};

} // namespace

ListDropTarget::ListDropTarget(AppModel& model, QAbstractItemView* list)
    : QObject(list), model_(model), list_(list) {
    list_->viewport()->setAcceptDrops(true);
    list_->viewport()->installEventFilter(this);
    frame_ = new ImportFrame(list_->viewport());
}

void ListDropTarget::setTargeted(bool targeted) {
    targeted_ = targeted;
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
