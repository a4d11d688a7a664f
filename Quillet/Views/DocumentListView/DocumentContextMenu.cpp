/*
 * Decides which commands a right-click offers, builds the QMenu from them and runs the chosen one.
 * menu() asks entries() for plain values, and fill() turns these into actions, going down into
 * submenus. A triggered action calls perform(), which passes the command to the model, to
 * DocumentActions or to the desktop. The entries are not updated after they are made, so a new
 * menu is needed for each right-click.
 */
#include "Views/DocumentListView/DocumentContextMenu.hpp"

#include "Views/Color.hpp"
#include "Views/DocumentActions.hpp"
#include "Views/TagViews/TagDot.hpp"

#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QUrl>
#include <algorithm>

namespace quillet {
namespace {

using Entry = DocumentMenuEntry;
using Command = DocumentMenuEntry::Command;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

Entry item(QString label, Command command, bool enabled = true) {
    Entry entry;
    entry.text = std::move(label);
    entry.command = command;
    entry.enabled = enabled;
    return entry;
}

Entry tagMenu(const std::vector<TagSummary>& tags) {
    Entry menu;
    menu.kind = Entry::Kind::submenu;
    menu.text = "添加标签";
    // Takes the first tags in the given order: of 40 tags, 30 are listed, followed by the divider
    // and the new tag entry. Without tags the new tag entry stands alone.
    for (std::size_t n = 0; n < tags.size() && n < DocumentContextMenu::tagLimit; ++n) {
        Entry tag = item(text(tags[n].name), Command::addTag);
        tag.target = tags[n].id;
        tag.tagName = tags[n].name;
        tag.tagColor = tags[n].color;
        // Name, colour and emoji travel in the entry, so drawing the icon and running the command
        // need no lookup in the model.
        tag.tagEmoji = tags[n].emoji;
        menu.children.push_back(std::move(tag));
    }
    if (!tags.empty()) menu.children.push_back(Entry::divider());
    menu.children.push_back(item("新标签…", Command::newTag));
    return menu;
}

Entry folderMenu(const std::vector<DocumentCollection>& folders) {
    Entry menu;
    menu.kind = Entry::Kind::submenu;
    menu.text = "添加到文件夹";
    // Smart folders take their members from their conditions, never by hand.
    for (const DocumentCollection& folder : folders) {
        if (folder.isSmart()) continue;
        Entry target = item(text(folder.name), Command::addToFolder);
        target.target = folder.id;
        menu.children.push_back(std::move(target));
    }
    // Added even when no plain folder precedes it, unlike the divider in tagMenu.
    menu.children.push_back(Entry::divider());
    menu.children.push_back(item("新建文件夹…", Command::newFolder));
    return menu;
}

// The plain folder the list shows, if it is one.
std::optional<std::int64_t> shownPlainFolder(const AppModel& model) {
    const auto& selection = model.sidebarSelection();
    if (!selection || selection->kind() != SidebarItem::Kind::collection) return std::nullopt;
    // The selection gives only an id, so the summary is searched to learn whether the folder is
    // smart. An id not found there counts as no plain folder.
    for (const DocumentCollection& folder : model.summary().collections)
        if (folder.id == selection->id()) return folder.isSmart() ? std::nullopt : std::optional(folder.id);
    return std::nullopt;
}

std::vector<std::int64_t> idsOf(const std::vector<DocumentRecord>& documents) {
    std::vector<std::int64_t> ids;
    for (const DocumentRecord& record : documents)
        ids.push_back(record.id);
    return ids;
}

// Draws the tag's dot or emoji into a pixmap, since a menu action takes its picture as a QIcon.
QIcon tagIcon(const Entry& entry, const QFont& font) {
    const TagDot dot(entry.tagColor, entry.tagEmoji ? std::optional(text(*entry.tagEmoji)) : std::nullopt,
                     10);
    const QSizeF size = dot.sizeHint(font);
    const qreal ratio = 2;
    // The pixmap has twice the logical size in each direction, so a 12 by 10 dot gets 24 by 20
    // pixels. With the device pixel ratio set, the painter still works in 12 by 10 coordinates.
    QPixmap picture((size * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    // A new QPixmap holds undefined pixels, so it must be cleared before the dot is painted.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    dot.paint(&painter, QRectF(QPointF(0, 0), size), font, Color::secondary());
    return QIcon(picture);
}

// Adds the entries to the menu in order and calls itself for the children of a submenu. Each
// action gets its own copy of the entry, the documents and the callback.
void fill(QMenu* menu, const std::vector<Entry>& entries, AppModel& model,
          const std::vector<DocumentRecord>& documents,
          const std::function<void(std::vector<std::int64_t>)>& askForNewTag) {
    for (const Entry& entry : entries) {
        switch (entry.kind) {
        case Entry::Kind::divider:
            menu->addSeparator();
            break;
        case Entry::Kind::submenu: {
            QMenu* sub = menu->addMenu(DocumentContextMenu::itemText(entry.text));
            // A submenu's divider is never doubled, but it may come first ("添加到文件夹" without
            // plain folders), where the menu would hide it.
            sub->setSeparatorsCollapsible(false);
            fill(sub, entry.children, model, documents, askForNewTag);
            break;
        }
        case Entry::Kind::item: {
            QAction* action = menu->addAction(DocumentContextMenu::itemText(entry.text));
            action->setEnabled(entry.enabled);
            if (entry.command == Command::addTag) action->setIcon(tagIcon(entry, menu->font()));
            // The action holds the model by pointer: the menu never outlives the window's model.
            QObject::connect(action, &QAction::triggered, menu,
                             [model = &model, entry, documents, askForNewTag] {
                                 // Works on the documents captured when the menu was built, so a
                                 // list that changes while the menu is open does not alter what
                                 // the command applies to.
                                 DocumentContextMenu::perform(*model, entry, documents, askForNewTag);
                             });
            break;
        }
        }
    }
}

} // namespace

// QMenu reads a single "&" as the marker of a shortcut letter, so "R&D" must be passed as "R&&D".
QString DocumentContextMenu::itemText(const QString& text) {
    QString escaped = text;
    return escaped.replace('&', "&&");
}

// Walks the shown documents and not the ids, which gives the list's order. The first result is
// therefore the topmost one, and the commands for a single document act on it.
std::vector<DocumentRecord> DocumentContextMenu::documents(const AppModel& model,
                                                           const std::set<std::int64_t>& ids) {
    std::vector<DocumentRecord> concerned;
    if (ids.empty()) return concerned;
    for (DocumentRecord& record : model.visibleDocuments())
        if (ids.contains(record.id)) concerned.push_back(std::move(record));
    return concerned;
}

// Decides labels, order and enabled state from the number of documents, their flags and the
// sidebar selection. Some commands are left out when they do not apply, others stay visible but
// disabled.
std::vector<DocumentMenuEntry> DocumentContextMenu::entries(const AppModel& model,
                                                            const std::set<std::int64_t>& ids) {
    const std::vector<DocumentRecord> concerned = documents(model, ids);
    std::vector<Entry> menu;
    if (concerned.empty()) return menu;
    const std::size_t count = concerned.size();
    const DocumentRecord& first = concerned.front();
    // One note among the documents is enough to disable the Trash for the whole request.
    const bool anyNote = std::any_of(concerned.begin(), concerned.end(), [](const DocumentRecord& record) {
        return record.source == DocumentSource::appleNotes;
    });
    // A changed document counts as unread here. If one of three is unread or changed, the menu
    // offers to mark as read. If none is, marking as unread is offered only for a single document.
    const bool anyUnread = std::any_of(concerned.begin(), concerned.end(), [](const DocumentRecord& record) {
        return record.isUnread || record.isChanged;
    });
    const auto& selection = model.sidebarSelection();

    menu.push_back(item("在文件管理器中显示", Command::reveal));
    menu.push_back(item("用默认应用打开", Command::openDefault));
    // The mirrored notes are read-only copies: no new name, no Trash.
    if (count == 1)
        menu.push_back(item("重命名…", Command::rename, first.source != DocumentSource::appleNotes));
    menu.push_back(Entry::divider());
    menu.push_back(item(count == 1 ? QString("喂给 AI…") : "把 " + QString::number(count) + " 篇喂给 AI…",
                        Command::feedAI));
    menu.push_back(tagMenu(model.summary().tags));
    menu.push_back(folderMenu(model.summary().collections));
    // Removal is offered only while the list shows a plain folder, whose id becomes the target
    // that perform() passes on.
    if (auto folder = shownPlainFolder(model)) {
        Entry remove = item("从文件夹中移除", Command::removeFromFolder);
        remove.target = *folder;
        menu.push_back(std::move(remove));
    }
    menu.push_back(Entry::divider());
    if (count == 1)
        menu.push_back(item(first.isStarred ? "取消收藏" : "收藏", Command::toggleStar));
    else
        menu.push_back(item("全部收藏", Command::starAll));
    if (anyUnread)
        menu.push_back(item("标为已读", Command::markRead));
    else if (count == 1)
        menu.push_back(item("标为未读", Command::markUnread));
    menu.push_back(Entry::divider());
    menu.push_back(item("复制链接", Command::copyLinks));
    menu.push_back(item("复制路径", Command::copyPaths));
    // Enabled for one document only, because perform() copies the source of the first one.
    menu.push_back(item("复制 Markdown 源码", Command::copySource, count == 1));
    menu.push_back(Entry::divider());
    // In the list of ignored documents the entry that takes them back replaces the one that
    // removes them.
    if (selection && selection->kind() == SidebarItem::Kind::ignored)
        menu.push_back(item("收录", Command::restore));
    else
        menu.push_back(item("从文库中移除", Command::removeFromLibrary));
    Entry trash = item("移到废纸篓…", Command::trash, !anyNote);
    trash.destructive = true;
    menu.push_back(std::move(trash));
    return menu;
}

// Runs the command of one entry. Commands for a single document use the first record, and the
// others pass on all records or their ids. Disabled entries and an empty list do nothing, so this
// can also be called without a QMenu.
void DocumentContextMenu::perform(AppModel& model, const DocumentMenuEntry& entry,
                                  const std::vector<DocumentRecord>& documents,
                                  const std::function<void(std::vector<std::int64_t>)>& askForNewTag) {
    if (documents.empty() || !entry.enabled) return;
    const DocumentRecord& first = documents.front();
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a new Command missing here.
    switch (entry.command) {
    case Command::none:
        return;
    case Command::reveal:
        DocumentActions::revealInFinder(documents);
        return;
    case Command::openDefault:
        QDesktopServices::openUrl(QUrl::fromLocalFile(text(first.path)));
        return;
    case Command::rename:
        model.setRenameTarget(first);
        return;
    case Command::feedAI:
        // A new UUID gives each request its own identity, even when the same documents are asked
        // for twice.
        model.setPromptRequest(AppModel::PromptRequest{QUuid::createUuid(), idsOf(documents)});
        return;
    case Command::removeFromFolder:
        model.removeDocuments(idsOf(documents), entry.target);
        return;
    case Command::toggleStar:
        model.toggleStar(first);
        return;
    case Command::starAll:
        // Sets the star on all the documents, so those already starred keep it. Only the command
        // for a single document toggles.
        model.setStarred(idsOf(documents), true);
        return;
    case Command::markRead:
        model.markRead(idsOf(documents));
        return;
    case Command::markUnread:
        model.markUnread(first.id);
        return;
    case Command::copyLinks:
        DocumentActions::copyLinks(documents, model.linkIndex());
        return;
    case Command::copyPaths:
        DocumentActions::copyPaths(documents);
        return;
    case Command::copySource:
        DocumentActions::copySource(first);
        return;
    case Command::restore:
        model.setIgnored(idsOf(documents), false);
        return;
    case Command::removeFromLibrary:
        model.removeFromLibrary(documents);
        return;
    case Command::trash:
        model.setTrashRequest(documents);
        return;
    case Command::addTag:
        // The model is given the tag's name here, while the folder commands pass the id in target.
        model.addTag(entry.tagName, idsOf(documents));
        return;
    case Command::newTag:
        // An empty std::function would throw when called, so without a callback the command does
        // nothing.
        if (askForNewTag) askForNewTag(idsOf(documents));
        return;
    case Command::addToFolder:
        model.addDocuments(idsOf(documents), entry.target);
        return;
    case Command::newFolder:
        model.newCollection(AppModel::CollectionKind::plain, idsOf(documents));
        return;
    }
}

// Returns a new menu that the parent owns, if there is one. The caller must check for null, which
// means that no requested document is shown.
QMenu* DocumentContextMenu::menu(AppModel& model, const std::set<std::int64_t>& ids,
                                 std::function<void(std::vector<std::int64_t>)> askForNewTag,
                                 QWidget* parent) {
    const std::vector<Entry> made = entries(model, ids);
    if (made.empty()) return nullptr;
    auto* menu = new QMenu(parent);
    // entries() returns no documents, so they are collected again. Both reads happen within this
    // call, so the actions get the documents the entries were decided for.
    fill(menu, made, model, documents(model, ids), askForNewTag);
    return menu;
}

} // namespace quillet
