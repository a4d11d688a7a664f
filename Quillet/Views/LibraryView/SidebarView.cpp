/*
 * Shows the sections computed from the model as a two-level tree and carries the user's choices
 * back to the model. Changes in the model lead to `rebuild`, which refills the tree only when the
 * computed sections differ and then lets `followSelection` light the model's row. Clicks and keys
 * travel the other way, through `chooseRow` and `sectionToggled`. The flag `rebuilding_` separates
 * the two directions: while it is set, the tree's signals come from the code and are ignored. Rows
 * refer to their items by position in `items_`, so the two are refilled together.
 */
#include "Views/LibraryView/SidebarView.hpp"

#include "Model/Preferences.hpp"
#include "Views/Color.hpp"
#include "Views/LibraryView/RecordingOffer.hpp"
#include "Views/LibraryView/SidebarCount.hpp"
#include "Views/LibraryView/SidebarFolderTagRows.hpp"
#include "Views/LibraryView/SidebarTree.hpp"
#include "Views/LibraryView/SyncBar.hpp"
#include "Views/Symbol.hpp"

#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace quillet {
namespace {

constexpr const char* expansionPrefix = "sidebar.expanded.";
// These must match the expansion keys `SidebarSection::all` gives its foldable sections. A key
// missing here would not have its stored state read at start.
constexpr std::array<const char*, 4> expansionKeys{"tags", "projects", "aiTools", "places"};

} // namespace

// Reads a section's stored state, for instance under "sidebar.expanded.tags". The constructor
// copies the answers into `open_`, which the rebuilds use from then on.
bool SidebarView::isExpanded(const QString& key) {
    const QVariant stored = Preferences::settings().value(expansionPrefix + key);
    // The settings file keeps Booleans as the words "true" and "false"; anything else, or
    // nothing, leaves the section open.
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    if (stored.typeId() == QMetaType::QString) {
        if (stored.toString() == "false") return false;
        if (stored.toString() == "true") return true;
    }
    return true;
}

void SidebarView::saveExpanded(const QString& key, bool value) {
    Preferences::settings().setValue(expansionPrefix + key, value);
}

SidebarView::SidebarView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Must come before the first `rebuild` below, which takes each foldable section's state from
    // `open_`.
    for (const char* key : expansionKeys)
        open_[key] = isExpanded(key);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tree_ = new SidebarTree(this);
    tree_->setObjectName("sidebar");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setIndentation(6);
    tree_->setItemsExpandable(true);
    // A single click already folds or unfolds a header, so the built-in double-click toggle would
    // act on top of it.
    tree_->setExpandsOnDoubleClick(false);
    tree_->setFrameShape(QFrame::NoFrame);
    // The sidebar sits on the window's colour, like the foot under it, apart from the white list.
    QPalette palette = tree_->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    tree_->setPalette(palette);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setUniformRowHeights(false);
    tree_->setIconSize(QSize(16, 16));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setItemDelegate(new SidebarCount(tree_));
    rows_ = new QStandardItemModel(this);
    tree_->setModel(rows_);
    layout->addWidget(tree_, 1);
    foot_ = new SyncBar(model_, this);
    layout->addWidget(foot_);

    // `setModel` gives the tree a new selection model, so this connection has to follow it.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { chooseRow(index); });
    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // Only section headers carry `sectionRole`; clicks on item rows are handled through the
        // current-row change above.
        if (!index.data(sectionRole).isValid()) return;
        if (index.data(SidebarCount::collapsibleRole).toBool())
            tree_->setExpanded(index, !tree_->isExpanded(index));
    });
    connect(tree_, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { sectionToggled(index, Toggle::expanded); });
    connect(tree_, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { sectionToggled(index, Toggle::collapsed); });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Empty space gives an invalid index and a header has no item data, so neither opens a
        // menu.
        const QVariant row = tree_->indexAt(at).data(itemRole);
        if (!row.isValid()) return;
        QMenu* menu = contextMenu({items_.at(row.toULongLong())}, this);
        if (!menu) return;
        // `popup` returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(tree_->viewport()->mapToGlobal(at));
    });

    for (auto changed : {&AppModel::summaryChanged, &AppModel::aiSettingsChanged,
                         &AppModel::configurationChanged, &AppModel::lastReportChanged})
        connect(&model_, changed, this, &SidebarView::rebuild);
    if (RecordingOffer::shared().isOffered())
        RecordingOffer::shared().observeCount(this, [this] { rebuild(); });
    connect(&model_, &AppModel::sidebarSelectionChanged, this, &SidebarView::followSelection);
    rebuild();
    // Last: its handlers run after the rebuilds above.
    folderTagRows_ = new SidebarFolderTagRows(model_, *this);
}

// Computes the sections anew and refills the tree from them, keeping each foldable section as the
// user left it.
void SidebarView::rebuild() {
    const RecordingOffer& offer = RecordingOffer::shared();
    auto sections =
        SidebarSection::all(model_, offer.isOffered() ? std::optional(offer.count()) : std::nullopt);
    // Equal sections leave the tree untouched. The row count lets the first call through while the
    // tree is still empty.
    if (sections == sections_ && rows_->rowCount() > 0) return;
    // Refilling makes the tree report expansions that the user did not ask for; without the flag
    // they would be saved as the user's choices.
    rebuilding_ = true;
    sections_ = std::move(sections);
    items_.clear();
    rows_->clear();
    const QColor dimmed = Color::secondary();
    for (const SidebarSection& section : sections_) {
        auto* header = new QStandardItem(section.title);
        header->setFlags(Qt::ItemIsEnabled);
        header->setData(int(section.key), sectionRole);
        header->setData(true, SidebarCount::headerRole);
        header->setData(section.isCollapsible(), SidebarCount::collapsibleRole);
        for (const SidebarRow& row : section.rows) {
            // The emoji of a folder or tag stands in for its symbol.
            auto* item = new QStandardItem(row.emoji.isEmpty() ? row.title : row.emoji + " " + row.title);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (row.emoji.isEmpty()) item->setIcon(Symbol::icon(row.symbol));
            // The position is taken before the push below, so it is the item's own index, counted
            // across sections: five library rows take 0 to 4 and the first folder gets 5.
            item->setData(qulonglong(items_.size()), itemRole);
            item->setData(qlonglong(row.count), SidebarCount::countRole);
            if (row.dimmed) item->setForeground(dimmed);
            items_.push_back(row.item);
            header->appendRow(item);
        }
        rows_->appendRow(header);
        // Sections without an expansion key are open regardless of `open_`.
        const bool open = !section.isCollapsible() || open_[section.expansionKey];
        header->setData(open, SidebarCount::expandedRole);
        // The header has a valid index only once it is in the model, so this follows `appendRow`.
        tree_->setExpanded(header->index(), open);
    }
    // Lowered before `followSelection`, which raises and lowers the flag itself.
    rebuilding_ = false;
    followSelection();
}

// Moves the tree's highlight to the model's selection, never the reverse.
void SidebarView::followSelection() {
    const QModelIndex target = [&] {
        const auto shown = SidebarSection::highlighted(model_.sidebarSelection());
        return shown ? indexOf(*shown) : QModelIndex();
    }();
    // Setting the current index fires `chooseRow`, which would otherwise send the selection back
    // to the model. The flag does not nest: it ends up false whatever it was before.
    rebuilding_ = true;
    if (target.isValid()) {
        tree_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    } else {
        // The selected item may have no row, such as a tag left out of the short list. Clearing
        // also drops the current index, so clicking the row that was lit before counts as a change
        // again.
        tree_->selectionModel()->clear();
    }
    rebuilding_ = false;
}

// Searches every section for the item; invalid when none lists it. Rows without item data, such as
// the one added under the tags, are passed over.
QModelIndex SidebarView::indexOf(const SidebarItem& item) const {
    for (int s = 0; s < rows_->rowCount(); ++s) {
        QStandardItem* header = rows_->item(s);
        for (int r = 0; r < header->rowCount(); ++r) {
            const QVariant row = header->child(r)->data(itemRole);
            if (row.isValid() && items_.at(row.toULongLong()) == item) return header->child(r)->index();
        }
    }
    return {};
}

// Gives none for an invalid index, a header or a position beyond `items_`, so callers can pass
// whatever row lies under the pointer.
std::optional<SidebarItem> SidebarView::itemAt(const QModelIndex& index) const {
    const QVariant row = index.data(itemRole);
    if (!row.isValid() || row.toULongLong() >= items_.size()) return std::nullopt;
    return items_.at(row.toULongLong());
}

std::optional<SidebarItem> SidebarView::highlightedItem() const {
    const auto selected = tree_->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return std::nullopt;
    const QVariant row = selected.first().data(itemRole);
    if (!row.isValid()) return std::nullopt;
    return items_.at(row.toULongLong());
}

void SidebarView::chooseRow(const QModelIndex& index) {
    if (rebuilding_) return;
    const QVariant row = index.data(itemRole);
    // Headers can become current, for example by keyboard, and clearing makes the current index
    // invalid; neither is a choice.
    if (!row.isValid()) return;
    const SidebarItem& chosen = items_.at(row.toULongLong());
    // The sub-lists of "未收录" show as that row: choosing it again while one of them is
    // listed is no change.
    if (SidebarSection::highlighted(model_.sidebarSelection()) == chosen) return;
    model_.setSidebarSelection(chosen);
}

// A section that is not listed now counts as closed.
bool SidebarView::isSectionOpen(SidebarSection::Key key) const {
    for (int s = 0; s < rows_->rowCount(); ++s)
        if (rows_->item(s)->data(sectionRole).toInt() == int(key))
            return tree_->isExpanded(rows_->index(s, 0));
    return false;
}

// Goes through the tree, so `sectionToggled` records the new state just as for a click. Nothing
// happens when the section is not listed.
void SidebarView::setSectionOpen(SidebarSection::Key key, bool open) {
    for (int s = 0; s < rows_->rowCount(); ++s)
        if (rows_->item(s)->data(sectionRole).toInt() == int(key))
            tree_->setExpanded(rows_->index(s, 0), open);
}

// Both the mouse and the keyboard end up here, through the tree's expanded and collapsed signals.
void SidebarView::sectionToggled(const QModelIndex& index, Toggle toggle) {
    if (rebuilding_) return;
    const bool open = toggle == Toggle::expanded;
    const QVariant key = index.data(sectionRole);
    if (!key.isValid()) return;
    for (const SidebarSection& section : sections_) {
        if (int(section.key) != key.toInt()) continue;
        if (!section.isCollapsible()) {
            // The library and the folders stay open, whatever the keyboard asks.
            if (!open) tree_->setExpanded(index, true);
            return;
        }
        // The state goes to three places: `open_` for the next rebuild, the settings for the next
        // start, and the header's role for the delegate that draws it.
        open_[section.expansionKey] = open;
        saveExpanded(section.expansionKey, open);
        rows_->setData(index, open, SidebarCount::expandedRole);
        return;
    }
}

QMenu* SidebarView::contextMenu(const std::vector<SidebarItem>& items, QWidget* parent) {
    // A single folder or tag row gets its own menu in place of the general one built below.
    if (items.size() == 1)
        if (QMenu* own = folderTagRows_->menu(items.front(), parent)) return own;
    auto* menu = new QMenu(parent);
    // One such row among several is enough, since the action marks everything read, not just the
    // rows given.
    const bool markable = std::any_of(items.begin(), items.end(), [](const SidebarItem& item) {
        return item.kind() == SidebarItem::Kind::all || item.kind() == SidebarItem::Kind::recent;
    });
    if (markable) menu->addAction("全部标为已读", this, [this] { model_.markAllRead(); });
    // A single source-group row switches its group's import.
    if (items.size() == 1 && items.front().kind() == SidebarItem::Kind::scope) {
        const ImportScopeGroup group = items.front().group();
        // Captured together with the label, so the action does what the menu said even if the
        // model changes while it is open.
        const bool imported = model_.importsGroup(group);
        menu->addAction(imported ? "不再收录" : "收录", this,
                        [this, group, imported] { model_.setImports(group, !imported); });
    }
    // No entry applied, so the caller gets null instead of an empty menu.
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

} // namespace quillet
