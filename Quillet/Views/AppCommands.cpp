/*
 * Drives the menu commands from one static table: a row gives a command's menu, title, key,
 * enabling rule and action. The constructor turns the rows into QActions, and fillMenuBar puts
 * those same actions into a window's menu bar. On a change in the model or the reader, refresh
 * takes one CommandState snapshot and lets the rules and switching titles set the actions. A
 * triggered action tests its rule again on a new snapshot before its row runs. An application-wide
 * event filter decides which keys the reader's page may take while it has the focus, so the
 * actions must exist before it is installed.
 */
#include "Views/AppCommands.hpp"

#include "Support/KeyedTable.hpp"
#include "Views/Editor/MarkdownEditor.hpp"
#include "Views/PlatformText.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <array>
#include <set>

namespace quillet {
namespace {

using ID = CommandID;
using Kind = AppModel::Phase::Kind;

// Whether the focus is in the reader's page (the engine's own widget inside the web view).
bool isInPage(const QWidget* focus) {
    // The focus lies on a widget somewhere below the view, so the parents are climbed until one
    // matches. The test goes by class name at run time and needs no web engine header. With no
    // focus at all the loop doesn't start and the answer is false.
    for (; focus; focus = focus->parentWidget())
        if (focus->inherits("QWebEngineView")) return true;
    return false;
}

// Whether an action's key is in effect with the focus where it is.
bool isInEffect(const QAction* action, const QWidget* focus) {
    // Qt gives an action's shortcut a scope. Window and application scope hold wherever the focus
    // is in the window; the two widget scopes depend on which widgets the action was added to.
    const Qt::ShortcutContext context = action->shortcutContext();
    if (context == Qt::WindowShortcut || context == Qt::ApplicationShortcut) return true;
    for (const QObject* holder : action->associatedObjects()) {
        const auto* widget = qobject_cast<const QWidget*>(holder);
        // A holder that is hidden, such as a closed menu, cannot make a widget-scoped key work, so
        // it is passed over; another holder may still do so.
        if (!widget || !widget->isVisible()) continue;
        // Qt::WidgetShortcut needs the focus on the holder itself. The other remaining scope, the
        // widget with its children, also accepts a focus anywhere inside the holder.
        if (context == Qt::WidgetShortcut ? focus == widget : widget->isAncestorOf(focus) || focus == widget)
            return true;
    }
    return false;
}

// The enabling rules the rows name.
bool always(const CommandState&) {
    // Rows without a condition still need a function here, because isEnabled calls the row's
    // pointer without testing it for null.
    return true;
}

// A CommandState starts in the loading phase, so the commands under this rule stay disabled until
// the model reports the library phase.
bool inLibrary(const CommandState& state) {
    return state.phase == Kind::library;
}

bool withDocument(const CommandState& state) {
    return state.hasDocument;
}

// Asks only whether the model holds an editor, not whether source mode is showing or a document is
// open.
bool withEditor(const CommandState& state) {
    return state.hasEditor;
}

// Export and print take the rendered page, which source mode does not show.
bool withRenderedDocument(const CommandState& state) {
    return state.hasDocument && !state.isSourceMode;
}

// The state carries the reader's search text only. In source mode that text says nothing about the
// editor's own search, so the command stays enabled there; in the rendered page an empty text
// leaves nothing to repeat.
bool canFindAgain(const CommandState& state) {
    return state.isSourceMode || !state.findTextEmpty;
}

bool canStartScan(const CommandState& state) {
    return inLibrary(state) && !state.scanRunning;
}

// The counterpart of canStartScan: in the library with a scan running, both scan commands are
// disabled and the stop command is enabled. The phase is not tested, so a running scan can be
// stopped outside the library too.
bool whileScanning(const CommandState& state) {
    return state.scanRunning;
}

// Either count is enough: 0 unread with 3 changed enables the command, and only 0 with 0 disables
// it.
bool withUnreadOrChanged(const CommandState& state) {
    return state.unread != 0 || state.changed != 0;
}

bool canFormat(const CommandState& state) {
    return state.canFormat;
}

// The switching titles.
const char* editSourceTitle(const CommandState& state) {
    return state.isSourceMode ? "回到排版视图" : "编辑 Markdown 源码";
}

// Reads the same flag that the command's action inverts, so the title and the effect of the click
// agree: a visible panel offers to hide itself.
const char* rightPanelTitle(const CommandState& state) {
    return state.outlineVisible ? "隐藏右侧面板" : "显示右侧面板";
}

const char* sidebarTitle(const CommandState& state) {
    return state.sidebarVisible ? "隐藏边栏" : "显示边栏";
}

} // namespace

// Row order matters: fillMenuBar starts a new menu whenever the menu name differs from the row
// before, so the rows of one menu must stay together or the bar gets two menus of that name. The
// initializers must follow the order of CommandRow's fields, and the lambdas must capture nothing,
// since they are stored as plain function pointers.
std::span<const CommandRow> AppCommands::table() {
    using Divider = CommandRow::Divider;
    using F = FormatCommand;
    constexpr auto before = Divider::before;
    constexpr auto inPage = CommandRow::KeyInPage::page;
    // ⌘ Ctrl, ⇧ Shift, ⌥ Alt, ⌃⌘ Ctrl+Alt. Replacements: Ctrl+Shift+U is the input method's
    // Unicode entry, Ctrl+. its emoji entry; Ctrl+Shift+7 and +9 depend on the layout (Shift
    // turns the digit into a symbol); Ctrl+Alt+D shows the desktop on some desktops.
    // clang-format off
    static constexpr CommandRow commands[]{
        {.id = ID::newNote, .menu = "文件", .title = "新建笔记", .key = "⌘N", .isEnabled = inLibrary,
         .run = [](AppCommands& c) { c.model_.newNote(); }},
        {.id = ID::open, .menu = "文件", .title = "打开…", .key = "⌘O", .isEnabled = always,
         .run = [](AppCommands& c) { c.model_.showOpenPanel(); }},
        {.id = ID::importFiles, .menu = "文件", .title = "导入文件…", .key = "⇧⌘I", .isEnabled = inLibrary,
         .run = [](AppCommands& c) { c.model_.showImportPanel(); }},
        {.id = ID::importLink, .menu = "文件", .title = "从网页链接导入…", .key = "⌥⇧⌘I", .isEnabled = inLibrary,
         .run = [](AppCommands& c) { c.model_.setShowingLinkImport(true); }},
        {.id = ID::record, .menu = "文件", .title = "录音", .key = "⌥⌘R", .isEnabled = inLibrary,
         .run = [](AppCommands& c) { if (c.hooks_.record) c.hooks_.record(); },
         .divider = before},
        {.id = ID::editSource, .menu = "文件", .title = "编辑 Markdown 源码", .key = "⌘E", .isEnabled = withDocument,
         .run = [](AppCommands& c) { c.model_.toggleEditing(); },
         .switchingTitle = editSourceTitle, .divider = before},
        {.id = ID::save, .menu = "文件", .title = "保存", .key = "⌘S", .isEnabled = withEditor,
         .run = [](AppCommands& c) { if (auto editor = c.model_.editor()) (void)editor->saveIfNeeded(); }},
        {.id = ID::rename, .menu = "文件", .title = "重命名…", .key = "", .isEnabled = withDocument,
         .run = [](AppCommands& c) {
             // The document is asked for again because it is optional; without one there is
             // nothing to rename and the command does nothing.
             if (auto document = c.model_.reader().document()) c.model_.setRenameTarget(*document);
         }},
        {.id = ID::compare, .menu = "文件", .title = "与上一个版本对比", .key = "⌥⌘D", .isEnabled = withDocument,
         .run = [](AppCommands& c) { c.model_.compareWithPreviousVersion(); },
         .linuxKey = "Ctrl+Shift+D"},
        {.id = ID::feedAI, .menu = "文件", .title = "喂给 AI…", .key = "⇧⌘L", .isEnabled = withDocument,
         .run = [](AppCommands& c) { c.feedAI(); },
         .divider = before},
        {.id = ID::exportHTML, .menu = "文件", .title = "导出为 HTML…", .key = "", .isEnabled = withRenderedDocument,
         .run = [](AppCommands& c) { c.model_.exportCurrent(Desktop::ExportType::html); }},
        {.id = ID::exportPDF, .menu = "文件", .title = "导出为 PDF…", .key = "", .isEnabled = withRenderedDocument,
         .run = [](AppCommands& c) { c.model_.exportCurrent(Desktop::ExportType::pdf); }},
        {.id = ID::print, .menu = "文件", .title = "打印…", .key = "⌘P", .isEnabled = withRenderedDocument,
         .run = [](AppCommands& c) {
             if (QWidget* window = QApplication::activeWindow()) c.reader_.printDocument(window);
         },
         .divider = before},
        {.id = ID::closeWindow, .menu = "文件", .title = "关闭窗口", .key = "⌘W", .isEnabled = always,
         .run = [](AppCommands&) { if (QWidget* window = QApplication::activeWindow()) window->close(); },
         .divider = before},
        {.id = ID::quit, .menu = "文件", .title = "退出", .key = "⌘Q", .isEnabled = always,
         .run = [](AppCommands& c) { if (c.hooks_.quit) c.hooks_.quit(); }},

        {.id = ID::undo, .menu = "编辑", .title = "撤销", .key = "⌘Z", .isEnabled = always,
         .run = [](AppCommands& c) { c.model_.undo(); }},
        {.id = ID::redo, .menu = "编辑", .title = "重做", .key = "⇧⌘Z", .isEnabled = always,
         .run = [](AppCommands& c) { c.model_.redo(); }},
        {.id = ID::cut, .menu = "编辑", .title = "剪切", .key = "⌘X", .isEnabled = always,
         .run = [](AppCommands& c) { c.sendToFocus("cut"); },
         .divider = before, .keyInPage = inPage},
        {.id = ID::copy, .menu = "编辑", .title = "复制", .key = "⌘C", .isEnabled = always,
         .run = [](AppCommands& c) { c.sendToFocus("copy"); },
         .keyInPage = inPage},
        {.id = ID::paste, .menu = "编辑", .title = "粘贴", .key = "⌘V", .isEnabled = always,
         .run = [](AppCommands& c) { c.sendToFocus("paste"); },
         .keyInPage = inPage},
        {.id = ID::selectAll, .menu = "编辑", .title = "全选", .key = "⌘A", .isEnabled = always,
         .run = [](AppCommands& c) { c.sendToFocus("selectAll"); },
         .keyInPage = inPage},
        {.id = ID::find, .menu = "编辑", .title = "查找…", .key = "⌘F", .isEnabled = withDocument,
         .run = [](AppCommands& c) {
             // The three find commands split in the same way: the rendered page is searched
             // through the reader's state, source mode through the editor widget itself. If no
             // editor is found, nothing happens.
             if (!c.model_.isSourceMode()) c.reader_.setFindBarVisible(true);
             else if (auto* editor = c.shownSourceEditor()) editor->showFindBar();
         },
         .divider = before},
        {.id = ID::findNext, .menu = "编辑", .title = "查找下一个", .key = "⌘G", .isEnabled = canFindAgain,
         .run = [](AppCommands& c) {
             if (!c.model_.isSourceMode()) c.reader_.findNext();
             else if (auto* editor = c.shownSourceEditor()) editor->findNext();
         }},
        {.id = ID::findPrevious, .menu = "编辑", .title = "查找上一个", .key = "⇧⌘G", .isEnabled = canFindAgain,
         .run = [](AppCommands& c) {
             if (!c.model_.isSourceMode()) c.reader_.findPrevious();
             else if (auto* editor = c.shownSourceEditor()) editor->findPrevious();
         }},
        {.id = ID::settings, .menu = "编辑", .title = "设置…", .key = "⌘,", .isEnabled = always,
         .run = [](AppCommands& c) { c.openWindow("settings"); },
         .divider = before},

        {.id = ID::sidebar, .menu = "显示", .title = "隐藏边栏", .key = "⌃⌘S", .isEnabled = inLibrary,
         .run = [](AppCommands& c) { c.toggleSidebar(); },
         .switchingTitle = sidebarTitle},
        {.id = ID::zoomIn, .menu = "显示", .title = "放大", .key = "⌘=", .isEnabled = always,
         .run = [](AppCommands& c) { c.reader_.zoomIn(); },
         .divider = before},
        {.id = ID::zoomOut, .menu = "显示", .title = "缩小", .key = "⌘-", .isEnabled = always,
         .run = [](AppCommands& c) { c.reader_.zoomOut(); }},
        {.id = ID::actualSize, .menu = "显示", .title = "实际大小", .key = "⌘0", .isEnabled = always,
         .run = [](AppCommands& c) { c.reader_.setZoom(1.0); }},
        {.id = ID::rightPanel, .menu = "显示", .title = "显示右侧面板", .key = "⌃⌘I", .isEnabled = always,
         .run = [](AppCommands& c) { c.reader_.setOutlineVisible(!c.reader_.isOutlineVisible()); },
         .switchingTitle = rightPanelTitle},
        {.id = ID::graph, .menu = "显示", .title = "关系图", .key = "⌥⌘G", .isEnabled = always,
         .run = [](AppCommands& c) { c.openWindow("graph"); }},

        {.id = ID::formatTitle, .menu = "格式", .title = "标题", .key = "⇧⌘T", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::title); }},
        {.id = ID::formatHeading, .menu = "格式", .title = "小标题", .key = "⇧⌘H", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::heading); }},
        {.id = ID::formatSubheading, .menu = "格式", .title = "副标题", .key = "⇧⌘J", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::subheading); }},
        {.id = ID::formatBody, .menu = "格式", .title = "正文", .key = "⇧⌘B", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::body); }},
        {.id = ID::formatCodeBlock, .menu = "格式", .title = "代码块", .key = "", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::codeBlock); }},
        {.id = ID::formatBulleted, .menu = "格式", .title = "项目符号列表", .key = "⇧⌘7", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::bulleted); },
         .linuxKey = "Ctrl+7", .divider = before},
        {.id = ID::formatNumbered, .menu = "格式", .title = "编号列表", .key = "⇧⌘9", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::numbered); },
         .linuxKey = "Ctrl+9"},
        {.id = ID::formatChecklist, .menu = "格式", .title = "核对清单", .key = "", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::checklist); }},
        {.id = ID::formatToggleTasks, .menu = "格式", .title = "勾选 / 取消勾选", .key = "⇧⌘U", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::toggleTasks); },
         .linuxKey = "Ctrl+Alt+U"},
        {.id = ID::formatQuote, .menu = "格式", .title = "引用", .key = "⌘'", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::quote); }},
        {.id = ID::formatStrong, .menu = "格式", .title = "粗体", .key = "⌘B", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::strong); },
         .divider = before},
        {.id = ID::formatEmphasis, .menu = "格式", .title = "斜体", .key = "⌘I", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::emphasis); }},
        {.id = ID::formatUnderline, .menu = "格式", .title = "下划线", .key = "⌘U", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::underline); }},
        {.id = ID::formatStrikethrough, .menu = "格式", .title = "删除线", .key = "⇧⌘X", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::strikethrough); }},
        {.id = ID::formatHighlight, .menu = "格式", .title = "高亮", .key = "", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::highlight); }},
        {.id = ID::formatCode, .menu = "格式", .title = "代码", .key = "⇧⌘M", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::code); }},
        {.id = ID::formatIndent, .menu = "格式", .title = "增加缩进", .key = "⌘]", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::indent); },
         .divider = before},
        {.id = ID::formatOutdent, .menu = "格式", .title = "减少缩进", .key = "⌘[", .isEnabled = canFormat,
         .run = [](AppCommands& c) { c.model_.format(F::outdent); }},

        {.id = ID::search, .menu = "文库", .title = "搜索", .key = "⌘K", .isEnabled = inLibrary,
         .run = [](AppCommands& c) { c.model_.setSearchFocusRequest(c.model_.searchFocusRequest() + 1); }},
        {.id = ID::searchByMeaning, .menu = "文库", .title = "按意思搜索", .key = "⇧⌘K", .isEnabled = inLibrary,
         .run = [](AppCommands& c) {
             // The mode is set before the focus is requested, so whoever answers the request
             // already finds semantic search chosen. The request is a counter rather than a flag:
             // going from 4 to 5 is a new value even when the search command was used just before.
             c.model_.setSearchMode(SearchMode::semantic);
             c.model_.setSearchFocusRequest(c.model_.searchFocusRequest() + 1);
         }},
        {.id = ID::allTags, .menu = "文库", .title = "所有标签…", .key = "", .isEnabled = inLibrary,
         .run = [](AppCommands& c) { c.model_.setShowingAllTags(true); }},
        {.id = ID::scanChanges, .menu = "文库", .title = "只扫变更", .key = "⌘R", .isEnabled = canStartScan,
         .run = [](AppCommands& c) { c.model_.sync(ScanMode::changesOnly); },
         .divider = before},
        {.id = ID::scanFull, .menu = "文库", .title = "全量重扫", .key = "⇧⌘R", .isEnabled = canStartScan,
         .run = [](AppCommands& c) { c.model_.sync(ScanMode::full); }},
        {.id = ID::stopScan, .menu = "文库", .title = "停止扫描", .key = "⌘.", .isEnabled = whileScanning,
         .run = [](AppCommands& c) { c.model_.cancelScan(); },
         .linuxKey = "Ctrl+Alt+."},
        {.id = ID::markAllRead, .menu = "文库", .title = "全部标为已读", .key = "", .isEnabled = withUnreadOrChanged,
         .run = [](AppCommands& c) { c.model_.markAllRead(); },
         .divider = before},

        {.id = ID::mainWindow, .menu = "窗口", .title = "Quillet 主窗口", .key = "", .isEnabled = always,
         .run = [](AppCommands& c) { c.openWindow("main"); }},
    };
    // clang-format on
    static_assert(
        keyedTable::holdsEachKeyOnce<commandCount>(std::span<const CommandRow>(commands), &CommandRow::id),
        "every command has exactly one row");
    // The array is static, so the span and references to its rows stay valid for the whole run;
    // row() and its lookup table rely on that.
    return commands;
}

const CommandRow& AppCommands::row(CommandID id) {
    // Built on the first call and kept. The command's enum value is the index, so newNote is at 0
    // and mainWindow at commandCount - 1. The static_assert on the table guarantees that every
    // slot has its row, which is why the pointer is followed without a test.
    static const auto byID = keyedTable::byKey<commandCount>(table(), &CommandRow::id);
    return *byID[static_cast<std::size_t>(id)];
}

QKeySequence AppCommands::key(const CommandRow& row) {
    // A replacement key is already in Qt's own notation and skips the symbol translation. The
    // compare row, for example, has "⌥⌘D" but gets Ctrl+Shift+D.
    if (row.linuxKey) return QKeySequence(QString::fromUtf8(row.linuxKey));
    return PlatformText::keySequence(QString::fromUtf8(row.key));
}

bool AppCommands::isEnabled(CommandID id, const CommandState& state) {
    return row(id).isEnabled(state);
}

QString AppCommands::title(const CommandRow& row, const CommandState& state) {
    return QString::fromUtf8(row.switchingTitle ? row.switchingTitle(state) : row.title);
}

// Copies everything the rules read into plain values, so they can be evaluated without a model or
// a window. The sidebar flag is passed in because neither the model nor the reader holds it. A new
// field needs a value here and, in the constructor, a connection to whatever signals its change;
// otherwise titles and enabled states lag behind until a menu is opened.
CommandState CommandState::of(const AppModel& model, const ReaderViewState& reader, bool sidebarVisible) {
    CommandState state;
    state.phase = model.phase().kind;
    state.hasDocument = model.reader().document().has_value();
    state.isSourceMode = model.isSourceMode();
    state.hasEditor = model.editor() != nullptr;
    state.findTextEmpty = reader.findText().isEmpty();
    state.scanRunning = model.scanProgress().has_value();
    state.unread = model.summary().unread;
    state.changed = model.summary().changed;
    state.canFormat = model.canFormat();
    state.outlineVisible = reader.isOutlineVisible();
    state.sidebarVisible = sidebarVisible;
    return state;
}

AppCommands::AppCommands(AppModel& model, ReaderViewState& reader, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), reader_(reader), hooks_(std::move(hooks)) {
    for (const auto& row : table()) {
        // The action is a child of this object, which deletes it; the map holds plain pointers to
        // it. The row's fixed title is only a start, since the refresh at the end of the
        // constructor sets the current one.
        auto* action = new QAction(QString::fromUtf8(row.title), this);
        action->setShortcut(key(row));
        // The menu bar's keys reach the window whichever widget has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        // The handler keeps just the id and looks the row up again when it fires.
        auto id = row.id;
        connect(action, &QAction::triggered, this, [this, id] {
            // A key pressed before the state was recomputed must not run a disabled command.
            if (isEnabled(id, state())) AppCommands::row(id).run(*this);
        });
        actions_[row.id] = action;
    }
    // Linux desktops zoom with Ctrl++ as well.
    actions_[ID::zoomIn]->setShortcuts(
        {actions_[ID::zoomIn]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
    // The loop works because these signals share one type. Together with the two observers below
    // they cover the values CommandState::of reads from the model and the reader; the sidebar flag
    // is covered by toggleSidebar.
    for (auto changed : {&AppModel::phaseChanged, &AppModel::scanProgressChanged, &AppModel::summaryChanged,
                         &AppModel::editorChanged, &AppModel::isSourceModeChanged,
                         &AppModel::selectionChanged, &AppModel::revisionChanged})
        connect(&model_, changed, this, &AppCommands::refresh);
    // Installed on the application, the filter sees the events of all its windows. It looks keys
    // up in actions_, so it comes after the loop that fills the map.
    qApp->installEventFilter(this);
    // The observers are plain callbacks, and unlike a connect with a receiver they don't end with
    // this object. The guarded pointer turns null when the object is destroyed, so a late call
    // does nothing.
    QPointer<AppCommands> self(this);
    reader_.addObserver([self] {
        if (self) self->refresh();
    });
    // The formatting keys follow the shown document's state: a disabled action's key does
    // nothing, and a menu opened later is no time to find out.
    model_.reader().addDisplayObserver([self] {
        if (self) self->refresh();
    });
    refresh();
}

CommandState AppCommands::state() const {
    return CommandState::of(model_, reader_, sidebarVisible_);
}

void AppCommands::refresh() {
    // One snapshot serves all rows, so related items, such as starting and stopping a scan, can't
    // disagree within one pass.
    auto current = state();
    for (const auto& row : table()) {
        QAction* action = actions_.at(row.id);
        action->setText(title(row, current));
        action->setEnabled(isEnabled(row.id, current));
    }
}

bool AppCommands::ownsKeyInPage(const QKeySequence& pressed) const {
    if (pressed.isEmpty()) return false;
    // Enabled or not makes no difference here: a disabled command still owns its key. The action's
    // full shortcut list is compared, so the second zoom key, Ctrl++, is found as well as the one
    // from the table.
    for (const CommandRow& row : table()) {
        if (row.keyInPage == CommandRow::KeyInPage::page) continue;
        if (actions_.at(row.id)->shortcuts().contains(pressed)) return true;
    }
    return false;
}

// The page's engine claims many keys for editing (Ctrl+K deletes to the end of the paragraph,
// Ctrl+B makes the selection bold behind the document's back). For a key of the menu bar the
// claim is refused, so that the enabled command runs; the key of a disabled command then
// reaches nobody.
bool AppCommands::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    // The focus decides, not the watched object, because the same key event can pass through here
    // for the window first and then for the widget inside it.
    if (!isInPage(QApplication::focusWidget())) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is removed so that Ctrl+0 typed on the number pad equals the Ctrl+0 of the
    // table.
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    // Ctrl+C traced: the copy row is marked for the page, so it is not owned here; the override is
    // accepted, which makes Qt deliver the key to the page as an ordinary press. Ctrl+K is owned
    // and goes on to the lines below.
    if (!ownsKeyInPage(pressed)) {
        // Cut, copy, paste and select-all belong to the page itself: its engine takes their keys
        // even before it knows the focused element is editable, or the menu item (which has
        // nothing to send to a web view) would swallow them.
        if (type == QEvent::ShortcutOverride && isPageEditingKey(pressed)) event->accept();
        return false;
    }
    // Qt asks by this event whether the focused widget wants the key for itself. Left ignored, and
    // kept from the page by returning true, it lets Qt go on to match the key against the
    // shortcuts. A press that still arrives afterwards is swallowed the same way.
    if (type == QEvent::ShortcutOverride) event->ignore();
    return true;
}

bool AppCommands::isPageEditingKey(const QKeySequence& pressed) const {
    // These four must match the rows marked inPage. A row marked there but missing here would be
    // neither held back from the page nor claimed for it.
    for (CommandID id : {ID::cut, ID::copy, ID::paste, ID::selectAll})
        if (actions_.at(id)->shortcuts().contains(pressed)) return true;
    return false;
}

QList<QKeySequence> AppCommands::sharedKeys(QWidget* window) {
    QList<QKeySequence> shared;
    if (!window) return shared;
    const QWidget* focus = QApplication::focusWidget();
    // Actions are gathered both as children and from the widgets' own lists, since the menu bar's
    // actions belong to AppCommands and are found only through the menus that show them.
    QList<QAction*> actions = window->findChildren<QAction*>();
    for (QWidget* widget : window->findChildren<QWidget*>())
        actions += widget->actions();
    actions += window->actions();
    // The same action can turn up by several routes, so each key keeps a set of actions. Only
    // different actions count: Ctrl+K on one menu item seen twice is no clash, on two enabled
    // actions in effect it is.
    std::map<QString, std::set<const QAction*>> owners;
    for (const QAction* action : actions) {
        if (!action->isEnabled() || !isInEffect(action, focus)) continue;
        for (const QKeySequence& key : action->shortcuts())
            if (!key.isEmpty()) owners[key.toString(QKeySequence::PortableText)].insert(action);
    }
    for (const auto& [key, holders] : owners)
        if (holders.size() > 1) shared.push_back(QKeySequence(key, QKeySequence::PortableText));
    return shared;
}

void AppCommands::fillMenuBar(QMenuBar* bar) {
    QMenu* menu = nullptr;
    QString menuTitle;
    for (const auto& row : table()) {
        // Skipped before the menu and divider steps, so the item's separator goes with it; the
        // next row brings its own.
        if (row.id == ID::record && !hooks_.record) continue;
        QString wanted = QString::fromUtf8(row.menu);
        // The first row of a menu opens it and gets no separator, even if the row asks for one.
        if (!menu || wanted != menuTitle) {
            menu = bar->addMenu(wanted);
            menuTitle = wanted;
            connect(menu, &QMenu::aboutToShow, this, &AppCommands::refresh);
        } else if (row.divider == CommandRow::Divider::before) {
            menu->addSeparator();
        }
        menu->addAction(actions_.at(row.id));
    }
}

// The focused widget answers, else the nearest enclosing one that has the slot: the document
// list's Paste reaches the list column around the focused rows.
MarkdownEditor* AppCommands::shownSourceEditor() const {
    // The one around the focus, else the one in the active window.
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
        if (auto* editor = qobject_cast<MarkdownEditor*>(widget)) return editor;
    // Reached when the focus is outside an editor, for instance in a side panel. The search goes
    // through all levels of the window and gives null if it holds no editor, so callers test the
    // result.
    if (QWidget* window = QApplication::activeWindow()) return window->findChild<MarkdownEditor*>();
    return nullptr;
}

void AppCommands::sendToFocus(const char* slot) {
    // The meta-object finds methods by full signature, so "paste" is looked up as "paste()". Only
    // methods known to Qt's meta-object system, inherited ones included, are found.
    const QByteArray signature = QByteArray(slot) + "()";
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (widget->metaObject()->indexOfMethod(signature.constData()) < 0) continue;
        QMetaObject::invokeMethod(widget, slot, Qt::DirectConnection);
        // Stops at the first widget that has the slot; going on would, for example, paste a second
        // time into an enclosing one. If none has it, the command does nothing.
        return;
    }
}

void AppCommands::openWindow(const QString& id) {
    // Calling an empty std::function throws, so a shell that gave no hook gets no window and no
    // error.
    if (hooks_.openWindow) hooks_.openWindow(id);
}

void AppCommands::toggleSidebar() {
    // The flag changes first, so the refreshed title and the listeners of the signal both see the
    // new value. From visible, the flag becomes false, the title turns to "显示边栏" and the signal
    // carries false.
    sidebarVisible_ = !sidebarVisible_;
    refresh();
    Q_EMIT sidebarVisibilityRequested(sidebarVisible_);
}

// The selection when it holds more than one document, else the shown one.
void AppCommands::feedAI() {
    auto document = model_.reader().document();
    if (!document) return;
    const auto& selected = model_.selection();
    // With 0 or 1 selected the shown document is used, even if the selected one differs; with 2 or
    // more the selection is used as it is, whether or not it holds the shown one. A shown document
    // is required in both cases.
    std::vector<std::int64_t> ids = selected.size() < 2
                                        ? std::vector<std::int64_t>{document->id}
                                        : std::vector<std::int64_t>(selected.begin(), selected.end());
    // The new id sets each request apart from the last, even when the same documents are asked for
    // again.
    model_.setPromptRequest(AppModel::PromptRequest{QUuid::createUuid(), ids});
}

} // namespace quillet
