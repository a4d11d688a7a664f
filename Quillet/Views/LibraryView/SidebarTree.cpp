#include "Views/LibraryView/SidebarTree.hpp"

namespace quillet {

QItemSelectionModel::SelectionFlags SidebarTree::selectionCommand(const QModelIndex& index,
                                                                  const QEvent* event) const {
    // The view would clear the selection and then fail to select the header, leaving the list
    // showing a row that is no longer lit.
    if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable)) return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

} // namespace quillet
