// The one application state that every window reads and changes, and the only road from the
// user interface to the library. Main thread only. Each tracked property has a getter, a
// setter and one change signal; an equal value is stored without a signal, except for the
// properties whose values have no equality (link index, requests, folder editor, editor),
// which always signal. Change handlers run on every assignment, equal or not.
//
// The model never blocks: library calls and queries run off the main thread (BackgroundCall)
// and the model awaits them in coroutines. Named task slots (reload, list, search) hold the
// running task and its cancellation token; results are applied only by the current,
// uncancelled task. Every delay goes through the injected TimerSource.
#pragma once

#include "LibraryCore/Models/AIProgress.hpp"
#include "LibraryCore/Models/AISettings.hpp"
#include "LibraryCore/Models/AppleNotesReport.hpp"
#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Models/DocumentSort.hpp"
#include "LibraryCore/Models/LibraryConfiguration.hpp"
#include "LibraryCore/Models/LibraryEvent.hpp"
#include "LibraryCore/Models/LibrarySummary.hpp"
#include "LibraryCore/Models/LinkRecords.hpp"
#include "LibraryCore/Models/ScanMode.hpp"
#include "LibraryCore/Models/ScanProgress.hpp"
#include "LibraryCore/Models/ScanReport.hpp"
#include "LibraryCore/Models/SearchHit.hpp"
#include "LibraryCore/Models/SmartQuery.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"
#include "LibraryCore/Service/ImportOrigin.hpp"
#include "Model/ImportScopeGroup.hpp"
#include "Model/ImportTools.hpp"
#include "Model/NoticeKind.hpp"
#include "Model/Preferences.hpp"
#include "Model/SidebarItem.hpp"
#include "Platform/Log.hpp"
#include "Reader/ReaderControlling.hpp"
#include "Support/AISettingsApplier.hpp"
#include "Support/Desktop.hpp"
#include "Support/TaskCancellation.hpp"
#include "Support/TimerSource.hpp"

#include <QObject>
#include <QUrl>
#include <QUuid>
#include <concepts>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <string>
#include <vector>

namespace quillet {

class LibraryService;
class ModelEventConsumer;

enum class SearchScope { all, currentGroup };

// The folder editor's working copy.
struct CollectionEditorState {
    QUuid id = QUuid::createUuid();
    std::optional<std::int64_t> collectionID;
    std::string name;
    std::string emoji;
    bool isSmart = false;
    SmartQuery query;
    std::vector<std::int64_t> documentIDs;
    bool clearsSearchOnSave = false;
};

class AppModel final : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { failed, loading, welcome, library };
        Kind kind = Kind::loading;
        std::string error; // for `failed`: the description of the error that stopped the library

        static Phase failed(std::string error) { return {Kind::failed, std::move(error)}; }
        static Phase loading() { return {Kind::loading, {}}; }
        static Phase welcome() { return {Kind::welcome, {}}; }
        static Phase library() { return {Kind::library, {}}; }
        bool operator==(const Phase&) const = default;
    };
    struct IndexProgress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool operator==(const IndexProgress&) const = default;
    };
    struct AcceptedProjects {
        std::vector<std::string> roots;
        std::int64_t count = 0;
        bool operator==(const AcceptedProjects&) const = default;
    };
    struct ImportProgress {
        std::int64_t total = 0;
        std::int64_t done = 0;
        std::string current;
        bool operator==(const ImportProgress&) const = default;
    };
    // Not equatable: every request is new.
    struct NewNoteRequest {
        QUuid id = QUuid::createUuid();
        std::string title;
        std::string directory;
    };
    struct PromptRequest {
        QUuid id = QUuid::createUuid();
        std::vector<std::int64_t> documentIDs;
    };

    // What the model is built with; tests replace the reader and the clock.
    struct Environment {
        std::shared_ptr<ReaderControlling> reader;
        std::shared_ptr<TimerSource> timers = TimerSource::system();
        // Work launch starts off the main thread and never waits for (the code highlighter's
        // warm-up); the model itself links no renderer.
        std::function<void()> warmUp;
        // The desktop around the model: file manager, open panel, focused widget.
        std::shared_ptr<Desktop> desktop = Desktop::headless();
        // The editor controllers: from a loaded text (live editing), and from the file, none
        // when it cannot be read (source mode).
        std::function<std::shared_ptr<EditorControlling>(const DocumentRecord&, const DocumentWriter::Loaded&,
                                                         const std::shared_ptr<LibraryService>&)>
            makeLiveEditor;
        std::function<std::shared_ptr<EditorControlling>(const DocumentRecord&,
                                                         const std::shared_ptr<LibraryService>&)>
            makeSourceEditor;
        // Conversion, clipping and page rendering for imports.
        ImportTools importTools = ImportTools::standard();
    };

    // One queued import: files and links in the order given, the folders that only earn a
    // notice, where the imported documents go, and the queue keys the batch holds.
    struct ImportBatch {
        std::vector<QUrl> files;
        std::vector<QUrl> links;
        std::vector<QUrl> folders;
        std::optional<SidebarItem> target;
        std::set<std::string> keys;
        // Files of the hand-in left out beyond the first 1000.
        std::int64_t filesLeftOut = 0;
    };
    enum class DuplicateChoice { update, keepBoth, skip };
    struct DuplicateAnswer {
        DuplicateChoice choice = DuplicateChoice::skip;
        bool applyToRest = false;
    };
    struct ImportableFiles {
        std::vector<QUrl> files;
        std::vector<QUrl> folders;
        std::int64_t leftOut = 0; // importable files beyond the first 1000
    };
    static constexpr std::size_t importFileLimit = 1000;
    static constexpr std::size_t linkGroupSize = 3;

    static constexpr int pageSize = 300;
    static constexpr int maximumListLimit = 5000;
    static constexpr std::chrono::milliseconds reloadDelay{250};
    static constexpr std::chrono::milliseconds scanReloadDelay{2000};
    static constexpr std::chrono::milliseconds keywordSearchDelay{120};
    static constexpr std::chrono::milliseconds semanticSearchDelay{250};
    static constexpr std::int64_t keywordSearchLimit = 200;
    static constexpr std::int64_t semanticSearchLimit = 50;
    static constexpr std::int64_t unimportedCountLimit = 1000;
    // Keyword hits get their snippets a page at a time: the rows in view and a page ahead.
    static constexpr std::size_t snippetPageSize = 40;

    explicit AppModel(Environment environment, QObject* parent = nullptr);
    ~AppModel() override;

#define QUILLET_TRACKED(Type, name, setter)                                                                  \
public:                                                                                                      \
    const Type& name() const {                                                                               \
        return name##_;                                                                                      \
    }                                                                                                        \
    void setter(Type value) {                                                                                \
        assign(name##_, std::move(value), &AppModel::name##Changed);                                         \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    Type name##_

    QUILLET_TRACKED(Phase, phase, setPhase);
    QUILLET_TRACKED(LibrarySummary, summary, setSummary);
    QUILLET_TRACKED(std::vector<DocumentRecord>, documents, setDocuments);
    QUILLET_TRACKED(std::vector<SearchHit>, searchResults, setSearchResults);
    QUILLET_TRACKED(std::int64_t, unimportedMatchCount, setUnimportedMatchCount){0};
    QUILLET_TRACKED(bool, isSearchPending, setSearchPending){false};
    QUILLET_TRACKED(std::optional<ScanProgress>, scanProgress, setScanProgress);
    QUILLET_TRACKED(std::optional<ScanReport>, lastReport, setLastReport);
    QUILLET_TRACKED(bool, hasFullDiskAccess, setHasFullDiskAccess){false};
    QUILLET_TRACKED(LibraryConfiguration, configuration, setConfiguration);
    QUILLET_TRACKED(std::int64_t, searchFocusRequest, setSearchFocusRequest){0};
    QUILLET_TRACKED(int, loadedLimit, setLoadedLimit){pageSize};
    QUILLET_TRACKED(bool, isListTruncated, setListTruncated){false};
    QUILLET_TRACKED(std::optional<std::int64_t>, documentTotal, setDocumentTotal);
    QUILLET_TRACKED(std::set<std::int64_t>, duplicateKeeperIDs, setDuplicateKeeperIDs);
    QUILLET_TRACKED(std::optional<AcceptedProjects>, recentlyAccepted, setRecentlyAccepted);
    QUILLET_TRACKED(bool, isConfirmingHeldProjects, setConfirmingHeldProjects){false};

public:
    // The one-line notice to the user and its kind (the kind of the last notice once it is
    // taken away). Setting an equal notice of the same kind notifies nobody.
    const std::optional<std::string>& notice() const {
        return notice_;
    }
    NoticeKind noticeKind() const {
        return noticeKind_;
    }
    void setNotice(std::optional<std::string> text, NoticeKind kind = NoticeKind::information);

private:
    std::optional<std::string> notice_;
    NoticeKind noticeKind_ = NoticeKind::information;

    QUILLET_TRACKED(AIProgress, aiProgress, setAIProgress);
    QUILLET_TRACKED(IndexProgress, semanticProgress, setSemanticProgress);
    QUILLET_TRACKED(std::optional<AppleNotesReport>, appleNotesReport, setAppleNotesReport);
    QUILLET_TRACKED(bool, isRequestingNotesAccess, setRequestingNotesAccess){false};
    QUILLET_TRACKED(std::optional<DocumentRecord>, renameTarget, setRenameTarget);
    QUILLET_TRACKED(std::optional<std::vector<DocumentRecord>>, trashRequest, setTrashRequest);
    QUILLET_TRACKED(bool, isShowingAllTags, setShowingAllTags){false};
    QUILLET_TRACKED(bool, isShowingLinkImport, setShowingLinkImport){false};
    QUILLET_TRACKED(bool, isSourceMode, setSourceMode){false};
#undef QUILLET_TRACKED

public:
    // Always signal.
    const LinkTargetIndex& linkIndex() const {
        return linkIndex_;
    }
    void setLinkIndex(LinkTargetIndex value);
    const std::optional<NewNoteRequest>& newNoteRequest() const {
        return newNoteRequest_;
    }
    void setNewNoteRequest(std::optional<NewNoteRequest> value);
    const std::optional<PromptRequest>& promptRequest() const {
        return promptRequest_;
    }
    void setPromptRequest(std::optional<PromptRequest> value);
    const std::optional<CollectionEditorState>& collectionEditor() const {
        return collectionEditor_;
    }
    void setCollectionEditor(std::optional<CollectionEditorState> value);
    const std::shared_ptr<EditorControlling>& editor() const {
        return editor_;
    }
    void setEditor(std::shared_ptr<EditorControlling> value);

    // Changed in place or replaced: always signals.
    const std::optional<ImportProgress>& importProgress() const {
        return importProgress_;
    }
    void setImportProgress(std::optional<ImportProgress> value);
    // Drops the queued imports and cancels the running one without asking; the item in work
    // is the last one imported, and the progress goes once the queue has wound down.
    void stopImports();
    std::int64_t revision() const {
        return revision_;
    }

    // With change handlers.
    const AISettings& aiSettings() const {
        return aiSettings_;
    }
    void setAISettings(AISettings value);
    const std::optional<SidebarItem>& sidebarSelection() const {
        return sidebarSelection_;
    }
    void setSidebarSelection(std::optional<SidebarItem> value);
    const std::set<std::int64_t>& selection() const {
        return selection_;
    }
    void setSelection(std::set<std::int64_t> value);
    const std::string& searchText() const {
        return searchText_;
    }
    void setSearchText(std::string value);
    SearchScope searchScope() const {
        return searchScope_;
    }
    void setSearchScope(SearchScope value);
    SearchMode searchMode() const {
        return searchMode_;
    }
    void setSearchMode(SearchMode value);
    DocumentSort sort() const {
        return sort_;
    }
    void setSort(DocumentSort value);

    ReaderControlling& reader() const {
        return *reader_;
    }
    const std::shared_ptr<LibraryService>& service() const {
        return service_;
    }
    // What waits for the launch, in arrival order: files as their URL text, links as the raw
    // text they came as (a URL parser would change their case and escapes).
    const std::vector<QString>& pendingURLs() const {
        return pendingURLs_;
    }
    void appendPendingURL(const QUrl& file) {
        pendingURLs_.push_back(file.toString(QUrl::FullyEncoded));
    }
    void appendPendingLink(const QString& raw) {
        pendingURLs_.push_back(raw);
    }
    TimerSource& timers() const {
        return *timers_;
    }

    // --- launch, library events and reload ---------------------------------------------------
    // Obtains and starts the library service and chooses the page. One launch at a time: a
    // call while one runs, or once the service is set, returns at once.
    QCoro::Task<> launch();
    // Shuts the previous service down, keeps its database as the one backup, removes the index
    // folder and launches again.
    QCoro::Task<> recreateIndex();
    // Opens the first file URL of the list in the library; queued while there is no service or
    // the library is still loading.
    QCoro::Task<> open(std::vector<QUrl> urls);
    void scheduleReload();
    QCoro::Task<> refreshSummary();
    void handle(const LibraryEvent& event);

    // --- list and sidebar ---------------------------------------------------------------------
    std::string title(const SidebarItem& item) const;
    void reloadList();
    void loadMoreDocuments();
    std::vector<DocumentRecord> visibleDocuments() const;
    std::int64_t unimportedTotal() const;
    bool showsInSidebar(ImportScopeGroup group) const;
    // The library's documents of the group's sources (the summary's per-source counts).
    std::int64_t libraryCount(ImportScopeGroup group) const;
    // Documents the last scan left out of a group's sources; none when no scan told.
    std::optional<std::int64_t> skippedCount(ImportScopeGroup group) const;

    // --- search -----------------------------------------------------------------------------
    // Whether the text, with Unicode space separators and tabs trimmed (not line breaks), is not
    // empty.
    bool isSearching() const;
    // Runs the search again after the typing delay (or at once when the text is not a search).
    void scheduleSearch();
    static bool isSearchText(const std::string& text);
    // The list shows search hits up to this row: their snippets, and a page more, are computed.
    void showSnippetsThrough(std::size_t row);

    // --- import scope -----------------------------------------------------------------------
    bool importsGroup(ImportScopeGroup group) const;
    // Whether a group is offered at all: Apple Notes always; otherwise, without out-of-scope
    // counts, whether the group's folder or app seems present; with counts, whether anything was
    // skipped or is in the library.
    bool isPresent(ImportScopeGroup group, const std::string& home) const;
    std::vector<ImportScopeGroup> presentGroups(const std::vector<ImportScopeGroup>& among,
                                                const std::string& home) const;
    void setImports(ImportScopeGroup group, bool included);
    ImportFilter::MaximumAge importMaximumAge() const {
        return configuration_.filter.maximumAge;
    }
    void setImportMaximumAge(ImportFilter::MaximumAge age);
    // Stores the configuration, persists it and hands it to the service.
    void updateConfiguration(const LibraryConfiguration& configuration);
    // The same, then a scan of the given kind once the service holds the new configuration.
    void updateConfiguration(const LibraryConfiguration& configuration, std::optional<ScanMode> thenScan);

    // --- selection, opening and editing ---------------------------------------------------------
    // The selected records the list shows, in list order.
    std::vector<DocumentRecord> selectedRecords() const;
    // Shows a document in the reader; the running edit ends when it belongs to another one.
    void open(const DocumentRecord& record, std::optional<std::string> anchor = std::nullopt,
              std::optional<std::int64_t> line = std::nullopt);
    // Makes the document visible in the list (ending the search or showing all documents when
    // needed), opens and selects it.
    void reveal(const DocumentRecord& record, std::optional<std::string> anchor = std::nullopt,
                std::optional<std::int64_t> line = std::nullopt);
    void showOpenPanel();
    // Drops the editor and lets it save what is pending.
    void finishEditing();

    // What the shown document is compared with: a stored version, the version last seen, or
    // the text committed in git.
    struct ComparisonSource {
        enum class Kind { version, lastSeen, git };
        Kind kind = Kind::lastSeen;
        DocumentVersion version; // for `version`
        static ComparisonSource of(DocumentVersion version) { return {Kind::version, std::move(version)}; }
        static ComparisonSource lastSeen() { return {Kind::lastSeen, {}}; }
        static ComparisonSource git() { return {Kind::git, {}}; }
    };
    // Shows the document's text on disk against the older text in the reader, once an editor
    // of it has saved; a notice when there is no older text.
    void compare(const DocumentRecord& record, const ComparisonSource& source);
    // The shown document against its newest stored version.
    void compareWithPreviousVersion();
    // Asks where to export the shown document (a panel of the window), then writes it there.
    void exportCurrent(Desktop::ExportType type);
    // Switches the shown document to the source editor and back.
    void toggleEditing();
    void format(FormatCommand command);
    bool canFormat() const;
    void undo();
    void redo();
    // The first word of an active keyword search, handed to the reader as its find text.
    std::optional<std::string> findText() const;

    // --- scanning, configuration and AI settings --------------------------------------------------
    // Leaves the first-run page with every source excluded.
    void startWithoutScanning();
    void sync(ScanMode mode);
    void cancelScan();
    void refreshFullDiskAccess();
    // Empties the index and returns to the first-run page; pending edits are written first.
    QCoro::Task<> clearIndex();
    // Hands the current settings and their key to the library's AI organizer. Applications
    // reach the service in the order they were started; one that a newer one overtakes before
    // it reached the service is dropped.
    void applyAISettings();
    // Verifies the key against the service's model list, stores it and picks a model. Throws
    // std::runtime_error with the failure's description; nothing is stored then.
    QCoro::Task<> saveAIKey(std::string baseURL, std::string key);
    // The model kept or chosen from a service's list of model ids.
    static std::string chooseModel(const std::string& current, const std::vector<std::string>& ids);
    void setAIPaused(bool paused);
    void clearAIResults();
    // Waits until every AI-settings application started so far has reached the service.
    void waitForAISettings() {
        aiApplier_->waitForDone();
    }

    // --- duplicates, held projects and document flags ------------------------------------------
    std::int64_t dismissedDuplicateCopies() const {
        return dismissedDuplicateCopies_;
    }
    const std::set<std::string>& dismissedHeldProjects() const {
        return dismissedHeldProjects_;
    }
    bool showsDuplicateNotice() const;
    void dismissDuplicateNotice();
    void ignoreDuplicateCopies();
    void trashDuplicateCopies();
    bool showsHeldBanner() const;
    void dismissHeldBanner();
    void acceptHeldProjects(std::vector<std::string> roots);
    void undoAcceptHeldProjects();
    // How much of a left-out document's surroundings comes into the library with it.
    enum class Inclusion : bool { document, wholeFolder };
    // Brings a left-out document, or its whole project or folder, into the library.
    void include(const DocumentRecord& record, Inclusion inclusion);
    void setIgnored(std::vector<std::int64_t> ids, bool ignored);
    // Moves the selection to a neighbour, then leaves the records out of the library.
    void removeFromLibrary(const std::vector<DocumentRecord>& records);
    // Saves a source editor on one of the records first, moves the selection to a neighbour,
    // then moves the files to the Trash.
    void moveToTrash(const std::vector<DocumentRecord>& records);
    void toggleStar(const DocumentRecord& record);
    void setStarred(std::vector<std::int64_t> ids, bool starred);
    void markRead(std::vector<std::int64_t> ids);
    void markUnread(std::int64_t id);
    void markAllRead();
    void markListRead();
    bool listHasUnread() const;
    // Attaches the tag of exactly this name to the documents, creating it when there is none;
    // a blank name or no documents does nothing.
    void addTag(std::string name, std::vector<std::int64_t> ids);

    // --- notes --------------------------------------------------------------------------------
    // Asks the window to confirm a new note: beside the record's file when one is given, else in
    // the folder for new notes. Nothing is written yet.
    void requestNewNote(std::string title, const std::optional<DocumentRecord>& nextTo);
    // An untitled note in the folder for new notes, opened with its title selected.
    void newNote();
    // What happens to a new note once it is written and revealed.
    enum class NoteStart : bool { reveal, editTitle };
    // Writes the note through the service and reveals it; with `editTitle` its title is
    // selected once the page has loaded it.
    void createNote(const NewNoteRequest& request, NoteStart start);
    // Renames the document's file; the library rewrites the links that point to it.
    void rename(const DocumentRecord& record, const std::string& name);
    // Turns plain mentions of `target` in `source` into wiki links.
    void linkMentions(const DocumentRecord& target, const DocumentRecord& source);
    // Reads the link targets again, so a new or renamed note is a target at once.
    QCoro::Task<> reloadLinkIndex();

    // --- imports --------------------------------------------------------------------------------
    // The open panel for files to import into the sidebar's selection.
    void showImportPanel();
    // Queues what of the URLs can be imported (web links, links of bookmark files, convertible
    // and Markdown files) with the target; folders only earn a notice. True when something was
    // queued or the folder notice was shown.
    bool importFiles(const std::vector<QUrl>& urls, const std::optional<SidebarItem>& target);
    // The web link a ".webloc" or ".url" bookmark file holds; none for any other file or failure.
    static std::optional<QUrl> bookmarkLink(const QUrl& url);
    // The file URLs split into importable files (at most 1000, in order, each once) and folders.
    ImportableFiles importableFiles(const std::vector<QUrl>& urls) const;
    // Queues the batch's items that are not queued or in work yet, and starts the drain.
    void enqueue(ImportBatch batch);
    // Imports the clipboard's URLs and the web links of its text; beeps when nothing could be.
    void pasteIntoList();
    static std::string folderNotice(const std::vector<QUrl>& folders);
    // What an import item was read from: a file, or a web link (its "原文").
    enum class ImportedFrom : bool { file, link };
    // The question about an item imported before into the same folder.
    DuplicateAnswer askAboutDuplicate(const std::string& name, const PreviousImport& previous,
                                      ImportedFrom from, bool othersLeft);
    // The failure fragment placed after an item's quoted name, and the advice after it.
    static std::string reason(const std::exception_ptr& error);
    static std::string hint(const std::exception_ptr& error);
    static std::string fileKey(const QUrl& file);
    static std::string linkKey(const QUrl& link);
    // The web link of a URL (http or https, trimmed of prose punctuation); none otherwise.
    static std::optional<QUrl> webLink(const QUrl& url);
    bool isImporting() const {
        return importTask_.isSet();
    }
    const ImportTools& importTools() const {
        return importTools_;
    }

    // --- tags -----------------------------------------------------------------------------------
    void removeTag(std::int64_t tagID, std::vector<std::int64_t> ids);
    void confirmPendingTag(std::optional<std::int64_t> documentID, std::optional<std::int64_t> tagID);
    void rejectPendingTag(std::int64_t tagID, std::int64_t documentID);
    void mergeTag(std::int64_t tagID, std::int64_t into);
    // Without a colour the tag keeps its own; without an emoji argument its emoji stays, and an
    // argument holding none clears it.
    void setTagAppearance(const TagSummary& tag, std::optional<TagColor> color = std::nullopt,
                          std::optional<std::optional<std::string>> emoji = std::nullopt);
    // The emoji first, then the name; a name another tag has merges the two.
    void editTag(const TagSummary& tag, std::string name, std::optional<std::string> emoji);
    void setTagPinned(std::int64_t tagID, bool pinned);
    void deleteTag(std::int64_t tagID);
    // Drops on a tag and on "已收藏": Markdown files are indexed where they lie and tagged or
    // starred; a drop with anything that needs importing goes to the import queue.
    bool addTagToFiles(const std::string& name, const std::vector<QUrl>& urls);
    bool starFiles(const std::vector<QUrl>& urls);

    // --- folders and smart folders ---------------------------------------------------------------
    enum class CollectionKind : bool { plain, smart };
    // Opens the folder editor on a new folder holding the documents; a new smart folder starts
    // from the search's text.
    void newCollection(CollectionKind kind, std::vector<std::int64_t> documents);
    void saveSearchAsSmartFolder();
    void editCollection(const DocumentCollection& collection);
    void saveCollection(const CollectionEditorState& state);
    void editCollection(const DocumentCollection& collection, std::string name,
                        std::optional<std::string> emoji);
    // Shows all documents first when the folder is the one shown.
    void deleteCollection(std::int64_t id);
    void addDocuments(std::vector<std::int64_t> ids, std::int64_t collectionID);
    void removeDocuments(std::vector<std::int64_t> ids, std::int64_t collectionID);
    bool addFiles(const std::vector<QUrl>& urls, std::int64_t collectionID);

    // --- quillet:// commands -------------------------------------------------------------------
    // Runs a command URL, given as written: scheme and host are compared exactly.
    void handle(const std::string& url);

    // How many reloads and searches ran; the benchmark and tests read them.
    std::int64_t reloadCount() const {
        return reloadCount_;
    }
    std::int64_t searchesRun() const {
        return searchesRun_;
    }

signals:
    void phaseChanged();
    void summaryChanged();
    void documentsChanged();
    void searchResultsChanged();
    void unimportedMatchCountChanged();
    void isSearchPendingChanged();
    void scanProgressChanged();
    void lastReportChanged();
    void hasFullDiskAccessChanged();
    void configurationChanged();
    void searchFocusRequestChanged();
    void loadedLimitChanged();
    void isListTruncatedChanged();
    void documentTotalChanged();
    void duplicateKeeperIDsChanged();
    void dismissedDuplicateCopiesChanged();
    void dismissedHeldProjectsChanged();
    void recentlyAcceptedChanged();
    void isConfirmingHeldProjectsChanged();
    void noticeChanged();
    void aiProgressChanged();
    void semanticProgressChanged();
    void appleNotesReportChanged();
    void isRequestingNotesAccessChanged();
    void linkIndexChanged();
    void revisionChanged();
    void aiSettingsChanged();
    void sidebarSelectionChanged();
    void selectionChanged();
    void searchTextChanged();
    void searchScopeChanged();
    void searchModeChanged();
    void sortChanged();
    void newNoteRequestChanged();
    void promptRequestChanged();
    void renameTargetChanged();
    void trashRequestChanged();
    void collectionEditorChanged();
    void isShowingAllTagsChanged();
    void importProgressChanged();
    void isShowingLinkImportChanged();
    void editorChanged();
    void isSourceModeChanged();

private:
    friend class ModelEventConsumer;

    // A model task: its cancellation token. The coroutine itself runs on; dropping a slot does
    // not cancel it.
    struct TaskSlot {
        std::optional<TaskCancellation> token;
        bool isSet() const { return token.has_value(); }
        TaskCancellation replace() {
            if (token) token->cancel();
            token = TaskCancellation();
            return *token;
        }
    };

    template <class T> void assign(T& stored, T value, void (AppModel::*changed)()) {
        if constexpr (std::equality_comparable<T>) {
            if (stored == value) {
                stored = std::move(value);
                return;
            }
        }
        stored = std::move(value);
        Q_EMIT(this->*changed)();
    }
    template <class T> void assignAlways(T& stored, T value, void (AppModel::*changed)()) {
        stored = std::move(value);
        Q_EMIT(this->*changed)();
    }

    // Creation.
    void wireReader();
    // Launch and events.
    QCoro::Task<> reload();
    QCoro::Task<> refreshOpenDocument(std::int64_t id, bool contentChanged);
    QCoro::Task<> runReloadAfterDelay(TaskCancellation token);
    void consumeEvents();
    void endEventConsumer();
    // Opening and editing.
    void selectionHandler();
    std::optional<DocumentRecord> record(std::int64_t id) const;
    QCoro::Task<> openLinkedFile(QUrl url);
    void selectNeighbor(const std::vector<DocumentRecord>& leaving);
    std::shared_ptr<EditorControlling> liveEditor(const DocumentRecord& record,
                                                  const DocumentWriter::Loaded& loaded);
    std::shared_ptr<EditorControlling> sourceEditor(const DocumentRecord& record);
    void prepare(const std::shared_ptr<EditorControlling>& editor);
    QCoro::Task<> runComparison(DocumentRecord record, ComparisonSource source,
                                std::shared_ptr<EditorControlling> saving);
    QCoro::Task<> runPreviousVersionComparison(DocumentRecord record);
    QCoro::Task<> enterSourceMode(DocumentRecord document);
    void leaveSourceMode();
    // Imports.
    QCoro::Task<> drainImportQueue(TaskCancellation token);
    QCoro::Task<> runImport(ImportBatch batch, TaskCancellation token);
    QCoro::Task<> attach(std::vector<std::int64_t> ids, std::optional<SidebarItem> target);
    QCoro::Task<> reveal(std::vector<std::int64_t> ids);
    // Tags and folders.
    QCoro::Task<std::vector<std::int64_t>> documentIDs(std::vector<QUrl> urls);
    bool needsImport(const std::vector<QUrl>& urls) const;
    void restrict(SmartQuery& query, const SidebarItem& item) const;
    // URL commands.
    QCoro::Task<> openCommand(std::optional<std::int64_t> id, std::optional<std::string> path,
                              std::optional<std::string> anchor, std::optional<std::int64_t> line);
    QCoro::Task<> newCommand(std::string title, std::optional<std::int64_t> from);
    // List and search.
    QCoro::Task<> loadList(TaskCancellation token);
    QCoro::Task<> runSearch(TaskCancellation token);
    QCoro::Task<> fillSnippets(std::vector<SearchHit> slice, std::size_t first, std::uint64_t applied);
    bool isVisible(const std::optional<SidebarItem>& item) const;
    void sidebarSelectionHandler(const std::optional<SidebarItem>& previous);
    void searchTextHandler(const std::string& previous);
    void aiSettingsHandler(const AISettings& previous);

    std::int64_t dismissedDuplicateCopies_ = 0;
    std::set<std::string> dismissedHeldProjects_;
    LinkTargetIndex linkIndex_;
    std::int64_t revision_ = 0;
    AISettings aiSettings_;
    std::optional<SidebarItem> sidebarSelection_ = SidebarItem();
    std::set<std::int64_t> selection_;
    std::string searchText_;
    SearchScope searchScope_ = SearchScope::all;
    SearchMode searchMode_ = SearchMode::keyword;
    DocumentSort sort_ = DocumentSort::modified;
    std::optional<NewNoteRequest> newNoteRequest_;
    std::optional<PromptRequest> promptRequest_;
    std::optional<CollectionEditorState> collectionEditor_;
    std::optional<ImportProgress> importProgress_;
    std::shared_ptr<EditorControlling> editor_;

    std::shared_ptr<ReaderControlling> reader_;
    std::shared_ptr<TimerSource> timers_;
    std::function<void()> warmUp_;
    std::shared_ptr<Desktop> desktop_;
    std::shared_ptr<AISettingsApplier> aiApplier_ = std::make_shared<AISettingsApplier>();
    decltype(Environment::makeLiveEditor) makeLiveEditor_;
    decltype(Environment::makeSourceEditor) makeSourceEditor_;
    std::shared_ptr<LibraryService> service_;
    bool launching_ = false;
    std::shared_ptr<ModelEventConsumer> consumer_;
    TaskSlot listTask_;
    TaskSlot reloadTask_;
    TaskSlot searchTask_;
    TaskSlot importTask_;
    std::deque<ImportBatch> importQueue_;
    std::set<std::string> importKeys_;
    ImportTools importTools_;
    std::vector<QString> pendingURLs_;
    Logger logger_{"app"};
    std::int64_t reloadCount_ = 0;
    std::int64_t searchesRun_ = 0;
    // Search results applied so far, and how many leading hits have (or await) their snippets.
    std::uint64_t searchApplied_ = 0;
    std::size_t snippetsThrough_ = 0;
    std::size_t snippetsRequested_ = 0;
    std::uint64_t summaryRequests_ = 0;
    std::uint64_t summaryApplied_ = 0;
    std::uint64_t sidebarChoices_ = 0;
};

} // namespace quillet
