// Creation of the model and its always-signalling and handled properties.
#include "Model/AppModel.hpp"

#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/ModelEventConsumer.hpp"
#include "Support/FullDiskAccess.hpp"

#include <QPointer>

namespace quillet {

// Builds the model's starting state and links the reader to it, then stores each handled property
// in a fixed pattern: keep the old value where the handler needs it, assign, signal if the value
// differs, then run the follow-up work even when it is equal. The constructor writes saved
// preferences straight into the members, so no signal or handler runs for them. Setters for values
// without equality skip the comparison and signal on every call.
AppModel::AppModel(Environment environment, QObject* parent)
    : QObject(parent), reader_(std::move(environment.reader)), timers_(std::move(environment.timers)),
      warmUp_(std::move(environment.warmUp)), desktop_(std::move(environment.desktop)),
      makeLiveEditor_(std::move(environment.makeLiveEditor)),
      makeSourceEditor_(std::move(environment.makeSourceEditor)),
      importTools_(std::move(environment.importTools)) {
    // A caller can pass an explicit null over the default in Environment, so the headless desktop
    // is put back here.
    if (!desktop_) desktop_ = Desktop::headless();
    hasFullDiskAccess_ = FullDiskAccess::isGranted();
    dismissedDuplicateCopies_ = Preferences::dismissedDuplicateCount();
    dismissedHeldProjects_ = Preferences::dismissedHeldProjects();
    aiSettings_ = Preferences::aiSettings();
    searchMode_ = Preferences::searchMode();
    sort_ = Preferences::sort();
    // Reading the filter may store its default; it comes last.
    configuration_.roots = Preferences::roots();
    configuration_.rules = Preferences::rules();
    configuration_.filter = Preferences::filter();
    wireReader();
}

AppModel::~AppModel() {
    // Runs in the destructor body, while the members are still alive.
    endEventConsumer();
}

void AppModel::wireReader() {
    if (!reader_) return;
    // The reader is shared and can outlive the model. The QPointer turns null once the model is
    // destroyed, and the callbacks then do nothing or return null.
    QPointer<AppModel> weak(this);
    reader_->onOpenLink = [weak](const QUrl& url) {
        if (weak) (void)weak->openLinkedFile(url);
    };
    reader_->onOpenAppURL = [weak](const std::string& url) {
        if (weak) weak->handle(url);
    };
    reader_->makeEditor = [weak](const DocumentRecord& record,
                                 const DocumentWriter::Loaded& loaded) -> std::shared_ptr<EditorControlling> {
        if (!weak) return nullptr;
        return weak->liveEditor(record, loaded);
    };
    reader_->editorFor = [weak](std::int64_t id) -> std::shared_ptr<EditorControlling> {
        // The editor is handed out only for its own document: with document 7 being edited, a
        // request for 8 gets null.
        if (!weak || !weak->editor_ || weak->editor_->document().id != id) return nullptr;
        return weak->editor_;
    };
    reader_->onFormat = [weak](FormatCommand command) {
        if (weak) weak->format(command);
    };
}

void AppModel::setLinkIndex(LinkTargetIndex value) {
    assignAlways(linkIndex_, std::move(value), &AppModel::linkIndexChanged);
}

void AppModel::setNotice(std::optional<std::string> text, NoticeKind kind) {
    // Text and kind both count: the same text with another kind is stored and signalled.
    if (notice_ == text && noticeKind_ == kind) return;
    notice_ = std::move(text);
    noticeKind_ = kind;
    Q_EMIT noticeChanged();
}

void AppModel::setNewNoteRequest(std::optional<NewNoteRequest> value) {
    assignAlways(newNoteRequest_, std::move(value), &AppModel::newNoteRequestChanged);
}

void AppModel::setPromptRequest(std::optional<PromptRequest> value) {
    assignAlways(promptRequest_, std::move(value), &AppModel::promptRequestChanged);
}

void AppModel::setCollectionEditor(std::optional<CollectionEditorState> value) {
    assignAlways(collectionEditor_, std::move(value), &AppModel::collectionEditorChanged);
}

void AppModel::setEditor(std::shared_ptr<EditorControlling> value) {
    assignAlways(editor_, std::move(value), &AppModel::editorChanged);
}

void AppModel::setImportProgress(std::optional<ImportProgress> value) {
    assignAlways(importProgress_, std::move(value), &AppModel::importProgressChanged);
}

void AppModel::setAISettings(AISettings value) {
    // Copied before the assignment overwrites it, because the handler compares old with new.
    AISettings previous = aiSettings_;
    assign(aiSettings_, std::move(value), &AppModel::aiSettingsChanged);
    aiSettingsHandler(previous);
}

void AppModel::setSidebarSelection(std::optional<SidebarItem> value) {
    auto previous = sidebarSelection_;
    // Counts choices, not changes: selecting the current item again also raises it.
    ++sidebarChoices_;
    assign(sidebarSelection_, std::move(value), &AppModel::sidebarSelectionChanged);
    sidebarSelectionHandler(previous);
}

void AppModel::setSelection(std::set<std::int64_t> value) {
    assign(selection_, std::move(value), &AppModel::selectionChanged);
    selectionHandler();
}

void AppModel::setSearchText(std::string value) {
    auto previous = searchText_;
    assign(searchText_, std::move(value), &AppModel::searchTextChanged);
    searchTextHandler(previous);
}

void AppModel::setSearchScope(SearchScope value) {
    assign(searchScope_, value, &AppModel::searchScopeChanged);
    scheduleSearch();
}

void AppModel::setSearchMode(SearchMode value) {
    assign(searchMode_, value, &AppModel::searchModeChanged);
    // Saved on every call, even when the mode is unchanged.
    Preferences::setSearchMode(value);
    scheduleSearch();
}

void AppModel::setSort(DocumentSort value) {
    assign(sort_, value, &AppModel::sortChanged);
    Preferences::setSort(value);
    // A new order starts from the first page again, so a limit grown to 900 drops back to 300
    // before the list reloads.
    if (loadedLimit_ != pageSize) setLoadedLimit(pageSize);
    reloadList();
}

void AppModel::aiSettingsHandler(const AISettings& previous) {
    // The setter calls this for equal values too; stopping here avoids saving and applying
    // unchanged settings.
    if (previous == aiSettings_) return;
    Preferences::setAISettings(aiSettings_);
    applyAISettings();
}

} // namespace quillet
