/*
 * Lays out the reader's buttons once and then keeps their visibility, texts and menus in step with
 * the model and the view state. Changes of the displayed document, the outline, source mode, the
 * editor or the version list all lead to refresh, which sets the buttons and rebuilds the compare,
 * share and more menus. Entries of those menus that need the document hold a copy from that
 * refresh. Work outside the toolbar goes through the model, DocumentActions or the hooks, and an
 * unset hook makes its entry do nothing.
 */
#include "Views/ReaderTools/ReaderToolbar.hpp"

#include "Model/Preferences.hpp"
#include "Views/DocumentActions.hpp"
#include "Views/LibraryView/RecordingOffer.hpp"
#include "Views/ReaderTools/FormatMenu.hpp"
#include "Views/Symbol.hpp"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QToolButton>

namespace quillet {

namespace {

const QString hiddenIndicator = QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }");

} // namespace

// One set of hooks for the whole process, returned by reference so that it can be filled in place.
// The constructor takes its hooks by value, so a later change here does not reach a toolbar
// already built.
ReaderToolbar::Hooks& ReaderToolbar::sharedHooks() {
    static Hooks hooks;
    return hooks;
}

ReaderToolbar::ReaderToolbar(AppModel& model, ReaderViewState& viewState, Hooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), viewState_(viewState), hooks_(std::move(hooks)) {
    setObjectName("readerToolbar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    newNote_ = button("newNote", "新建笔记", "square.and.pencil", "新建笔记（Ctrl+N）");
    connect(newNote_, &QToolButton::clicked, this, [this] { model_.newNote(); });
    row->addWidget(newNote_);
    // Without an offer record_ is not assigned here and the row has no record button.
    if (const RecordingOffer& offer = RecordingOffer::shared(); offer.isOffered()) {
        record_ = offer.makeRecordButton(this);
        row->addWidget(record_);
    }

    // This must read the member hooks_, as the parameter has been moved from by now.
    formatMenu_ = new FormatMenu(model_, hooks_.formatState, this);
    row->addWidget(formatMenu_);
    star_ = button("star", "收藏", "star", "收藏");
    connect(star_, &QToolButton::clicked, this, [this] {
        // The document is looked up at the click and not captured, because this connection is made
        // once and outlives the document then shown.
        if (auto document = model_.reader().document()) model_.toggleStar(*document);
    });
    row->addWidget(star_);
    notes_ = button("openInNotes", "在备忘录中打开", "note.text", "这是备忘录的只读副本，在备忘录里修改");
    // This desktop has no Notes application to hand the note to.
    notes_->setEnabled(false);
    row->addWidget(notes_);
    sourceToggle_ = button("sourceToggle", "Markdown 源码", "chevron.left.forwardslash.chevron.right",
                           "编辑 Markdown 源码（Ctrl+E）");
    connect(sourceToggle_, &QToolButton::clicked, this, [this] { model_.toggleEditing(); });
    row->addWidget(sourceToggle_);
    compare_ = menuButton("compare", "对比", "clock.arrow.2.circlepath",
                          "看这篇文档改了什么：与上次查看时、历史版本或 Git 已提交的版本对比");
    row->addWidget(compare_);

    spacer_ = new QWidget(this);
    spacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The spacer takes all the stretch, which pushes the share, more and inspector buttons to the
    // far end.
    row->addWidget(spacer_, 1);

    share_ = menuButton("share", "分享", "square.and.arrow.up", "喂给 AI、导出、打印");
    row->addWidget(share_);
    more_ = menuButton("more", "更多", "ellipsis", "用别的应用打开、重命名、在文件管理器中显示");
    row->addWidget(more_);
    inspector_ = button("inspector", "右侧面板", "sidebar.right", "显示大纲与链接（Ctrl+Alt+I）");
    connect(inspector_, &QToolButton::clicked, this, &ReaderToolbar::toggleInspector);
    row->addWidget(inspector_);

    // The observers are plain callbacks that Qt does not disconnect with the widget. The guarded
    // pointer makes them do nothing once the toolbar is gone.
    QPointer<ReaderToolbar> self(this);
    model_.reader().addDisplayObserver([self] {
        if (self) self->refresh();
    });
    viewState_.addObserver([self] {
        if (self) self->refresh();
    });
    connect(&model_, &AppModel::isSourceModeChanged, this, &ReaderToolbar::refresh);
    connect(&model_, &AppModel::editorChanged, this, &ReaderToolbar::refresh);
    // Must come last: refresh uses the buttons and menus created above.
    refresh();
}

QToolButton* ReaderToolbar::button(const QString& name, const QString& title, const QString& symbol,
                                   const QString& help) {
    auto* control = new QToolButton(this);
    control->setObjectName(name);
    control->setText(title);
    control->setIcon(Symbol::icon(symbol));
    control->setToolTip(help);
    control->setAccessibleName(title);
    control->setToolButtonStyle(Qt::ToolButtonIconOnly);
    control->setAutoRaise(true);
    // Clicking a button leaves the keyboard focus, and with it the user's place in the text, where
    // it was.
    control->setFocusPolicy(Qt::NoFocus);
    return control;
}

// Adds an empty menu to a plain button. setMenu does not take ownership, so the menu is made a
// child of the button. The compare, share and more menus are created here once, and the fill
// methods replace their entries.
QToolButton* ReaderToolbar::menuButton(const QString& name, const QString& title, const QString& symbol,
                                       const QString& help) {
    auto* control = button(name, title, symbol, help);
    control->setPopupMode(QToolButton::InstantPopup);
    control->setStyleSheet(hiddenIndicator);
    control->setMenu(new QMenu(control));
    return control;
}

QMenu* ReaderToolbar::compareMenu() const {
    return compare_->menu();
}
QMenu* ReaderToolbar::shareMenu() const {
    return share_->menu();
}
QMenu* ReaderToolbar::moreMenu() const {
    return more_->menu();
}

// Takes the versions the compare menu lists. Without a document refresh returns before the menus,
// and the versions wait for the next refresh that has one.
void ReaderToolbar::setVersions(std::vector<DocumentVersion> versions, bool hasGitHistory) {
    versions_ = std::move(versions);
    hasGitHistory_ = hasGitHistory;
    refresh();
}

std::vector<std::int64_t> ReaderToolbar::promptIDs(const DocumentRecord& shown,
                                                   const std::set<std::int64_t>& selection) {
    // The selection counts when it holds at least two documents and the shown one is among them.
    // With document 7 shown, the selection {3, 7, 9} gives 3, 7, 9 in the set's ascending order,
    // while {7} or {3, 9} gives just 7.
    if (selection.size() >= 2 && selection.contains(shown.id)) return {selection.begin(), selection.end()};
    return {shown.id};
}

QString ReaderToolbar::versionTitle(const DocumentVersion& version) {
    // Qt wants milliseconds, so 2 seconds become 2000.
    const auto time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(version.createdAt.secondsSince1970 * 1000));
    QString title = QLocale().toString(time, QLocale::ShortFormat);
    if (version.isLastSeen) title += QStringLiteral("（上次查看）");
    return title;
}

// Brings the whole toolbar up to date and can be called at any time, as it sets every value
// afresh. Visibility, the inspector and the format menu come first because they apply without a
// document too; the rest reads the document's fields.
void ReaderToolbar::refresh() {
    const auto document = model_.reader().document();
    const bool sourceMode = model_.isSourceMode();
    // The new note, record and inspector buttons are not in this list, so they stay when no
    // document is shown.
    for (QWidget* control : std::initializer_list<QWidget*>{formatMenu_, star_, compare_, share_, more_})
        control->setVisible(document.has_value());
    const bool notesMirror = document && document->source == DocumentSource::appleNotes;
    notes_->setVisible(notesMirror);
    // Of the Notes button and the source toggle at most one is visible: a Notes copy has the
    // first, another document the second, and without a document both are hidden.
    sourceToggle_->setVisible(document && !notesMirror);

    const bool outline = viewState_.isOutlineVisible();
    inspector_->setCheckable(true);
    // A click has already flipped the checkable button, so the check is set from the view state
    // here.
    inspector_->setChecked(outline);
    inspector_->setToolTip(outline ? QStringLiteral("隐藏大纲与链接（Ctrl+Alt+I）")
                                   : QStringLiteral("显示大纲与链接（Ctrl+Alt+I）"));
    // Runs before the early return, so that the format button is also updated when the document
    // goes away.
    formatMenu_->refresh();
    // The menus keep their old entries in this case, but their buttons have just been hidden.
    if (!document) return;

    const bool starred = document->isStarred;
    star_->setText(starred ? QStringLiteral("取消收藏") : QStringLiteral("收藏"));
    star_->setToolTip(star_->text());
    star_->setAccessibleName(star_->text());
    star_->setIcon(starred ? Symbol::icon("star.fill", QColor(0xF5, 0xB7, 0x00)) : Symbol::icon("star"));

    sourceToggle_->setText(sourceMode ? QStringLiteral("完成") : QStringLiteral("Markdown 源码"));
    sourceToggle_->setAccessibleName(sourceToggle_->text());
    sourceToggle_->setIcon(
        Symbol::icon(sourceMode ? "checkmark.circle.fill" : "chevron.left.forwardslash.chevron.right"));
    // In source mode the button shows its text beside the icon, so the way back can be read
    // without hovering.
    sourceToggle_->setToolButtonStyle(sourceMode ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    sourceToggle_->setToolTip(sourceMode ? QStringLiteral("回到排版视图（Ctrl+E）")
                                         : QStringLiteral("编辑 Markdown 源码（Ctrl+E）"));
    // A placeholder's toggle stays visible but cannot be used.
    sourceToggle_->setEnabled(!document->isPlaceholder);

    // In source mode the button is disabled as a whole, and with it copying, export and printing
    // from this menu.
    share_->setEnabled(!sourceMode);
    fillCompareMenu(*document);
    fillShareMenu(*document);
    fillMoreMenu(*document);
}

void ReaderToolbar::fillCompareMenu(const DocumentRecord& document) {
    QMenu* menu = compareMenu();
    // Clearing deletes the old actions together with their connections, so no entry is left that
    // holds an earlier document.
    menu->clear();
    // The entry for leaving a comparison exists just while one is shown.
    if (model_.reader().comparisonTitle()) {
        connect(menu->addAction(QStringLiteral("退出对比")), &QAction::triggered, this, [this] {
            if (hooks_.exitComparison) hooks_.exitComparison();
        });
        menu->addSeparator();
    }
    // The search covers the whole list, so the last seen version is found even if it lies beyond
    // the entries listed below.
    const auto lastSeen =
        std::find_if(versions_.begin(), versions_.end(), [](const auto& v) { return v.isLastSeen; });
    QAction* sinceSeen = menu->addAction(QStringLiteral("与上次查看时对比"));
    // Needs both a last seen version to compare with and a document marked as changed. Otherwise
    // the entry stays in place, disabled, whereas the Git entry below is left out when there is no
    // history.
    sinceSeen->setEnabled(lastSeen != versions_.end() && document.isChanged);
    connect(sinceSeen, &QAction::triggered, this, [this, document] {
        if (hooks_.compare) hooks_.compare(document, {ComparisonSource::Kind::lastSeen, {}});
    });
    if (hasGitHistory_)
        connect(menu->addAction(QStringLiteral("与 Git 里已提交的版本对比")), &QAction::triggered, this,
                [this, document] {
                    if (hooks_.compare) hooks_.compare(document, {ComparisonSource::Kind::git, {}});
                });
    if (versions_.empty()) return;
    menu->addSection(QStringLiteral("历史版本"));
    // Lists from the front of versions_ in the order given, up to listedVersions entries; a
    // shorter list is shown in full.
    for (std::size_t i = 0; i < std::min(versions_.size(), listedVersions); ++i) {
        // Copied for the handler, because setVersions may replace the list while the entry still
        // exists.
        const DocumentVersion version = versions_[i];
        QAction* entry = menu->addAction(versionTitle(version));
        // The title is merely a time, so the entry also carries the content hash to tell versions
        // apart.
        entry->setData(QString::fromStdString(version.contentHash));
        connect(entry, &QAction::triggered, this, [this, document, version] {
            if (hooks_.compare) hooks_.compare(document, {ComparisonSource::Kind::version, version});
        });
    }
}

void ReaderToolbar::fillShareMenu(const DocumentRecord& document) {
    QMenu* menu = shareMenu();
    menu->clear();
    connect(menu->addAction(QStringLiteral("喂给 AI…")), &QAction::triggered, this, [this, document] {
        AppModel::PromptRequest request;
        // The selection is read at the click while the document dates from the last refresh, so a
        // selection changed in between is respected.
        request.documentIDs = promptIDs(document, model_.selection());
        model_.setPromptRequest(request);
    });
    connect(menu->addAction(QStringLiteral("复制 Markdown 源码")), &QAction::triggered, this,
            [document] { DocumentActions::copySource(document); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("导出为 HTML…")), &QAction::triggered, this, [this] {
        if (hooks_.exportCurrent) hooks_.exportCurrent(ExportKind::html);
    });
    connect(menu->addAction(QStringLiteral("导出为 PDF…")), &QAction::triggered, this, [this] {
        if (hooks_.exportCurrent) hooks_.exportCurrent(ExportKind::pdf);
    });
    connect(menu->addAction(QStringLiteral("打印…")), &QAction::triggered, this, [this] {
        // Printing needs a window to belong to; when no window of the application is active,
        // nothing happens.
        if (QWidget* window = QApplication::activeWindow()) viewState_.printDocument(window);
    });
}

// For a Notes copy, renaming and moving to the trash are disabled, while opening, revealing and
// copying remain.
void ReaderToolbar::fillMoreMenu(const DocumentRecord& document) {
    QMenu* menu = moreMenu();
    menu->clear();
    QMenu* openWith = menu->addMenu(QStringLiteral("打开方式"));
    // The applications are asked for when the submenu opens, not on every refresh.
    connect(openWith, &QMenu::aboutToShow, this, [openWith, document] {
        // The submenu is emptied at each opening, or the applications would be listed again below
        // the earlier ones.
        openWith->clear();
        for (const auto& application : DocumentActions::applications(document)) {
            // The icon name is the application's id without its suffix: "editor.desktop" looks up
            // "editor". If the theme has no such icon, the entry shows its name alone.
            QAction* entry = openWith->addAction(QIcon::fromTheme(QString(application.id).remove(".desktop")),
                                                 application.name);
            QObject::connect(entry, &QAction::triggered, openWith,
                             [document, application] { DocumentActions::open(document, application); });
        }
    });
    menu->addSeparator();
    const bool notesMirror = document.source == DocumentSource::appleNotes;
    QAction* rename = menu->addAction(QStringLiteral("重命名…"));
    rename->setEnabled(!notesMirror);
    connect(rename, &QAction::triggered, this, [this, document] { model_.setRenameTarget(document); });
    connect(menu->addAction(QStringLiteral("在文件管理器中显示")), &QAction::triggered, this,
            [document] { DocumentActions::revealInFinder({document}); });
    connect(menu->addAction(QStringLiteral("复制链接")), &QAction::triggered, this,
            [this, document] { DocumentActions::copyLinks({document}, model_.linkIndex()); });
    connect(menu->addAction(QStringLiteral("复制路径")), &QAction::triggered, this,
            [document] { DocumentActions::copyPaths({document}); });
    menu->addSeparator();
    QAction* trash = menu->addAction(QStringLiteral("移到废纸篓…"));
    trash->setEnabled(!notesMirror);
    // Hands the model a request holding this one document; nothing is deleted here.
    connect(trash, &QAction::triggered, this,
            [this, document] { model_.setTrashRequest(std::vector<DocumentRecord>{document}); });
}

// Flips the outline, then stores the new value in the preferences. The new value is computed from
// the view state and not from the button, whose check the click has already changed.
void ReaderToolbar::toggleInspector() {
    const bool visible = !viewState_.isOutlineVisible();
    viewState_.setOutlineVisible(visible);
    Preferences::settings().setValue("reader.showOutline", visible);
    refresh();
}

} // namespace quillet
