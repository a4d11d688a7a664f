// Dropping files on the sidebar: "已收藏" stars them, a plain folder files them, a tag tags
// them; documents dragged from the list arrive as their file URLs. A row's drop target names
// its item, whether it takes drops, and the model operation that performs one. All targets
// share the sidebar's one `dropTarget`: the row under the drag. Entering a row sets it; leaving
// clears it only while it still names that row, so a late leave never takes the highlight from
// the neighbour just entered; a drop clears it before anything else, taken or refused.
//
// `SidebarDropArea` turns the tree's viewport into the drop area: it maps the drag's position
// to the row under it (the whole width of the row counts), plays enter and leave on the rows'
// targets as the drag moves, and draws the one highlight. Main thread only.
#pragma once

#include "Model/AppModel.hpp"

#include <QObject>
#include <QPersistentModelIndex>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

class QTreeView;
class QWidget;

namespace quillet {

// The sidebar's shared `dropTarget`, read and written through the one owner.
struct DropTargetBinding {
    std::function<std::optional<SidebarItem>()> get;
    std::function<void(std::optional<SidebarItem>)> set;
};

struct SidebarDropTarget {
    SidebarItem item;
    DropTargetBinding target;
    bool isEnabled = true;
    std::function<bool(const std::vector<QUrl>&)> action;

    // A drag entered the row: it becomes the target.
    void entered() const;
    // A drag left the row: the target is cleared while it still names the row.
    void left() const;
    // Clears the highlight, then performs the drop; true when it was taken.
    bool drop(const std::vector<QUrl>& urls) const;
};

class SidebarDropArea final : public QObject {
    Q_OBJECT

public:
    // `targetAt` gives the drop target of the row at an index, none for a row without one.
    SidebarDropArea(QTreeView* tree, DropTargetBinding target,
                    std::function<std::optional<SidebarDropTarget>(const QModelIndex&)> targetAt);

    // Repaints the highlight under the row the shared target names.
    void showTarget(const QModelIndex& row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The row's target when the row takes drops.
    std::optional<SidebarDropTarget> enabledTargetAt(const QPoint& position) const;
    void move(const std::optional<SidebarDropTarget>& now);

    QTreeView* tree_;
    DropTargetBinding target_;
    std::function<std::optional<SidebarDropTarget>(const QModelIndex&)> targetAt_;
    std::optional<SidebarDropTarget> hovered_;
    QWidget* highlight_ = nullptr;
};

} // namespace quillet
