// The library window's first column: the library's fixed views with their counts, folders,
// tags, projects and the source groups, with the status foot under them. Selecting a row sets
// the model's sidebar selection; every row is derived from the model (see SidebarSection), and
// the tree is rebuilt whenever a value it shows changes. Section headers are parents that
// cannot be selected; the tags, projects, AI-tool and place sections fold, and their state is
// kept in the settings under "sidebar.expanded.<key>" (anything but a Boolean there: open).
#pragma once

#include "Model/AppModel.hpp"
#include "Views/LibraryView/SidebarSection.hpp"

#include <QWidget>
#include <map>

class QMenu;
class QStandardItemModel;
class QTreeView;

namespace quillet {

class SidebarFolderTagRows;
class SyncBar;

class SidebarView final : public QWidget {
    Q_OBJECT

public:
    // Item data of a selectable row: its position in `items()`.
    static constexpr int itemRole = Qt::UserRole + 1;
    // Item data of a header: its SidebarSection::Key.
    static constexpr int sectionRole = Qt::UserRole + 2;

    static bool isExpanded(const QString& key);
    static void saveExpanded(const QString& key, bool value);

    explicit SidebarView(AppModel& model, QWidget* parent = nullptr);

    QTreeView* tree() const { return tree_; }
    QStandardItemModel* rows() const { return rows_; }
    SyncBar* foot() const { return foot_; }
    const std::vector<SidebarSection>& sections() const { return sections_; }
    SidebarFolderTagRows* folderTagRows() const { return folderTagRows_; }
    // The item of a selectable row; none for headers and other rows.
    std::optional<SidebarItem> itemAt(const QModelIndex& index) const;
    // The row of an item, invalid when the sidebar does not list it.
    QModelIndex indexOf(const SidebarItem& item) const;
    // The item of the highlighted row, none when no row is.
    std::optional<SidebarItem> highlightedItem() const;
    bool isSectionOpen(SidebarSection::Key key) const;
    // Opens or folds a section as a click on its header does; fixed sections stay open.
    void setSectionOpen(SidebarSection::Key key, bool open);
    // The context menu for the rows a click applies to; null when it would have no item.
    QMenu* contextMenu(const std::vector<SidebarItem>& items, QWidget* parent);

private slots:
    void rebuild();
    void followSelection();

private:
    void chooseRow(const QModelIndex& index);
    enum class Toggle : bool { collapsed, expanded };
    void sectionToggled(const QModelIndex& index, Toggle toggle);

    AppModel& model_;
    QTreeView* tree_ = nullptr;
    QStandardItemModel* rows_ = nullptr;
    SyncBar* foot_ = nullptr;
    SidebarFolderTagRows* folderTagRows_ = nullptr;
    std::vector<SidebarSection> sections_;
    std::vector<SidebarItem> items_;
    // The open state of the foldable sections by their key ("tags", …).
    std::map<QString, bool> open_;
    bool rebuilding_ = false;
};

} // namespace quillet
