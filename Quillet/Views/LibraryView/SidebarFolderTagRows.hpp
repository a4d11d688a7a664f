// The folder and tag rows of the sidebar beyond what the sections list: the folders header's
// new-folder menu, the folder and tag symbols, "所有标签…" under the tags, the context menus of
// folder and tag rows, the confirmation before a folder is deleted, the name-and-icon sheet,
// and the drop targets of "已收藏", plain folders and tags with their one shared highlight.
// It decorates the sidebar's tree after every rebuild (it is wired after the sidebar, so its
// handlers run after the sidebar's own) and calls only the model. Main thread only.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/LibraryView/SidebarDropTarget.hpp"
#include "Views/Sheets/NameIconSheet.hpp"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QToolButton>

class QMenu;

namespace quillet {

class SidebarView;

class SidebarFolderTagRows final : public QObject {
    Q_OBJECT

public:
    // Item data of the "所有标签…" row.
    static constexpr int allTagsRole = Qt::UserRole + 3;

    SidebarFolderTagRows(AppModel& model, SidebarView& sidebar);

    // The context menu of a folder or tag row; null for other rows.
    QMenu* menu(const SidebarItem& item, QWidget* parent);
    // The drop target of a row; none for rows that take no drops.
    std::optional<SidebarDropTarget> targetFor(const SidebarItem& item);

    // The row under a drag, highlighted; none when no drag is over a row that takes it.
    const std::optional<SidebarItem>& dropTarget() const { return dropTarget_; }
    SidebarDropArea* dropArea() const { return dropArea_; }
    QToolButton* newFolderButton() const { return newFolder_; }
    NameIconSheet* nameIconSheet() const { return editing_; }
    QMessageBox* deleteConfirmation() const { return deleting_; }

    // Asks before deleting the folder; only "删除" deletes.
    void confirmDeleting(const DocumentCollection& collection);
    void edit(NameIconSheet::Target target);

public slots:
    // Re-applies the header menu, the symbols and the "所有标签…" row to the rebuilt tree.
    void decorate();

private:
    void setDropTarget(std::optional<SidebarItem> item);
    const TagSummary* tag(std::int64_t id) const;
    const DocumentCollection* collection(std::int64_t id) const;

    AppModel& model_;
    SidebarView& sidebar_;
    std::optional<SidebarItem> dropTarget_;
    SidebarDropArea* dropArea_ = nullptr;
    QPointer<QToolButton> newFolder_;
    QPointer<NameIconSheet> editing_;
    QPointer<QMessageBox> deleting_;
};

} // namespace quillet
