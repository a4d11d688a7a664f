#include "Views/AppCommands.hpp"

#include "Views/Editor/MarkdownEditor.hpp"
#include "Views/PlatformText.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <set>

namespace quillet {
namespace {

using ID = CommandID;
using Kind = AppModel::Phase::Kind;

// Whether the focus is in the reader's page (the engine's own widget inside the web view).
bool isInPage(const QWidget* focus) {
    for (; focus; focus = focus->parentWidget())
        if (focus->inherits("QWebEngineView")) return true;
    return false;
}

// Whether an action's key is in effect with the focus where it is.
bool isInEffect(const QAction* action, const QWidget* focus) {
    const Qt::ShortcutContext context = action->shortcutContext();
    if (context == Qt::WindowShortcut || context == Qt::ApplicationShortcut) return true;
    for (const QObject* holder : action->associatedObjects()) {
        const auto* widget = qobject_cast<const QWidget*>(holder);
        if (!widget || !widget->isVisible()) continue;
        if (context == Qt::WidgetShortcut ? focus == widget : widget->isAncestorOf(focus) || focus == widget)
            return true;
    }
    return false;
}

bool isFormat(ID id) {
    return id >= ID::formatTitle && id <= ID::formatOutdent;
}

FormatCommand formatCommand(ID id) {
    return static_cast<FormatCommand>(static_cast<int>(id) - static_cast<int>(ID::formatTitle));
}

} // namespace

const std::vector<CommandRow>& AppCommands::table() {
    // ⌘ Ctrl, ⇧ Shift, ⌥ Alt, ⌃⌘ Ctrl+Alt. Replacements: Ctrl+Shift+U is the input method's
    // Unicode entry, Ctrl+. its emoji entry; Ctrl+Shift+7 and +9 depend on the layout (Shift
    // turns the digit into a symbol); Ctrl+Alt+D shows the desktop on some desktops.
    static const std::vector<CommandRow> commands{
        {ID::newNote, "文件", "新建笔记", "⌘N"},
        {ID::open, "文件", "打开…", "⌘O"},
        {ID::importFiles, "文件", "导入文件…", "⇧⌘I"},
        {ID::importLink, "文件", "从网页链接导入…", "⌥⇧⌘I"},
        {ID::record, "文件", "录音", "⌥⌘R", nullptr, true},
        {ID::editSource, "文件", "编辑 Markdown 源码", "⌘E", nullptr, true},
        {ID::save, "文件", "保存", "⌘S"},
        {ID::rename, "文件", "重命名…", ""},
        {ID::compare, "文件", "与上一个版本对比", "⌥⌘D", "Ctrl+Shift+D"},
        {ID::feedAI, "文件", "喂给 AI…", "⇧⌘L", nullptr, true},
        {ID::exportHTML, "文件", "导出为 HTML…", ""},
        {ID::exportPDF, "文件", "导出为 PDF…", ""},
        {ID::print, "文件", "打印…", "⌘P", nullptr, true},
        {ID::closeWindow, "文件", "关闭窗口", "⌘W", nullptr, true},
        {ID::quit, "文件", "退出", "⌘Q"},

        {ID::undo, "编辑", "撤销", "⌘Z"},
        {ID::redo, "编辑", "重做", "⇧⌘Z"},
        {ID::cut, "编辑", "剪切", "⌘X", nullptr, true},
        {ID::copy, "编辑", "复制", "⌘C"},
        {ID::paste, "编辑", "粘贴", "⌘V"},
        {ID::selectAll, "编辑", "全选", "⌘A"},
        {ID::find, "编辑", "查找…", "⌘F", nullptr, true},
        {ID::findNext, "编辑", "查找下一个", "⌘G"},
        {ID::findPrevious, "编辑", "查找上一个", "⇧⌘G"},
        {ID::settings, "编辑", "设置…", "⌘,", nullptr, true},

        {ID::sidebar, "显示", "隐藏边栏", "⌃⌘S"},
        {ID::zoomIn, "显示", "放大", "⌘=", nullptr, true},
        {ID::zoomOut, "显示", "缩小", "⌘-"},
        {ID::actualSize, "显示", "实际大小", "⌘0"},
        {ID::rightPanel, "显示", "显示右侧面板", "⌃⌘I"},
        {ID::graph, "显示", "关系图", "⌥⌘G"},

        {ID::formatTitle, "格式", "标题", "⇧⌘T"},
        {ID::formatHeading, "格式", "小标题", "⇧⌘H"},
        {ID::formatSubheading, "格式", "副标题", "⇧⌘J"},
        {ID::formatBody, "格式", "正文", "⇧⌘B"},
        {ID::formatCodeBlock, "格式", "代码块", ""},
        {ID::formatBulleted, "格式", "项目符号列表", "⇧⌘7", "Ctrl+7", true},
        {ID::formatNumbered, "格式", "编号列表", "⇧⌘9", "Ctrl+9"},
        {ID::formatChecklist, "格式", "核对清单", ""},
        {ID::formatToggleTasks, "格式", "勾选 / 取消勾选", "⇧⌘U", "Ctrl+Alt+U"},
        {ID::formatQuote, "格式", "引用", "⌘'"},
        {ID::formatStrong, "格式", "粗体", "⌘B", nullptr, true},
        {ID::formatEmphasis, "格式", "斜体", "⌘I"},
        {ID::formatUnderline, "格式", "下划线", "⌘U"},
        {ID::formatStrikethrough, "格式", "删除线", "⇧⌘X"},
        {ID::formatHighlight, "格式", "高亮", ""},
        {ID::formatCode, "格式", "代码", "⇧⌘M"},
        {ID::formatIndent, "格式", "增加缩进", "⌘]", nullptr, true},
        {ID::formatOutdent, "格式", "减少缩进", "⌘["},

        {ID::search, "文库", "搜索", "⌘K"},
        {ID::searchByMeaning, "文库", "按意思搜索", "⇧⌘K"},
        {ID::allTags, "文库", "所有标签…", ""},
        {ID::scanChanges, "文库", "只扫变更", "⌘R", nullptr, true},
        {ID::scanFull, "文库", "全量重扫", "⇧⌘R"},
        {ID::stopScan, "文库", "停止扫描", "⌘.", "Ctrl+Alt+."},
        {ID::markAllRead, "文库", "全部标为已读", "", nullptr, true},

        {ID::mainWindow, "窗口", "Quillet 主窗口", ""},
    };
    return commands;
}

QKeySequence AppCommands::key(const CommandRow& row) {
    if (row.linuxKey) return QKeySequence(QString::fromUtf8(row.linuxKey));
    return PlatformText::keySequence(QString::fromUtf8(row.key));
}

bool AppCommands::isEnabled(CommandID id, const CommandState& state) {
    bool library = state.phase == Kind::library;
    if (isFormat(id)) return state.canFormat;
    switch (id) {
    case ID::newNote:
    case ID::importFiles:
    case ID::importLink:
    case ID::record:
    case ID::search:
    case ID::searchByMeaning:
    case ID::allTags:
    case ID::sidebar:
        return library;
    case ID::editSource:
    case ID::rename:
    case ID::compare:
    case ID::feedAI:
    case ID::find:
        return state.hasDocument;
    case ID::save:
        return state.hasEditor;
    case ID::exportHTML:
    case ID::exportPDF:
    case ID::print:
        return state.hasDocument && !state.isSourceMode;
    case ID::findNext:
    case ID::findPrevious:
        return state.isSourceMode || !state.findTextEmpty;
    case ID::scanChanges:
    case ID::scanFull:
        return library && !state.scanRunning;
    case ID::stopScan:
        return state.scanRunning;
    case ID::markAllRead:
        return state.unread != 0 || state.changed != 0;
    default:
        return true;
    }
}

QString AppCommands::title(const CommandRow& row, const CommandState& state) {
    switch (row.id) {
    case ID::editSource:
        return state.isSourceMode ? "回到排版视图" : "编辑 Markdown 源码";
    case ID::rightPanel:
        return state.outlineVisible ? "隐藏右侧面板" : "显示右侧面板";
    case ID::sidebar:
        return state.sidebarVisible ? "隐藏边栏" : "显示边栏";
    default:
        return QString::fromUtf8(row.title);
    }
}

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
        auto* action = new QAction(QString::fromUtf8(row.title), this);
        action->setShortcut(key(row));
        // The menu bar's keys reach the window whichever widget has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        auto id = row.id;
        connect(action, &QAction::triggered, this, [this, id] {
            // A key pressed before the state was recomputed must not run a disabled command.
            if (isEnabled(id, state())) trigger(id);
        });
        actions_[row.id] = action;
    }
    // Linux desktops zoom with Ctrl++ as well.
    actions_[ID::zoomIn]->setShortcuts(
        {actions_[ID::zoomIn]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
    for (auto changed : {&AppModel::phaseChanged, &AppModel::scanProgressChanged, &AppModel::summaryChanged,
                         &AppModel::editorChanged, &AppModel::isSourceModeChanged,
                         &AppModel::selectionChanged, &AppModel::revisionChanged})
        connect(&model_, changed, this, &AppCommands::refresh);
    qApp->installEventFilter(this);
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
    auto current = state();
    for (const auto& row : table()) {
        QAction* action = actions_.at(row.id);
        action->setText(title(row, current));
        action->setEnabled(isEnabled(row.id, current));
    }
}

bool AppCommands::ownsKeyInPage(const QKeySequence& pressed) const {
    if (pressed.isEmpty()) return false;
    for (const auto& [id, action] : actions_) {
        if (id == ID::cut || id == ID::copy || id == ID::paste || id == ID::selectAll) continue;
        if (action->shortcuts().contains(pressed)) return true;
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
    if (!isInPage(QApplication::focusWidget())) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    if (!ownsKeyInPage(pressed)) {
        // Cut, copy, paste and select-all belong to the page itself: its engine takes their keys
        // even before it knows the focused element is editable, or the menu item (which has
        // nothing to send to a web view) would swallow them.
        if (type == QEvent::ShortcutOverride && isPageEditingKey(pressed)) event->accept();
        return false;
    }
    if (type == QEvent::ShortcutOverride) event->ignore();
    return true;
}

bool AppCommands::isPageEditingKey(const QKeySequence& pressed) const {
    for (CommandID id : {ID::cut, ID::copy, ID::paste, ID::selectAll})
        if (actions_.at(id)->shortcuts().contains(pressed)) return true;
    return false;
}

QList<QKeySequence> AppCommands::sharedKeys(QWidget* window) {
    QList<QKeySequence> shared;
    if (!window) return shared;
    const QWidget* focus = QApplication::focusWidget();
    QList<QAction*> actions = window->findChildren<QAction*>();
    for (QWidget* widget : window->findChildren<QWidget*>())
        actions += widget->actions();
    actions += window->actions();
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
        if (row.id == ID::record && !hooks_.record) continue;
        QString wanted = QString::fromUtf8(row.menu);
        if (!menu || wanted != menuTitle) {
            menu = bar->addMenu(wanted);
            menuTitle = wanted;
            connect(menu, &QMenu::aboutToShow, this, &AppCommands::refresh);
        } else if (row.dividerBefore) {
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
    if (QWidget* window = QApplication::activeWindow()) return window->findChild<MarkdownEditor*>();
    return nullptr;
}

void AppCommands::sendToFocus(const char* slot) {
    const QByteArray signature = QByteArray(slot) + "()";
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (widget->metaObject()->indexOfMethod(signature.constData()) < 0) continue;
        QMetaObject::invokeMethod(widget, slot, Qt::DirectConnection);
        return;
    }
}

void AppCommands::trigger(CommandID id) {
    if (isFormat(id)) {
        model_.format(formatCommand(id));
        return;
    }
    auto document = model_.reader().document();
    switch (id) {
    case ID::newNote:
        model_.newNote();
        break;
    case ID::record:
        if (hooks_.record) hooks_.record();
        break;
    case ID::open:
        model_.showOpenPanel();
        break;
    case ID::editSource:
        model_.toggleEditing();
        break;
    case ID::importFiles:
        model_.showImportPanel();
        break;
    case ID::importLink:
        model_.setShowingLinkImport(true);
        break;
    case ID::save:
        if (auto editor = model_.editor()) (void)editor->saveIfNeeded();
        break;
    case ID::rename:
        if (document) model_.setRenameTarget(*document);
        break;
    case ID::feedAI: {
        if (!document) break;
        const auto& selected = model_.selection();
        std::vector<std::int64_t> ids = selected.size() < 2
                                            ? std::vector<std::int64_t>{document->id}
                                            : std::vector<std::int64_t>(selected.begin(), selected.end());
        model_.setPromptRequest(AppModel::PromptRequest{QUuid::createUuid(), ids});
        break;
    }
    case ID::print:
        if (QWidget* window = QApplication::activeWindow()) reader_.printDocument(window);
        break;
    case ID::exportHTML:
        model_.exportCurrent(Desktop::ExportType::html);
        break;
    case ID::exportPDF:
        model_.exportCurrent(Desktop::ExportType::pdf);
        break;
    case ID::compare:
        model_.compareWithPreviousVersion();
        break;
    case ID::closeWindow:
        if (QWidget* window = QApplication::activeWindow()) window->close();
        break;
    case ID::quit:
        if (hooks_.quit) hooks_.quit();
        break;
    case ID::undo:
        model_.undo();
        break;
    case ID::redo:
        model_.redo();
        break;
    case ID::cut:
        sendToFocus("cut");
        break;
    case ID::copy:
        sendToFocus("copy");
        break;
    case ID::paste:
        sendToFocus("paste");
        break;
    case ID::selectAll:
        sendToFocus("selectAll");
        break;
    case ID::find:
        if (!model_.isSourceMode())
            reader_.setFindBarVisible(true);
        else if (auto* editor = shownSourceEditor())
            editor->showFindBar();
        break;
    case ID::findNext:
        if (!model_.isSourceMode())
            reader_.findNext();
        else if (auto* editor = shownSourceEditor())
            editor->findNext();
        break;
    case ID::findPrevious:
        if (!model_.isSourceMode())
            reader_.findPrevious();
        else if (auto* editor = shownSourceEditor())
            editor->findPrevious();
        break;
    case ID::settings:
        if (hooks_.openWindow) hooks_.openWindow("settings");
        break;
    case ID::sidebar:
        sidebarVisible_ = !sidebarVisible_;
        refresh();
        Q_EMIT sidebarVisibilityRequested(sidebarVisible_);
        break;
    case ID::zoomIn:
        reader_.zoomIn();
        break;
    case ID::zoomOut:
        reader_.zoomOut();
        break;
    case ID::actualSize:
        reader_.setZoom(1.0);
        break;
    case ID::rightPanel:
        reader_.setOutlineVisible(!reader_.isOutlineVisible());
        break;
    case ID::graph:
        if (hooks_.openWindow) hooks_.openWindow("graph");
        break;
    case ID::mainWindow:
        if (hooks_.openWindow) hooks_.openWindow("main");
        break;
    case ID::search:
        model_.setSearchFocusRequest(model_.searchFocusRequest() + 1);
        break;
    case ID::searchByMeaning:
        model_.setSearchMode(SearchMode::semantic);
        model_.setSearchFocusRequest(model_.searchFocusRequest() + 1);
        break;
    case ID::allTags:
        model_.setShowingAllTags(true);
        break;
    case ID::scanChanges:
        model_.sync(ScanMode::changesOnly);
        break;
    case ID::scanFull:
        model_.sync(ScanMode::full);
        break;
    case ID::stopScan:
        model_.cancelScan();
        break;
    case ID::markAllRead:
        model_.markAllRead();
        break;
    default:
        // The other commands belong to the views that handle them.
        break;
    }
}

} // namespace quillet
