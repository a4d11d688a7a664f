// The menu bar: every command of the application in one table — its menu, title, key, the
// condition that disables it and what it does. The same QActions serve every window's menu
// bar, so a command is enabled, titled and triggered identically whichever window is in front;
// all of them act on the one model. Titles and enabled states are recomputed whenever a value
// they read changes (and before a menu opens); a disabled command's key does nothing.
//
// Keys are written in the product's modifier notation and turned into Linux keys by
// `PlatformText`; where the plain translation is taken by the desktop or depends on the
// keyboard layout, the table names the replacement key.
#pragma once

#include "Model/AppModel.hpp"
#include "Reader/ReaderViewState.hpp"

#include <QKeySequence>
#include <QObject>
#include <cstddef>
#include <functional>
#include <map>
#include <span>

class QAction;
class QMenu;
class QMenuBar;

namespace quillet {

class MarkdownEditor;

enum class CommandID {
    // File
    newNote,
    open,
    importFiles,
    importLink,
    record,
    editSource,
    save,
    rename,
    compare,
    feedAI,
    exportHTML,
    exportPDF,
    print,
    closeWindow,
    quit,
    // Edit
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    find,
    findNext,
    findPrevious,
    settings,
    // View
    sidebar,
    zoomIn,
    zoomOut,
    actualSize,
    rightPanel,
    graph,
    // Format
    formatTitle,
    formatHeading,
    formatSubheading,
    formatBody,
    formatCodeBlock,
    formatBulleted,
    formatNumbered,
    formatChecklist,
    formatToggleTasks,
    formatQuote,
    formatStrong,
    formatEmphasis,
    formatUnderline,
    formatStrikethrough,
    formatHighlight,
    formatCode,
    formatIndent,
    formatOutdent,
    // Library
    search,
    searchByMeaning,
    allTags,
    scanChanges,
    scanFull,
    stopScan,
    markAllRead,
    // Window
    mainWindow, // the last command: the table is checked to hold one row for each up to here
};

inline constexpr std::size_t commandCount = static_cast<std::size_t>(CommandID::mainWindow) + 1;

// What the enabling rules and the switching titles read.
struct CommandState {
    AppModel::Phase::Kind phase = AppModel::Phase::Kind::loading;
    bool hasDocument = false;
    bool isSourceMode = false;
    bool hasEditor = false;
    bool findTextEmpty = true;
    bool scanRunning = false;
    std::int64_t unread = 0;
    std::int64_t changed = 0;
    bool canFormat = false;
    bool outlineVisible = false;
    bool sidebarVisible = true;

    static CommandState of(const AppModel& model, const ReaderViewState& reader, bool sidebarVisible);
};

class AppCommands;

// One command, whole: where it sits in the menus, its title, its key, when it is enabled and
// what it does. A row names a switching title where the menu shows what a click will do.
struct CommandRow {
    enum class Divider { none, before };
    // Whether the reader's page keeps the key for its own selection (see `ownsKeyInPage`).
    enum class KeyInPage { menuBar, page };

    CommandID id;
    const char* menu;  // "文件", "编辑", "显示", "格式", "文库", "窗口"
    const char* title; // the title when the command has no switching title
    const char* key;   // in modifier symbols, empty for none
    bool (*isEnabled)(const CommandState&);
    void (*run)(AppCommands&);
    const char* (*switchingTitle)(const CommandState&) = nullptr;
    const char* linuxKey = nullptr; // the key used instead, where the translation is taken
    Divider divider = Divider::none;
    KeyInPage keyInPage = KeyInPage::menuBar;
};

class AppCommands final : public QObject {
    Q_OBJECT

public:
    // What the shell provides: windows and quitting.
    struct Hooks {
        std::function<void(const QString& id)> openWindow; // "main", "graph", "settings"
        std::function<void()> quit;
        // Starts a recording; without it the record item is left out of the menu.
        std::function<void()> record;
    };

    AppCommands(AppModel& model, ReaderViewState& reader, Hooks hooks, QObject* parent = nullptr);

    // The table, in menu order: one row for every command.
    static std::span<const CommandRow> table();
    static const CommandRow& row(CommandID id);
    static QKeySequence key(const CommandRow& row);
    static bool isEnabled(CommandID id, const CommandState& state);
    static QString title(const CommandRow& row, const CommandState& state);

    QAction* action(CommandID id) const { return actions_.at(id); }
    // Adds the menus, in order, to a window's menu bar.
    void fillMenuBar(QMenuBar* bar);
    CommandState state() const;
    bool isSidebarVisible() const { return sidebarVisible_; }

    // Whether a key press belongs to the menu bar even while the reader's page has the focus:
    // every command's key but those of the clipboard and of select-all, which the page handles
    // itself on its own selection.
    bool ownsKeyInPage(const QKeySequence& pressed) const;
    // Whether a key press is one of those the page handles itself (cut, copy, paste, select-all).
    bool isPageEditingKey(const QKeySequence& pressed) const;
    // The keys that more than one enabled action of a window answers to with the focus where it
    // is now (each such key does nothing but warn); empty when every key has one owner.
    static QList<QKeySequence> sharedKeys(QWidget* window);

public slots:
    void refresh();

signals:
    // The library window shows or hides its sidebar.
    void sidebarVisibilityRequested(bool visible);

protected:
    // Lets the menu bar's keys through before the page's editing keys (see `ownsKeyInPage`).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sendToFocus(const char* slot);
    void openWindow(const QString& id);
    void toggleSidebar();
    void feedAI();
    // The source editor the find commands reach in source mode.
    MarkdownEditor* shownSourceEditor() const;

    AppModel& model_;
    ReaderViewState& reader_;
    Hooks hooks_;
    std::map<CommandID, QAction*> actions_;
    bool sidebarVisible_ = true;
};

} // namespace quillet
