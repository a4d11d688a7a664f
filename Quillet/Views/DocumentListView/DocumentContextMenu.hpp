// The document list's context menu: the entries for the documents a right-click concerns, as
// plain values decided from the model when the menu opens (`entries`), and the QMenu made of
// them (`menu`). The concerned documents are the shown ones whose id is in the request, in list
// order; ids of documents the list does not show are ignored, and with none the menu is empty.
// Names of tags and folders are outside text: shown as written, never as a shortcut marker.
#pragma once

#include "Model/AppModel.hpp"

#include <QString>
#include <functional>
#include <set>
#include <vector>

class QMenu;
class QWidget;

namespace quillet {

struct DocumentMenuEntry {
    enum class Kind { item, divider, submenu };
    enum class Command {
        none,
        reveal,
        openDefault,
        rename,
        feedAI,
        removeFromFolder,
        toggleStar,
        starAll,
        markRead,
        markUnread,
        copyLinks,
        copyPaths,
        copySource,
        restore,
        removeFromLibrary,
        trash,
        addTag,
        newTag,
        addToFolder,
        newFolder,
    };

    Kind kind = Kind::item;
    QString text; // as the user reads it
    Command command = Command::none;
    bool enabled = true;
    bool destructive = false;
    std::int64_t target = 0; // the tag or folder of addTag, addToFolder and removeFromFolder
    std::string tagName;     // for addTag
    TagColor tagColor = TagColor::none;
    std::optional<std::string> tagEmoji;
    std::vector<DocumentMenuEntry> children;

    static DocumentMenuEntry divider() { return {Kind::divider}; }
};

class DocumentContextMenu {
public:
    // The submenu lists at most this many tags.
    static constexpr std::size_t tagLimit = 30;

    // The documents of the request: shown ones, in the list's order.
    static std::vector<DocumentRecord> documents(const AppModel& model, const std::set<std::int64_t>& ids);
    static std::vector<DocumentMenuEntry> entries(const AppModel& model, const std::set<std::int64_t>& ids);
    // Runs one entry on the documents; `askForNewTag` names a new tag for them.
    static void perform(AppModel& model, const DocumentMenuEntry& entry,
                        const std::vector<DocumentRecord>& documents,
                        const std::function<void(std::vector<std::int64_t>)>& askForNewTag);
    // The menu for the request; null when it would have no item.
    static QMenu* menu(AppModel& model, const std::set<std::int64_t>& ids,
                       std::function<void(std::vector<std::int64_t>)> askForNewTag, QWidget* parent);
    // A name as a menu item's text: "&" doubled, so it shows as written.
    static QString itemText(const QString& text);
};

} // namespace quillet
