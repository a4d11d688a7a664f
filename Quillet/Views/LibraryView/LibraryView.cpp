/*
 * Lays out the sidebar, list and reader in a splitter under one toolbar, and turns the model's
 * request properties into dialogs. Control runs in a loop: a model signal calls a follow method,
 * which compares the request with the dialog it last opened and closes, keeps or opens one; the
 * dialog's finished signal then clears the request. The follow methods can therefore run
 * repeatedly, and the constructor calls them once for requests already raised. Whether
 * recordingList_ is set is the state that followColumns, windowTitle and the width methods share.
 */
#include "Views/LibraryView/LibraryView.hpp"

#include "Model/Preferences.hpp"
#include "Support/TildePath.hpp"
#include "Views/Alert.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/DocumentListView/HeldProjectsSheet.hpp"
#include "Views/LibraryView/RecordingOffer.hpp"
#include "Views/LibraryView/SidebarView.hpp"
#include "Views/LinkImportSheet/LinkImportSheet.hpp"
#include "Views/NotesAccessAlert.hpp"
#include "Views/PromptSheet/PromptSheet.hpp"
#include "Views/ReaderTools/ReaderToolbar.hpp"
#include "Views/ReaderView/ReaderView.hpp"
#include "Views/Sheets/AllTagsSheet.hpp"
#include "Views/Sheets/CollectionEditorSheet.hpp"
#include "Views/Sheets/RenameSheet.hpp"
#include "Views/Symbol.hpp"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace quillet {

QString LibraryView::searchPrompt(SearchMode mode) {
    return mode == SearchMode::semantic ? "按意思找，如“上周 agent 写的登录方案”"
                                        : "搜索标题、正文、路径、标签";
}

// A request holding an empty list still gets a title, with the count 0; only a missing request
// gives an empty string.
QString LibraryView::trashTitle(const std::optional<std::vector<DocumentRecord>>& request) {
    if (!request) return {};
    if (request->size() == 1) return "把“" + QString::fromStdString(request->front().title) + "”移到废纸篓？";
    return "把 " + QString::number(request->size()) + " 篇文档移到废纸篓？";
}

QString LibraryView::newNoteMessage(const AppModel::NewNoteRequest& request, const QString& home) {
    return "新建“" + QString::fromStdString(request.title) + ".md”，放在 " +
           TildePath::abbreviated(QString::fromStdString(request.directory), home) + "。";
}

LibraryView::LibraryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar is made before the list, which receives it in its constructor and puts its items
    // there first.
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName("libraryToolbar");
    toolbar_->setMovable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(toolbar_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    sidebar_ = new SidebarView(model_, splitter_);
    list_ = new DocumentListView(model_, toolbar_, splitter_);
    reader_ = new ReaderView(model_, splitter_);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(list_);
    splitter_->addWidget(reader_);
    // Overrides setChildrenCollapsible(false) for the sidebar alone, so a drag can fold it to
    // width 0. The index needs the widget to be in the splitter already.
    splitter_->setCollapsible(0, true);
    // Stretch goes to the reader: resizing the window leaves the sidebar and list at their widths
    // while the reader can absorb the change.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 0);
    splitter_->setStretchFactor(2, 1);
    sidebar_->setMinimumWidth(sidebarMinimum);
    sidebar_->setMaximumWidth(sidebarMaximum);
    list_->setMaximumWidth(listMaximum);
    // Without usable stored widths the columns start at 240 and 340, since listIdeal(shown) is
    // max(280, 340). The reader's 1000 is a rough share; the splitter fits the sizes to its real
    // width.
    const auto columns = storedColumns().value_or(std::pair{sidebarIdeal, listIdeal(Sidebar::shown)});
    splitter_->setSizes({columns.first, columns.second, 1000});
    layout->addWidget(splitter_, 1);
    connect(splitter_, &QSplitter::splitterMoved, this, &LibraryView::columnsDragged);
    applyColumnWidths();

    // The search field sits at the toolbar's trailing end, after the list's own items.
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    searchField_ = new QLineEdit(toolbar_);
    searchField_->setObjectName("searchField");
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumWidth(220);
    searchField_->setMaximumWidth(360);
    searchField_->addAction(Symbol::icon("magnifyingglass"), QLineEdit::LeadingPosition);
    toolbar_->addWidget(searchField_);
    // The reader column's own items, at the trailing end above it.
    if (ReaderViewState* viewState = model_.reader().viewState()) {
        readerToolbar_ = new ReaderToolbar(model_, *viewState, ReaderToolbar::sharedHooks(), toolbar_);
        readerToolbarAction_ = toolbar_->addWidget(readerToolbar_);
        // Connected only inside this branch, so readerToolbar_ is set whenever it runs. The direct
        // call below picks up a history that was there before the connection.
        auto followHistory = [this] {
            readerToolbar_->setVersions(reader_->versions(), reader_->hasGitHistory());
        };
        connect(reader_, &ReaderView::historyChanged, this, followHistory);
        followHistory();
    }
    // Typing goes to the model, whose signal comes back through followSearchText; the comparison
    // there ends the round trip.
    connect(searchField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setSearchText(text.toStdString()); });
    connect(&model_, &AppModel::searchTextChanged, this, &LibraryView::followSearchText);
    connect(&model_, &AppModel::searchModeChanged, this, &LibraryView::followSearchMode);
    connect(&model_, &AppModel::searchFocusRequestChanged, this, &LibraryView::focusSearch);
    followSearchText();
    followSearchMode();

    new NotesAccessAlert(model_, this);
    connect(&model_, &AppModel::newNoteRequestChanged, this, &LibraryView::followNewNoteRequest);
    connect(&model_, &AppModel::trashRequestChanged, this, &LibraryView::followTrashRequest);
    connect(&model_, &AppModel::collectionEditorChanged, this, &LibraryView::followCollectionEditor);
    for (auto signal : {&AppModel::isShowingAllTagsChanged, &AppModel::isShowingLinkImportChanged,
                        &AppModel::promptRequestChanged, &AppModel::renameTargetChanged})
        connect(&model_, signal, this, &LibraryView::followSheetRequests);
    connect(&model_, &AppModel::isConfirmingHeldProjectsChanged, this,
            &LibraryView::followHeldProjectsRequest);
    // Signals sent before the connections above were made are lost, so requests already raised are
    // read here.
    followNewNoteRequest();
    followTrashRequest();
    followCollectionEditor();
    followHeldProjectsRequest();
    followSheetRequests();

    connect(list_, &DocumentListView::titleChanged, this, &LibraryView::showTitle);
    // Checked once: an offer filled after this point would leave followColumns unconnected, and
    // selecting the recordings row would not swap the columns.
    if (RecordingOffer::shared().isOffered()) {
        connect(&model_, &AppModel::sidebarSelectionChanged, this, &LibraryView::followColumns);
        connect(&model_, &AppModel::searchTextChanged, this, &LibraryView::followColumns);
        followColumns();
    }
    showTitle();
}

// The window outlives this page, so its title goes back to the plain application name instead of
// naming a list that is gone.
LibraryView::~LibraryView() {
    if (QWidget* top = window(); top != this) top->setWindowTitle("Quillet");
}

bool LibraryView::showsRecordings(const AppModel& model, bool offered) {
    const auto& selection = model.sidebarSelection();
    return offered && selection && selection->kind() == SidebarItem::Kind::recordings && !model.isSearching();
}

QString LibraryView::windowTitle() const {
    if (recordingList_) return recordingList_->windowTitle();
    return DocumentListView::title(model_) + " — " + DocumentListView::subtitle(model_, TildePath::home());
}

// The window title carries the list's title and subtitle; shown once the page is in a window.
void LibraryView::showTitle() {
    if (QWidget* top = window(); top != this) top->setWindowTitle(windowTitle());
}

// While the page has no parent window, window() returns the page itself and showTitle does
// nothing, so the title set in the constructor may not have reached a window yet.
void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showTitle();
}

// Anything but two integers, a negative sidebar or a list of 0 or less counts as nothing stored.
// The list's lower bound depends on the sidebar: {100, 300} becomes {200, 300}, while {0, 300}
// becomes {0, 380} because a hidden sidebar raises the minimum from 280 to 380.
std::optional<std::pair<int, int>> LibraryView::storedColumns() {
    const QVariantList stored = Preferences::settings().value("library.columns").toList();
    if (stored.size() != 2) return std::nullopt;
    bool sidebarRead = false, listRead = false;
    int sidebar = stored[0].toInt(&sidebarRead), list = stored[1].toInt(&listRead);
    if (!sidebarRead || !listRead || sidebar < 0 || list <= 0) return std::nullopt;
    if (sidebar > 0) sidebar = std::clamp(sidebar, sidebarMinimum, sidebarMaximum);
    return std::pair{sidebar, std::clamp(list, listMinimum(Sidebar{sidebar > 0}), listMaximum)};
}

void LibraryView::storeColumns(int sidebar, int list) {
    Preferences::settings().setValue("library.columns", QVariantList{sidebar, list});
}

// Runs when a handle is moved. setSizes does not emit splitterMoved, so the swap in followColumns
// leaves the stored widths alone. A sidebar dragged shut is stored as 0, which storedColumns reads
// back as hidden.
void LibraryView::columnsDragged() {
    applyColumnWidths();
    const QList<int> sizes = splitter_->sizes();
    // Whichever list stands in the column supplies the width, so documents and recordings share
    // one stored value. The hidden one would report 0.
    QWidget* shownList = recordingList_ ? recordingList_.data() : list_;
    storeColumns(sizes.value(splitter_->indexOf(sidebar_)), sizes.value(splitter_->indexOf(shownList)));
}

// Both tests are needed: a collapsed splitter pane is moved out of sight without being hidden, so
// isVisible() stays true for it. Index 0 relies on the sidebar being the first column.
bool LibraryView::isSidebarVisible() const {
    return sidebar_->isVisible() && splitter_->sizes().value(0) > 0;
}

void LibraryView::applyColumnWidths() {
    list_->setMinimumWidth(listMinimum(Sidebar{isSidebarVisible()}));
    if (recordingList_) recordingList_->setMinimumWidth(listMinimum(Sidebar{isSidebarVisible()}));
}

// Swaps the list and detail columns between the documents and the recordings. The document
// list and the reader stay, hidden, so their state survives a look at the recordings; the
// recording views are made anew each time they are entered.
void LibraryView::followColumns() {
    // Typing a search while the recordings row is selected makes this false and brings the
    // documents back; clearing the search returns the recordings.
    const bool recordings = showsRecordings(model_, RecordingOffer::shared().isOffered());
    // The search text signal arrives with each edit, so a call that changes nothing must stop
    // here; otherwise the recording views would be rebuilt or torn down needlessly.
    if (recordings == bool(recordingList_)) return;
    // The column that comes in takes the width of the one that goes.
    const QList<int> before = splitter_->sizes();
    const int total = std::accumulate(before.begin(), before.end(), 0);
    const int sidebarWidth = before.value(splitter_->indexOf(sidebar_));
    const int listWidth = before.value(splitter_->indexOf(recordingList_ ? recordingList_.data() : list_));
    if (recordings) {
        // The insertions place each recording view directly after the document view it replaces,
        // so the column order stays sidebar, list, detail whichever pair is visible.
        const RecordingOffer& offer = RecordingOffer::shared();
        recordingList_ = offer.makeList(model_, splitter_);
        recordingList_->setMaximumWidth(listMaximum);
        splitter_->insertWidget(splitter_->indexOf(list_) + 1, recordingList_);
        recordingDetail_ = offer.makeDetail(splitter_);
        splitter_->insertWidget(splitter_->indexOf(reader_) + 1, recordingDetail_);
        splitter_->setStretchFactor(splitter_->indexOf(recordingDetail_), 1);
        // The list's items lead the toolbar; the detail's take the reader's place at the end.
        toolbar_->insertActions(toolbar_->actions().value(0), recordingList_->actions());
        toolbar_->addActions(recordingDetail_->actions());
        connect(recordingList_, &QWidget::windowTitleChanged, this, &LibraryView::showTitle);
    } else {
        for (QWidget* view : {recordingList_.data(), recordingDetail_.data()}) {
            // The actions belong to the views, which live on until the event loop deletes them.
            // Taking the actions out now keeps the toolbar from showing them in the meantime.
            for (QAction* action : view->actions())
                toolbar_->removeAction(action);
            view->hide();
            // Not at once: the change may come from inside one of these views.
            view->deleteLater();
        }
        // deleteLater leaves the QPointer set until the deletion happens. It has to be null now,
        // because the code below and later calls read it as "recordings are shown".
        recordingList_ = nullptr;
        recordingDetail_ = nullptr;
    }
    list_->setInColumn(!recordings);
    list_->setVisible(!recordings);
    reader_->setVisible(!recordings);
    // A widget placed in a QToolBar is shown and hidden through its action; calling setVisible on
    // the widget itself would not last.
    if (readerToolbarAction_) readerToolbarAction_->setVisible(!recordings);

    // Skipped when the outgoing list had no width to hand on, for instance before the splitter has
    // been laid out.
    if (listWidth > 0) {
        QWidget* shownList = recordings ? recordingList_.data() : list_;
        QWidget* shownDetail = recordings ? recordingDetail_.data() : reader_;
        QList<int> sizes;
        // setSizes assigns by index and counts hidden widgets too, so each one needs an entry.
        // With a total of 1440, a sidebar of 240 and a list of 340, the detail gets 860 and the
        // hidden pair 0.
        for (int index = 0; index < splitter_->count(); ++index) {
            QWidget* column = splitter_->widget(index);
            sizes << (column == sidebar_      ? sidebarWidth
                      : column == shownList   ? listWidth
                      : column == shownDetail ? std::max(0, total - sidebarWidth - listWidth)
                                              : 0);
        }
        splitter_->setSizes(sizes);
    }
    applyColumnWidths();
    showTitle();
}

// The comparison does more than stop the loop with textChanged: setText moves the cursor to the
// end, which would disturb someone typing in the middle of the text.
void LibraryView::followSearchText() {
    const QString text = QString::fromStdString(model_.searchText());
    if (searchField_->text() != text) searchField_->setText(text);
}

void LibraryView::followSearchMode() {
    searchField_->setPlaceholderText(searchPrompt(model_.searchMode()));
}

// Selecting the old text lets the next keystroke replace it.
void LibraryView::focusSearch() {
    searchField_->setFocus(Qt::ShortcutFocusReason);
    searchField_->selectAll();
}

// Brings one slot in line with its request. The key from request() decides: no key closes the
// sheet, the same key keeps it, a different key closes it and opens another. make runs only when
// there is a key, so the callers' make functions may dereference their optional request.
void LibraryView::present(SheetSlot& slot, const std::function<std::optional<QString>()>& request,
                          const std::function<QDialog*()>& make, const std::function<void()>& clear) {
    const std::optional<QString> key = request();
    if (slot.sheet && (!key || *key != slot.key)) {
        // Withdrawn or replaced: the old sheet goes without touching the new request.
        slot.sheet->disconnect(this);
        slot.sheet->close();
    }
    if (!key || (slot.sheet && *key == slot.key)) return;
    slot.key = *key;
    QDialog* sheet = make();
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    slot.sheet = sheet;
    // The key is captured by value because slot.key may already name a later request. If the
    // request has moved on from the key this sheet was opened for, closing the sheet leaves it
    // alone.
    connect(sheet, &QDialog::finished, this, [request, clear, shown = *key] {
        if (request() == shown) clear();
    });
    sheet->open();
}

// One handler serves four signals and checks each slot; those whose key has not changed return
// early from present. The two yes-or-no requests have no identity of their own, so a fixed key
// stands for "raised".
void LibraryView::followSheetRequests() {
    present(
        allTags_, [this] { return model_.isShowingAllTags() ? std::optional<QString>("all") : std::nullopt; },
        [this] { return new AllTagsSheet(model_, this); }, [this] { model_.setShowingAllTags(false); });
    present(
        linkImport_,
        [this] { return model_.isShowingLinkImport() ? std::optional<QString>("links") : std::nullopt; },
        [this] { return new LinkImportSheet(model_, services_, this); },
        [this] { model_.setShowingLinkImport(false); });
    present(
        prompt_,
        [this] {
            const auto& request = model_.promptRequest();
            return request ? std::optional(request->id.toString()) : std::nullopt;
        },
        [this] { return new PromptSheet(model_, *model_.promptRequest(), services_, this); },
        [this] { model_.setPromptRequest(std::nullopt); });
    // The key joins id and path, as in "7:/notes/a.md", so the same document under a new path
    // counts as a new request and replaces the sheet.
    present(
        rename_,
        [this] {
            const auto& target = model_.renameTarget();
            return target ? std::optional(QString::number(target->id) + ":" +
                                          QString::fromStdString(target->path))
                          : std::nullopt;
        },
        [this] { return new RenameSheet(model_, *model_.renameTarget(), this); },
        [this] { model_.setRenameTarget(std::nullopt); });
}

// The held folders as they are when the sheet opens; it closes itself after a choice.
void LibraryView::followHeldProjectsRequest() {
    if (!model_.isConfirmingHeldProjects()) {
        if (heldProjectsSheet_) {
            heldProjectsSheet_->disconnect(this);
            heldProjectsSheet_->close();
        }
        return;
    }
    // The request is a plain flag with nothing to tell two apart, so a repeated signal keeps the
    // open sheet and the folders it was given.
    if (heldProjectsSheet_) return;
    auto* sheet = new HeldProjectsSheet(model_, model_.summary().heldProjects, this);
    heldProjectsSheet_ = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] {
        if (model_.isConfirmingHeldProjects()) model_.setConfirmingHeldProjects(false);
    });
    sheet->open();
}

void LibraryView::followNewNoteRequest() {
    const auto& request = model_.newNoteRequest();
    if (newNoteAlert_ && (!request || request->id != newNoteShown_)) {
        // Replaced or withdrawn: the old alert goes without touching the new request.
        newNoteAlert_->disconnect(this);
        newNoteAlert_->close();
    }
    if (!request || (newNoteAlert_ && request->id == newNoteShown_)) return;
    // A copy, since request refers into the model and the click handler must still have its note
    // whenever the model's request is cleared.
    const AppModel::NewNoteRequest shown = *request;
    newNoteShown_ = shown.id;
    auto* box = Alert::make(this, "新建笔记", newNoteMessage(shown, TildePath::home()));
    newNoteAlert_ = box;
    QPushButton* create = box->addButton("新建", QMessageBox::AcceptRole);
    box->addButton("取消", QMessageBox::RejectRole);
    box->setDefaultButton(create);
    connect(create, &QPushButton::clicked, this,
            [this, shown] { model_.createNote(shown, AppModel::NoteStart::reveal); });
    // Runs for either button and for closing the window. The id check spares a newer request that
    // has taken this one's place.
    connect(box, &QMessageBox::finished, this, [this, id = shown.id] {
        if (model_.newNoteRequest() && model_.newNoteRequest()->id == id)
            model_.setNewNoteRequest(std::nullopt);
    });
    box->open();
}

void LibraryView::followTrashRequest() {
    const auto& request = model_.trashRequest();
    // Document lists carry no id to compare, so an open confirmation is closed at each change and
    // made again if a request remains. It is disconnected first; otherwise its finished signal
    // would clear the request just raised.
    if (trashConfirmation_) {
        trashConfirmation_->disconnect(this);
        trashConfirmation_->close();
    }
    if (!request) return;
    const std::vector<DocumentRecord> shown = *request;
    auto* box = Alert::make(this, trashTitle(request), "可以从废纸篓恢复。", QMessageBox::Warning);
    trashConfirmation_ = box;
    QPushButton* trash = box->addButton("移到废纸篓", QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton("取消", QMessageBox::RejectRole);
    // Cancel is the default, so pressing Return does not move anything to the trash.
    box->setDefaultButton(cancel);
    // The handler works on its own copy of the list, so what is moved is what the title described,
    // even if the model's request is gone by then.
    connect(trash, &QPushButton::clicked, this, [this, shown] { model_.moveToTrash(shown); });
    connect(box, &QMessageBox::finished, this, [this] {
        if (model_.trashRequest()) model_.setTrashRequest(std::nullopt);
    });
    box->open();
}

// The folder editor, shown while the model holds its state; a new state replaces the sheet.
void LibraryView::followCollectionEditor() {
    const auto& state = model_.collectionEditor();
    // An edit that keeps the state's id leaves the open sheet alone; a different id or no state
    // closes it, disconnected so that it cannot clear the new state.
    if (collectionEditorSheet_ && (!state || state->id != collectionEditorShown_)) {
        collectionEditorSheet_->disconnect(this);
        collectionEditorSheet_->close();
    }
    if (!state || (collectionEditorSheet_ && state->id == collectionEditorShown_)) return;
    collectionEditorShown_ = state->id;
    auto* sheet = new CollectionEditorSheet(model_, *state, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    collectionEditorSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, id = state->id] {
        if (model_.collectionEditor() && model_.collectionEditor()->id == id)
            model_.setCollectionEditor(std::nullopt);
    });
    sheet->open();
}

} // namespace quillet
