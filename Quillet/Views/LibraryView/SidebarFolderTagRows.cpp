/*
 * Adds to the sidebar's tree what the plain rows lack: a new-folder button on the folders header,
 * folder and tag marks, and a closing row that opens the list of all tags. `decorate` works over
 * whatever rows stand in the tree and may meet rows it has already treated, so it adds the button
 * and the closing row only where they are absent. Context menus and drop targets look their folder
 * or tag up in the model's summary when asked for. The target of a drag is held as an item, not an
 * index, so its row can be found again in a rebuilt tree.
 */
#include "Views/LibraryView/SidebarFolderTagRows.hpp"

#include "Views/Alert.hpp"
#include "Views/Color.hpp"
#include "Views/LibraryView/SidebarView.hpp"
#include "Views/Symbol.hpp"
#include "Views/TagViews/CollectionIcon.hpp"
#include "Views/TagViews/TagDot.hpp"
#include "Views/TagViews/TagMenu.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

namespace quillet {
namespace {

using Kind = SidebarItem::Kind;

// The mark drawn in the icon's place: the emoji when there is one, else the tag's dot.
QIcon markIcon(TagColor color, const std::optional<std::string>& emoji, const QFont& font) {
    // 32 device pixels at ratio 2 make 16 by 16 logical units, so the painting below uses a
    // 16-unit rectangle; that is also the tree's icon size.
    QPixmap picture(32, 32);
    picture.setDevicePixelRatio(2);
    // A new pixmap holds undefined pixels until it is filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    std::optional<QString> text;
    if (emoji && !emoji->empty()) text = QString::fromStdString(*emoji);
    TagDot(color, text, text ? 8 : 10).paint(&painter, QRectF(0, 0, 16, 16), font, Color::secondary());
    return QIcon(picture);
}

// An empty string counts as no emoji, like an absent one. `showEmoji` dereferences the value, so
// its callers test with this first.
bool hasEmoji(const std::optional<std::string>& emoji) {
    return emoji && !emoji->empty();
}

// A row with an emoji shows it where the others show their symbol, so all titles line up;
// screen readers still hear the emoji with the name.
void showEmoji(QStandardItem* row, const std::string& name, const std::optional<std::string>& emoji,
               const QFont& font) {
    row->setIcon(markIcon(TagColor::none, emoji, font));
    // The rebuild wrote the emoji in front of the name. With the emoji now in the icon, the text
    // goes back to the name alone, or the emoji would appear twice.
    row->setText(QString::fromStdString(name));
    row->setData(QString::fromStdString(*emoji + " " + name), Qt::AccessibleTextRole);
}

// Finds a section's header among the top-level rows by its key; null when the section is not
// listed, as can happen to the tags.
QStandardItem* header(QStandardItemModel* rows, SidebarSection::Key key) {
    for (int s = 0; s < rows->rowCount(); ++s)
        if (rows->item(s)->data(SidebarView::sectionRole).toInt() == int(key)) return rows->item(s);
    return nullptr;
}

} // namespace

// The sidebar must already have its tree, since the constructor uses it. As the sidebar's child,
// this object is deleted with it.
SidebarFolderTagRows::SidebarFolderTagRows(AppModel& model, SidebarView& sidebar)
    : QObject(&sidebar), model_(model), sidebar_(sidebar) {
    DropTargetBinding binding{[this] { return dropTarget_; },
                              [this](std::optional<SidebarItem> item) { setDropTarget(std::move(item)); }};
    dropArea_ = new SidebarDropArea(sidebar_.tree(), binding, [this](const QModelIndex& row) {
        // Section headers and the "所有标签…" row map to no item, so they offer no target.
        auto item = sidebar_.itemAt(row);
        return item ? targetFor(*item) : std::nullopt;
    });
    // After the sidebar's own rebuild, which these signals start first.
    for (auto changed : {&AppModel::summaryChanged, &AppModel::aiSettingsChanged,
                         &AppModel::configurationChanged, &AppModel::lastReportChanged})
        connect(&model_, changed, this, &SidebarFolderTagRows::decorate);
    // The "所有标签…" row cannot be selected, so it answers to the click itself and the highlight
    // stays where it was.
    connect(sidebar_.tree(), &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.data(allTagsRole).toBool()) model_.setShowingAllTags(true);
    });
    decorate();
}

// The pointer leads into the model's summary, so use it at once and do not keep it across a change
// of the model. Null when no tag has the id.
const TagSummary* SidebarFolderTagRows::tag(std::int64_t id) const {
    for (const auto& candidate : model_.summary().tags)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

const DocumentCollection* SidebarFolderTagRows::collection(std::int64_t id) const {
    for (const auto& candidate : model_.summary().collections)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

void SidebarFolderTagRows::decorate() {
    QStandardItemModel* rows = sidebar_.rows();
    QTreeView* tree = sidebar_.tree();

    if (QStandardItem* folders = header(rows, SidebarSection::Key::folders)) {
        // A rebuild that finds nothing changed leaves the tree alone, with the button still on its
        // header. A real rebuild clears the rows, and the widget goes with them.
        if (!tree->indexWidget(folders->index())) {
            auto* bar = new QWidget;
            bar->setObjectName("foldersHeader");
            auto* layout = new QHBoxLayout(bar);
            layout->setContentsMargins(0, 0, 4, 0);
            layout->addStretch(1);
            auto* button = new QToolButton(bar);
            button->setIcon(Symbol::icon("plus"));
            button->setAutoRaise(true);
            button->setPopupMode(QToolButton::InstantPopup);
            button->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
            button->setToolTip(
                "新建文件夹：手动拖文档进去，或按条件自动收集（只记在 Quillet 里，不移动文件）");
            button->setAccessibleName("新建文件夹");
            auto* menu = new QMenu(button);
            menu->addAction("新建文件夹", this,
                            [this] { model_.newCollection(AppModel::CollectionKind::plain, {}); });
            menu->addAction("新建智能文件夹…", this,
                            [this] { model_.newCollection(AppModel::CollectionKind::smart, {}); });
            button->setMenu(menu);
            layout->addWidget(button);
            // The tree takes ownership of the bar here. When the bar is deleted the button goes
            // too, and `newFolder_`, a QPointer, turns null by itself.
            tree->setIndexWidget(folders->index(), bar);
            newFolder_ = button;
        }
        for (int r = 0; r < folders->rowCount(); ++r) {
            QStandardItem* row = folders->child(r);
            auto item = sidebar_.itemAt(row->index());
            if (!item || item->kind() != Kind::collection) continue;
            const DocumentCollection* shown = collection(item->id());
            // A folder the summary does not list keeps the symbol the rebuild gave it.
            if (!shown) continue;
            if (hasEmoji(shown->emoji)) {
                showEmoji(row, shown->name, shown->emoji, tree->font());
            } else {
                row->setIcon(CollectionIcon(shown->isSmart()).icon());
            }
        }
    }

    if (QStandardItem* tags = header(rows, SidebarSection::Key::tags)) {
        bool hasAllTags = false;
        for (int r = 0; r < tags->rowCount(); ++r) {
            QStandardItem* row = tags->child(r);
            if (row->data(allTagsRole).toBool()) {
                hasAllTags = true;
                continue;
            }
            auto item = sidebar_.itemAt(row->index());
            if (!item || item->kind() != Kind::tag) continue;
            const TagSummary* shown = tag(item->id());
            if (!shown) continue;
            if (hasEmoji(shown->emoji)) {
                showEmoji(row, shown->name, shown->emoji, tree->font());
            } else {
                // Replaces the one symbol the rebuild gives to tags without an emoji with a dot in
                // the tag's own colour.
                row->setIcon(markIcon(shown->color, std::nullopt, tree->font()));
            }
        }
        // Appended after the tag rows, and only when the loop above did not meet it, or repeated
        // runs on the same tree would stack up copies.
        if (!hasAllTags) {
            auto* allTags = new QStandardItem(Symbol::icon("circle.dashed", Color::secondary()), "所有标签…");
            allTags->setFlags(Qt::ItemIsEnabled);
            allTags->setForeground(Color::secondary());
            allTags->setData(true, allTagsRole);
            tags->appendRow(allTags);
        }
    }
    // Rebuilding invalidates the old indexes, so the target's row is looked up afresh; when that
    // row is gone, the lookup gives an invalid index.
    if (dropTarget_) dropArea_->showTarget(sidebar_.indexOf(*dropTarget_));
}

// The sidebar asks here first for a single row and falls back to its general menu on null, which
// also covers a folder or tag that has left the summary.
QMenu* SidebarFolderTagRows::menu(const SidebarItem& item, QWidget* parent) {
    if (item.kind() == Kind::tag) {
        const TagSummary* shown = tag(item.id());
        if (!shown) return nullptr;
        return new TagMenu(
            model_, *shown, [this](NameIconSheet::Target target) { edit(std::move(target)); }, parent);
    }
    if (item.kind() != Kind::collection) return nullptr;
    const DocumentCollection* shown = collection(item.id());
    if (!shown) return nullptr;
    auto* menu = new QMenu(parent);
    // The actions run after this method has returned, when the summary may have changed, so they
    // capture a copy instead of the pointer.
    const DocumentCollection folder = *shown;
    menu->addAction("编辑名称与图标…", this,
                    [this, folder] { edit(NameIconSheet::Target::collection(folder)); });
    if (folder.isSmart())
        menu->addAction("编辑条件…", this, [this, folder] { model_.editCollection(folder); });
    menu->addSeparator();
    menu->addAction("删除文件夹", this, [this, folder] { confirmDeleting(folder); })
        ->setObjectName("destructive");
    return menu;
}

// Each call builds a new target, but all of them read and write the same `dropTarget_` through the
// binding.
std::optional<SidebarDropTarget> SidebarFolderTagRows::targetFor(const SidebarItem& item) {
    DropTargetBinding binding{[this] { return dropTarget_; },
                              [this](std::optional<SidebarItem> next) { setDropTarget(std::move(next)); }};
    switch (item.kind()) {
    case Kind::starred:
        return SidebarDropTarget{
            .item = item,
            .target = binding,
            .isEnabled = true,
            .action = [this](const std::vector<QUrl>& urls) { return model_.starFiles(urls); }};
    case Kind::collection: {
        const DocumentCollection* shown = collection(item.id());
        // A smart folder, or one missing from the summary, still gets a target, but a disabled
        // one; a missing tag further down gets none.
        const bool plain = shown && !shown->isSmart();
        return SidebarDropTarget{item, binding, plain, [this, id = item.id()](const std::vector<QUrl>& urls) {
                                     return model_.addFiles(urls, id);
                                 }};
    }
    case Kind::tag: {
        const TagSummary* shown = tag(item.id());
        if (!shown) return std::nullopt;
        // Tags are added by name where folders go by id. The name is captured as it was when the
        // target was built.
        return SidebarDropTarget{.item = item,
                                 .target = binding,
                                 .isEnabled = true,
                                 .action = [this, name = shown->name](const std::vector<QUrl>& urls) {
                                     return model_.addTagToFiles(name, urls);
                                 }};
    }
    case Kind::all:
    case Kind::recent:
    case Kind::duplicates:
    case Kind::unimported:
    case Kind::dependencies:
    case Kind::ignored:
    case Kind::pendingTags:
    case Kind::project:
    case Kind::scope:
    case Kind::recordings:
        return std::nullopt; // the other rows take no drops
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new kind is left out.
    return std::nullopt;
}

void SidebarFolderTagRows::setDropTarget(std::optional<SidebarItem> item) {
    // Setting the target it already has ends here, without another repaint.
    if (dropTarget_ == item) return;
    dropTarget_ = std::move(item);
    // With no target, or one whose row is not listed, the index passed on is invalid and names no
    // row.
    dropArea_->showTarget(dropTarget_ ? sidebar_.indexOf(*dropTarget_) : QModelIndex());
}

void SidebarFolderTagRows::confirmDeleting(const DocumentCollection& collection) {
    // One question at a time: asking about a second folder closes the box still open for the
    // first.
    if (deleting_) deleting_->close();
    auto* box = Alert::make(&sidebar_, QString::fromStdString("删除文件夹“" + collection.name + "”？"),
                            "只删除这个文件夹，里面的文档和磁盘上的文件都不受影响。", QMessageBox::Warning);
    deleting_ = box;
    QPushButton* remove = box->addButton("删除", QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton("取消", QMessageBox::RejectRole);
    // Pressing Enter cancels, so deleting takes a deliberate choice.
    box->setDefaultButton(cancel);
    // `open` below returns at once and the click comes later, when the caller's folder may be
    // gone, so the id is captured by value.
    connect(remove, &QPushButton::clicked, this, [this, id = collection.id] { model_.deleteCollection(id); });
    box->open();
}

void SidebarFolderTagRows::edit(NameIconSheet::Target target) {
    if (editing_) editing_->close();
    auto* sheet = new NameIconSheet(model_, std::move(target), &sidebar_);
    // The sheet is deleted once closed and `editing_` then reads null, so the `close` above cannot
    // reach a dead sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    editing_ = sheet;
    sheet->open();
}

} // namespace quillet
