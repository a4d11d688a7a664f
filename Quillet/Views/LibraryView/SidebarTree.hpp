// The sidebar's tree of rows. Its section headers are parents that cannot be selected, and a
// click on one (left to fold it, right for its menu) leaves the highlighted row as it was: only
// a selectable row, or the model's sidebar selection, moves the highlight. Main thread only.
#pragma once

#include <QTreeView>

namespace quillet {

class SidebarTree final : public QTreeView {
    Q_OBJECT

public:
    using QTreeView::QTreeView;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
};

} // namespace quillet
