// The document list as a drop target for files and web links: while a drag that carries URLs
// hovers over it, a frame in the accent colour marks it; a drop hands the URLs to the import
// queue with the sidebar's selection as the target and is taken when the model took it. Rows
// dragged within the list itself are not dropped back on it. Main thread only.
#pragma once

#include "Model/AppModel.hpp"

#include <QObject>

class QAbstractItemView;
class QWidget;

namespace quillet {

class ListDropTarget final : public QObject {
    Q_OBJECT

public:
    ListDropTarget(AppModel& model, QAbstractItemView* list);

    bool isImportTargeted() const { return targeted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTargeted(bool targeted);

    AppModel& model_;
    QAbstractItemView* list_;
    QWidget* frame_ = nullptr;
    bool targeted_ = false;
};

} // namespace quillet
