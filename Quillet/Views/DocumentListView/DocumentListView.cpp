/*
 * Runs the document column: it turns the state of the shared AppModel into a header bar, one of
 * three body pages, the toolbar menus and a few dialogs, and turns clicks back into calls on that
 * model. Static functions work out what to show from the model alone; the slots named follow...
 * compare that answer with what is on screen and rebuild when it differs. Model signals drive
 * those slots, and the constructor runs each once for the starting state. Selection travels both
 * ways between list and model, with a flag and equality checks that stop it from echoing.
 */
#include "Views/DocumentListView/DocumentListView.hpp"

#include "Support/TildePath.hpp"
#include "Views/Alert.hpp"
#include "Views/DocumentListView/BannerCard.hpp"
#include "Views/DocumentListView/DocumentContextMenu.hpp"
#include "Views/DocumentListView/DocumentListModel.hpp"
#include "Views/DocumentListView/DocumentRowDelegate.hpp"
#include "Views/DocumentListView/DuplicateBanner.hpp"
#include "Views/DocumentListView/ExcludedScopeBar.hpp"
#include "Views/DocumentListView/HeldProjectsBanner.hpp"
#include "Views/DocumentListView/ListDropTarget.hpp"
#include "Views/DocumentListView/PendingTagsBar.hpp"
#include "Views/DocumentListView/SearchModeBar.hpp"
#include "Views/DocumentListView/UnimportedSections.hpp"
#include "Views/Symbol.hpp"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet {
namespace {

// False when nothing is selected in the sidebar, so callers need no separate check before asking
// for a kind.
bool is(const std::optional<SidebarItem>& item, SidebarItem::Kind kind) {
    return item && item->kind() == kind;
}

// The menu belongs to the button and starts empty; callers fill it. InstantPopup opens it on a
// plain click, so the button has no action of its own.
QToolButton* menuButton(QToolBar* toolbar, const QString& text, const QString& symbol, const QString& tip) {
    auto* button = new QToolButton(toolbar);
    button->setText(text);
    button->setIcon(Symbol::icon(symbol));
    button->setToolTip(tip);
    button->setAccessibleName(text);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMenu(new QMenu(button));
    return button;
}

} // namespace

// The order of the tests is the priority, since one bar at most is shown. Searching comes first
// and hides the others: a search begun in the ignored list shows the search mode bar, not the back
// bar.
DocumentListView::HeaderBar DocumentListView::header(const AppModel& model) {
    const auto& selection = model.sidebarSelection();
    if (model.isSearching()) return HeaderBar::searchMode;
    if (is(selection, SidebarItem::Kind::dependencies) || is(selection, SidebarItem::Kind::ignored))
        return HeaderBar::back;
    // One excluded source in the group is enough for the bar. An empty list gets no bar here,
    // because emptyState() offers the import itself when the group is not imported.
    if (is(selection, SidebarItem::Kind::scope) && !model.documents().empty()) {
        const auto& excluded = model.configuration().filter.excludedSources;
        for (DocumentSource source : sources(selection->group()))
            if (excluded.contains(source)) return HeaderBar::excludedScope;
    }
    if ((is(selection, SidebarItem::Kind::all) && model.showsHeldBanner()) ||
        (is(selection, SidebarItem::Kind::unimported) && model.recentlyAccepted()))
        return HeaderBar::heldProjects;
    // Even the duplicates selection gets this bar only while at least one copy exists; with zero
    // copies it falls through and ends at none.
    if ((model.showsDuplicateNotice() || is(selection, SidebarItem::Kind::duplicates)) &&
        model.summary().duplicateCopies() >= 1)
        return HeaderBar::duplicates;
    if (is(selection, SidebarItem::Kind::pendingTags)) return HeaderBar::pendingTags;
    return HeaderBar::none;
}

QString DocumentListView::title(const AppModel& model) {
    if (model.isSearching()) return "搜索结果";
    if (!model.sidebarSelection()) return "Quillet";
    return QString::fromStdString(model.title(*model.sidebarSelection()));
}

// The count comes from whatever the column shows: hits while searching, the overview's total for
// the unimported selection, otherwise the documents.
QString DocumentListView::subtitle(const AppModel& model, const QString& home) {
    const auto& selection = model.sidebarSelection();
    std::int64_t count = 0;
    if (model.isSearching())
        count = std::int64_t(model.searchResults().size());
    else if (is(selection, SidebarItem::Kind::unimported))
        count = model.unimportedTotal();
    else
        count = model.documentTotal().value_or(std::int64_t(model.documents().size()));
    QString text = QLocale().toString(qlonglong(count)) + " 篇";
    // Only a project selection that has a root adds its path, and not during a search, when the
    // hits need not come from that project.
    if (!model.isSearching() && is(selection, SidebarItem::Kind::project) && selection->projectRoot())
        text += " · " + TildePath::abbreviated(QString::fromStdString(*selection->projectRoot()), home);
    return text;
}

QString DocumentListView::duplicateTrashTitle(const LibrarySummary& summary) {
    return "把 " + QString::number(summary.duplicateCopies()) + " 份重复副本移到废纸篓？";
}

// The order matters: the widgets and the row model exist before anything is connected to them, and
// the slots are called once by hand because signals report only later changes.
DocumentListView::DocumentListView(AppModel& model, QToolBar* toolbar, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    headerBar_ = new QWidget(this);
    headerBar_->setLayout(new QVBoxLayout);
    headerBar_->layout()->setContentsMargins(0, 0, 0, 0);
    // Stays hidden until followHeader() has a bar to put in it, so an empty strip takes no space.
    headerBar_->hide();
    layout->addWidget(headerBar_);

    rows_ = new DocumentListModel(model_, this);
    list_ = new QListView(this);
    list_->setObjectName("documentList");
    list_->setModel(rows_);
    list_->setItemDelegate(new DocumentRowDelegate(*rows_, list_));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Row heights differ, for example when a hit gains its snippet, so the view must measure each
    // row instead of reusing the first height.
    list_->setUniformItemSizes(false);
    list_->setDragEnabled(true);
    // The view itself only starts drags. Drops are left to the ListDropTarget created below.
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows fit the column and cut long titles short; they never scroll sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, &DocumentListView::showContextMenu);

    // One page at a time: the rows, the overview of what stays outside, or the placeholder.
    auto* body = new QWidget(this);
    pages_ = new QStackedLayout(body);
    pages_->addWidget(list_);
    unimported_ = new UnimportedSections(model_, body);
    pages_->addWidget(unimported_);
    placeholderPage_ = new QWidget(body);
    placeholderPage_->setLayout(new QVBoxLayout);
    placeholderPage_->layout()->setContentsMargins(16, 0, 16, 0);
    // Painted in the palette's Base colour, which item views use too, so switching between rows
    // and placeholder does not change the background.
    placeholderPage_->setAutoFillBackground(true);
    placeholderPage_->setBackgroundRole(QPalette::Base);
    pages_->addWidget(placeholderPage_);
    layout->addWidget(body, 1);
    dropTarget_ = new ListDropTarget(model_, list_);

    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DocumentListView::takeListSelection);
    // A reset clears the view's selection without a selectionChanged signal, so the model still
    // holds the wanted ids and they are put back from there.
    connect(rows_, &QAbstractItemModel::modelReset, this, &DocumentListView::showModelSelection);
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
        // Zero matches no request made so far, so a spinner still in view after the reset may ask
        // again even if the limit did not move.
        loadRequestedAt_ = 0;
        // Both calls wait for the event loop, so they measure the rows after the other reset slots
        // have run, including the one that may scroll to the selection.
        QTimer::singleShot(0, this, &DocumentListView::loadMoreWhenVisible);
        QTimer::singleShot(0, this, &DocumentListView::askSnippetsForView);
    });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DocumentListView::askSnippetsForView);
    connect(&model_, &AppModel::selectionChanged, this, &DocumentListView::showModelSelection);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DocumentListView::loadMoreWhenVisible);
    // Ordinary rows act through the selection. This connection serves the trailing row of outside
    // matches, which cannot be selected.
    connect(list_, &QListView::clicked, this, &DocumentListView::rowClicked);

    auto* remove = new QAction("移到废纸篓", this);
    remove->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    // The action is added to the list, so its keys work only while the list or a child of it has
    // the focus. Backspace typed in a text field elsewhere does not trash documents.
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QAction::triggered, this, &DocumentListView::deleteSelection);
    list_->addAction(remove);

    // The toolbar: the import menu, then the scope menu while searching or the sort menu.
    importButton_ = menuButton(toolbar, "导入", "square.and.arrow.down", "导入文件或网页链接，转成 Markdown");
    importButton_->menu()->addAction("文件…", this, [this] { model_.showImportPanel(); });
    importButton_->menu()->addAction("网页链接…", this, [this] { model_.setShowingLinkImport(true); });
    // The action returned by addWidget() is kept because a toolbar shows or hides an embedded
    // widget through its action, not through the widget's own visibility.
    importButtonAction_ = toolbar->addWidget(importButton_);
    secondButton_ = menuButton(toolbar, "排序", "arrow.up.arrow.down", "排序方式");
    secondButtonAction_ = toolbar->addWidget(secondButton_);
    for (auto signal :
         {&AppModel::searchTextChanged, &AppModel::sidebarSelectionChanged, &AppModel::searchScopeChanged,
          &AppModel::sortChanged, &AppModel::documentsChanged, &AppModel::isListTruncatedChanged})
        connect(&model_, signal, this, &DocumentListView::rebuildSecondMenu);
    rebuildSecondMenu();

    for (auto signal :
         {&AppModel::searchTextChanged, &AppModel::sidebarSelectionChanged, &AppModel::documentsChanged,
          &AppModel::configurationChanged, &AppModel::recentlyAcceptedChanged,
          &AppModel::dismissedHeldProjectsChanged, &AppModel::dismissedDuplicateCopiesChanged,
          &AppModel::summaryChanged, &AppModel::phaseChanged, &AppModel::scanProgressChanged})
        connect(&model_, signal, this, &DocumentListView::followHeader);
    followHeader();
    // One change in the model can fire several of these signals. followContent() compares before
    // it rebuilds, so the repeats keep the same placeholder widget.
    for (auto signal :
         {&AppModel::searchTextChanged, &AppModel::searchResultsChanged, &AppModel::isSearchPendingChanged,
          &AppModel::unimportedMatchCountChanged, &AppModel::searchScopeChanged, &AppModel::searchModeChanged,
          &AppModel::sidebarSelectionChanged, &AppModel::documentsChanged, &AppModel::documentTotalChanged,
          &AppModel::scanProgressChanged, &AppModel::configurationChanged, &AppModel::summaryChanged,
          &AppModel::lastReportChanged})
        connect(&model_, signal, this, &DocumentListView::followContent);
    followContent();
    for (auto signal :
         {&AppModel::searchTextChanged, &AppModel::sidebarSelectionChanged, &AppModel::searchResultsChanged,
          &AppModel::documentsChanged, &AppModel::documentTotalChanged, &AppModel::summaryChanged})
        connect(&model_, signal, this, &DocumentListView::titleChanged);

    connect(&model_, &AppModel::noticeChanged, this, &DocumentListView::followNotice);
    followNotice();
    showModelSelection();
}

std::set<std::int64_t> DocumentListView::listSelection() const {
    std::set<std::int64_t> ids;
    // Trailing rows have no record and are skipped. The result is an ordered set, so it can be
    // compared directly with the model's selection.
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        if (const DocumentRecord* record = rows_->record(index.row())) ids.insert(record->id);
    return ids;
}

// Shows a selection the model made itself (a reveal, rows gone, a reload). The list's own
// selection coming back from the model is left alone, so the current row and the scroll
// position stay where the user put them.
void DocumentListView::showModelSelection() {
    const std::set<std::int64_t>& wanted = model_.selection();
    // Ids without a loaded row keep the sets unequal: if the model wants 3 and 7 and only 3 has a
    // row, 3 is selected again on each call and 7 stays in the model.
    if (listSelection() == wanted) return;
    // Selecting emits selectionChanged at once. Without this flag takeListSelection() would write
    // the partial selection back and drop the ids that have no row here.
    showingSelection_ = true;
    QItemSelection selection;
    std::optional<int> first;
    for (int row = 0; row < rows_->rowCount(); ++row) {
        const DocumentRecord* record = rows_->record(row);
        if (!record || !wanted.contains(record->id)) continue;
        const QModelIndex index = rows_->index(row);
        selection.select(index, index);
        if (!first) first = row;
    }
    // The rows are applied in one step, replacing the old selection. When no wanted id has a row,
    // this clears the list.
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (first) {
        // NoUpdate moves the keyboard position without touching the selection just made, so
        // several selected rows stay selected.
        list_->selectionModel()->setCurrentIndex(rows_->index(*first), QItemSelectionModel::NoUpdate);
        list_->scrollTo(rows_->index(*first));
    }
    showingSelection_ = false;
}

void DocumentListView::takeListSelection() {
    if (showingSelection_) return;
    std::set<std::int64_t> ids = listSelection();
    // Equal sets are not sent back, which ends the round trip when the change came from the model.
    if (ids != model_.selection()) model_.setSelection(std::move(ids));
}

// The spinner row is the list's only paging trigger: once it scrolls into view, one more page
// is asked for, once per limit.
void DocumentListView::loadMoreWhenVisible() {
    const int last = rows_->rowCount() - 1;
    if (last < 0 || rows_->kind(last) != DocumentListModel::RowKind::loadMore) return;
    // Scrolling calls this many times while a page is on its way. If the request was made at a
    // limit of 500, further calls return here until the limit changes or a reset clears the mark.
    if (loadRequestedAt_ == model_.loadedLimit()) return;
    const QRect rect = list_->visualRect(rows_->index(last));
    // The rectangle is in viewport coordinates, so a spinner that is even partly visible counts,
    // while one below the fold does not.
    if (!rect.isValid() || !list_->viewport()->rect().intersects(rect)) return;
    // Recorded before the call, so a scroll or signal caused by the request itself cannot ask a
    // second time.
    loadRequestedAt_ = model_.loadedLimit();
    model_.loadMoreDocuments();
}

void DocumentListView::askSnippetsForView() {
    if (!model_.isSearching() || rows_->rowCount() == 0) return;
    // Probes the lowest pixel line of the viewport, one pixel in from the left: at a height of 600
    // that is y 599. If the rows end above it, the index is invalid and the last row is used, so
    // three rows in a tall view give row 2.
    const QModelIndex bottom = list_->indexAt(QPoint(1, list_->viewport()->height() - 1));
    model_.showSnippetsThrough(std::size_t(bottom.isValid() ? bottom.row() : rows_->rowCount() - 1));
}

void DocumentListView::followContent() {
    const bool overview =
        !model_.isSearching() && is(model_.sidebarSelection(), SidebarItem::Kind::unimported);
    // Empty whenever the list has rows and also for the unimported overview, so the overview and a
    // placeholder are never both due.
    auto next = emptyState(model_);
    // An equal placeholder keeps its widget, so frequent signals such as scan progress do not
    // replace a button under the pointer. The second test builds the widget if one is due but none
    // exists.
    if (next != shownPlaceholder_ || (next && !placeholder_)) {
        shownPlaceholder_ = next;
        if (placeholder_) {
            // Its own button may be why it goes: deleted once the click is over.
            placeholder_->hide();
            placeholder_->setParent(nullptr);
            placeholder_->deleteLater();
            placeholder_ = nullptr;
        }
        if (next) {
            QWidget* actions = nullptr;
            if (next->action != ListPlaceholder::Action::none) {
                auto* button = new QPushButton(next->actionTitle);
                button->setObjectName("placeholderAction");
                // The lambda holds its own copy of the placeholder, so a click performs the action
                // the button was labelled with, whatever shownPlaceholder_ has become since.
                connect(button, &QPushButton::clicked, this,
                        [this, shown = *next] { perform(model_, shown); });
                actions = button;
            }
            placeholder_ =
                new EmptyState(next->title, next->illustration, next->description, actions, placeholderPage_);
            placeholderPage_->layout()->addWidget(placeholder_);
        }
    }
    // The overview wins over the placeholder, and the rows appear only when neither applies. All
    // three pages stay alive, so the list keeps its scroll position while covered.
    pages_->setCurrentWidget(overview       ? static_cast<QWidget*>(unimported_)
                             : placeholder_ ? placeholderPage_
                                            : static_cast<QWidget*>(list_));
}

std::set<std::int64_t> DocumentListView::menuRequest(std::optional<std::int64_t> clicked,
                                                     const std::set<std::int64_t>& selection) {
    if (!clicked) return {};
    // With 3 and 7 selected, a click on 7 gives both, while a click on 9 gives 9 alone and leaves
    // the list's selection as it was.
    if (selection.contains(*clicked)) return selection;
    return {*clicked};
}

QMenu* DocumentListView::contextMenu(const std::set<std::int64_t>& ids) {
    return DocumentContextMenu::menu(
        model_, ids,
        [list = QPointer<DocumentListView>(this)](std::vector<std::int64_t> chosen) {
            if (list) list->askForNewTag(std::move(chosen));
        },
        this);
}

void DocumentListView::showContextMenu(const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    std::optional<std::int64_t> clicked;
    // A trailing row has no record, so a right-click on it counts as one on empty space.
    if (index.isValid())
        if (const DocumentRecord* record = rows_->record(index.row())) clicked = record->id;
    QMenu* menu = contextMenu(menuRequest(clicked, listSelection()));
    if (!menu) return;
    // Each request builds a new menu and popup() returns at once, so the menu has to delete itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A scroll area reports the click in viewport coordinates, which is why the viewport does the
    // mapping, not the list.
    menu->popup(list_->viewport()->mapToGlobal(at));
}

void DocumentListView::rowClicked(const QModelIndex& index) {
    if (!index.isValid() || rows_->kind(index.row()) != DocumentListModel::RowKind::unimportedMatches) return;
    // The search goes on inside "未收录".
    model_.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::unimported));
    // If the scope is narrowed already there is no scope to change, so the search is scheduled
    // directly for the new selection.
    if (model_.searchScope() == SearchScope::currentGroup)
        model_.scheduleSearch();
    else
        model_.setSearchScope(SearchScope::currentGroup);
}

void DocumentListView::paste() {
    model_.pasteIntoList();
}

// One read-only note stops the whole request: five selected documents with one note among them
// move nothing. Otherwise the records are handed to the model as a request, and nothing is moved
// here.
void DocumentListView::deleteSelection() {
    const auto records = model_.selectedRecords();
    if (records.empty()) return;
    // The mirrored notes are read-only.
    for (const auto& record : records)
        if (record.source == DocumentSource::appleNotes) return;
    model_.setTrashRequest(records);
}

void DocumentListView::followHeader() {
    const HeaderBar next = header(model_);
    // The excluded-scope bar belongs to one group: another group's list needs a new one.
    const bool sameGroup = next != HeaderBar::excludedScope ||
                           headerBar_->property("group").toInt() == int(model_.sidebarSelection()->group());
    // Kind, group and visibility must all agree for the present bar to stay. The group matters
    // because two scope selections give the same kind but need different bars.
    if (next == shownHeader_ && sameGroup && (next != HeaderBar::none) == headerBar_->isVisible()) return;
    shownHeader_ = next;
    auto* layout = static_cast<QVBoxLayout*>(headerBar_->layout());
    // A bar's own button may have changed what shows here: the old bar goes once its click is over.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt() hands over the layout item only. The widget is a separate object, so it is
        // detached and deleted later while the item is deleted at once.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* content = nullptr;
    // Side and top margins passed on to the bar; the back row widens the side margin to 12.
    int across = 10, down = 6;
    switch (next) {
    case HeaderBar::none:
        break;
    case HeaderBar::searchMode:
        content = new SearchModeBar(model_);
        break;
    case HeaderBar::back: {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* back = new QToolButton(row);
        back->setText("未收录");
        back->setIcon(Symbol::icon("chevron.left"));
        back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        back->setAutoRaise(true);
        connect(back, &QToolButton::clicked, this,
                [this] { model_.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::unimported)); });
        rowLayout->addWidget(back);
        rowLayout->addStretch(1);
        content = row;
        across = 12;
        break;
    }
    case HeaderBar::excludedScope:
        // Remembered on the widget so that the next call can tell whether the bar still belongs to
        // the selected group. The selection is set here, since header() returns excludedScope only
        // for a scope selection.
        headerBar_->setProperty("group", int(model_.sidebarSelection()->group()));
        content = new ExcludedScopeBar(model_, model_.sidebarSelection()->group());
        break;
    case HeaderBar::heldProjects:
        content = new HeldProjectsBanner(model_);
        break;
    case HeaderBar::duplicates:
        content = new DuplicateBanner(model_, [this] { confirmTrashingDuplicates(); });
        break;
    case HeaderBar::pendingTags:
        content = new PendingTagsBar(model_);
        break;
    }
    if (content) layout->addWidget(BannerCard::bar(content, headerBar_, across, down));
    headerBar_->setVisible(content != nullptr);
}

void DocumentListView::setInColumn(bool inColumn) {
    if (inColumn_ == inColumn) return;
    // Set before the calls below, which both read it: one decides whether the second button shows,
    // the other picks up a notice that arrived while another view stood here.
    inColumn_ = inColumn;
    importButtonAction_->setVisible(inColumn_);
    rebuildSecondMenu();
    followNotice();
}

void DocumentListView::followNotice() {
    const auto& notice = model_.notice();
    if (!notice) {
        // The model's notice is already gone, so the finished handler below finds nothing to
        // clear.
        if (noticeAlert_) noticeAlert_->close();
        return;
    }
    if (!inColumn_) return;
    // A notice that arrives while an alert is open replaces its text, so alerts do not pile up.
    if (noticeAlert_) {
        Alert::showNotice(noticeAlert_, model_.noticeKind(), QString::fromStdString(*notice));
        return;
    }
    noticeAlert_ = Alert::makeNotice(this, model_.noticeKind(), QString::fromStdString(*notice));
    // Dismissing the alert clears the notice in the model, so the same notice is not shown again
    // at the next change.
    connect(noticeAlert_, &QMessageBox::finished, this, [this] {
        if (model_.notice()) model_.setNotice(std::nullopt);
    });
    noticeAlert_->open();
}

void DocumentListView::confirmTrashingDuplicates() {
    // While a confirmation exists, a second request is ignored rather than opening another box.
    if (duplicateTrashConfirmation_) return;
    duplicateTrashConfirmation_ = Alert::make(this, duplicateTrashTitle(model_.summary()),
                                              "每组内容相同的文件保留一份（优先保留不在“下载”里、不像备份、最"
                                              "近打开过的那份，在“重复文件”里标为“保留”）。"
                                              "移动前会再核对一次内容，可以从废纸篓恢复。",
                                              QMessageBox::Warning);
    QPushButton* trash = duplicateTrashConfirmation_->addButton("移到废纸篓", QMessageBox::DestructiveRole);
    // Cancel is the default button, so pressing Return moves nothing to the Trash.
    duplicateTrashConfirmation_->setDefaultButton(
        duplicateTrashConfirmation_->addButton("取消", QMessageBox::RejectRole));
    connect(trash, &QPushButton::clicked, this, [this] { model_.trashDuplicateCopies(); });
    duplicateTrashConfirmation_->open();
}

void DocumentListView::askForNewTag(std::vector<std::int64_t> ids) {
    // Only one tag dialog at a time: the older one is closed without adding its tag, and its
    // guarded pointer then takes the new dialog.
    if (newTagAlert_) newTagAlert_->close();
    auto* dialog = new QDialog(this);
    newTagAlert_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle("添加标签");
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel("添加标签", dialog);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    // Reads the size here because the ids are moved into the accept handler further down and are
    // empty in this function afterwards.
    auto* message = new QLabel("给选中的 " + QString::number(ids.size()) + " 篇文档加上这个标签", dialog);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    auto* name = new QLineEdit(dialog);
    name->setObjectName("newTagName");
    name->setPlaceholderText("标签名");
    layout->addWidget(name);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* add = buttons->addButton("添加", QDialogButtonBox::AcceptRole);
    buttons->addButton("取消", QDialogButtonBox::RejectRole);
    add->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Runs only on acceptance. The dialog deletes itself after closing, in a later event, so the
    // name field can still be read here.
    connect(dialog, &QDialog::accepted, this,
            [this, name, ids = std::move(ids)] { model_.addTag(name->text().toStdString(), ids); });
    dialog->open();
}

void DocumentListView::rebuildSecondMenu() {
    QMenu* menu = secondButton_->menu();
    // Rebuilt from nothing each time, since the same button holds the scope choices while
    // searching and the sort choices otherwise. Clearing also deletes the actions the menu owns,
    // so no pointer to one may be kept.
    menu->clear();
    const auto& selection = model_.sidebarSelection();
    if (model_.isSearching()) {
        const bool narrowed = model_.searchScope() == SearchScope::currentGroup;
        secondButton_->setText("筛选");
        secondButton_->setAccessibleName("筛选");
        secondButton_->setIcon(Symbol::icon(narrowed ? "line.3.horizontal.decrease.circle.fill"
                                                     : "line.3.horizontal.decrease.circle"));
        secondButton_->setToolTip("筛选搜索范围；搜索结果按相关度排序");
        menu->addSection("搜索范围");
        auto* group = new QActionGroup(menu);
        QAction* all = menu->addAction("全部文档");
        all->setCheckable(true);
        all->setChecked(!narrowed);
        group->addAction(all);
        connect(all, &QAction::triggered, this, [this] { model_.setSearchScope(SearchScope::all); });
        // With everything selected, or nothing, narrowing would not differ from the full scope, so
        // only the first choice is offered.
        if (selection && selection->kind() != SidebarItem::Kind::all) {
            QAction* current =
                menu->addAction("只在“" + QString::fromStdString(model_.title(*selection)) + "”中");
            current->setCheckable(true);
            current->setChecked(narrowed);
            group->addAction(current);
            connect(current, &QAction::triggered, this,
                    [this] { model_.setSearchScope(SearchScope::currentGroup); });
        }
        secondButtonAction_->setVisible(inColumn_);
        return;
    }
    // The unimported overview is not the sortable list, so the button is hidden there. During a
    // search it stays, because hits are listed and the scope still applies.
    secondButtonAction_->setVisible(inColumn_ && !is(selection, SidebarItem::Kind::unimported));
    secondButton_->setText("排序");
    secondButton_->setAccessibleName("排序");
    secondButton_->setIcon(Symbol::icon("arrow.up.arrow.down"));
    secondButton_->setToolTip("排序方式");
    menu->addSection("排序");
    auto* group = new QActionGroup(menu);
    static const std::pair<DocumentSort, const char*> sorts[] = {{DocumentSort::modified, "修改时间"},
                                                                 {DocumentSort::title, "名称"},
                                                                 {DocumentSort::opened, "最近打开"},
                                                                 {DocumentSort::size, "大小"}};
    for (const auto& [sort, text] : sorts) {
        QAction* option = menu->addAction(text);
        option->setCheckable(true);
        option->setChecked(model_.sort() == sort);
        // An action group is exclusive by default, so checking one order unchecks the previous
        // one.
        group->addAction(option);
        // Copies the loop's value into the lambda, so each entry sets its own order after the loop
        // has ended.
        connect(option, &QAction::triggered, this, [this, sort = sort] { model_.setSort(sort); });
    }
    menu->addSeparator();
    QAction* read = menu->addAction("全部标为已读");
    // Greyed out when the list has nothing unread, as of the last rebuild of this menu.
    read->setEnabled(model_.listHasUnread());
    connect(read, &QAction::triggered, this, [this] { model_.markListRead(); });
}

} // namespace quillet
