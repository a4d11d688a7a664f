// Launch, library events, the coalesced reload and index re-creation.
//
// At most one reload is pending: a request while one waits is dropped, and the waiting task
// reads the model's state when it runs. The slot is emptied before the reload itself, so a
// request made during a reload starts a new delayed task.
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Model/IndexBackup.hpp"
#include "Model/ModelEventConsumer.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LibraryHub.hpp"
#include "Support/LocalFilePath.hpp"

#include <QPointer>
#include <qcoro/qcorofuture.h>

// Every awaited future and task is named before `co_await`: GCC 12 destroys temporaries of a
// co_await expression twice (lambda captures, argument copies).

namespace quillet {

QCoro::Task<> AppModel::launch() {
    if (service_ || launching_) co_return;
    QPointer<AppModel> self(this);
    launching_ = true;
    if (warmUp_) (void)BackgroundCall::run(warmUp_);
    auto creating = LibraryHub::service();
    auto created = co_await creating;
    if (!self) co_return;
    if (!created.ok()) {
        launching_ = false;
        logger_.error("打开索引库失败：%s", created.error.c_str());
        setPhase(Phase::failed(created.error));
        co_return;
    }
    auto service = *created.value;
    service_ = service;
    consumeEvents();

    const auto show = [this](const LibraryState& state) {
        setLastReport(state.lastReport);
        setPhase(state.hasBaseline || state.hasSkippedInitialScan ? Phase::library() : Phase::welcome());
    };
    // An index of an earlier format is brought to the current one before the service starts,
    // seconds for a large library: meanwhile the window shows the library as it was stored. Its
    // reads are asked for before the start, which holds one of the library's threads until then.
    auto storedCall = BackgroundCall::run([service] { return service->stateWhileOpening(); });
    auto stored = co_await storedCall;
    if (!self) co_return;
    std::optional<QCoro::Task<>> showing;
    if (service_ == service && stored.ok() && *stored.value) {
        show(**stored.value);
        showing = reload();
    }
    auto startedCall = BackgroundCall::run([service] { return service->start(); });
    if (showing) {
        co_await *showing;
        if (!self) co_return;
    }
    auto started = co_await startedCall;
    if (!self) co_return;
    launching_ = false;
    if (service_ != service) co_return; // the index was re-created meanwhile
    if (!started.ok()) {
        // The index could not be brought to the current format, and the file is as it was: as
        // when it cannot be opened at all, the window says why and keeps no service.
        endEventConsumer();
        service_ = nullptr;
        if (auto failed = LibraryHub::reset()) (void)BackgroundCall::run([failed] { failed->shutdown(); });
        logger_.error("打开索引库失败：%s", started.error.c_str());
        setPhase(Phase::failed(started.error));
        co_return;
    }
    show(*started.value);
    applyAISettings();
    co_await reload();
    if (!self) co_return;

    auto urls = std::exchange(pendingURLs_, {});
    for (const QString& raw : urls) {
        const QUrl url(raw);
        if (url.isLocalFile()) {
            auto opening = open(std::vector<QUrl>{url});
            co_await opening;
            if (!self) co_return;
        } else {
            handle(raw.toStdString());
        }
    }
}

void AppModel::consumeEvents() {
    endEventConsumer();
    consumer_ = std::make_shared<ModelEventConsumer>(*this, service_);
}

void AppModel::endEventConsumer() {
    if (consumer_) consumer_->end();
    consumer_.reset();
}

void AppModel::handle(const LibraryEvent& event) {
    switch (event.kind()) {
    case LibraryEvent::Kind::scanProgress:
        setScanProgress(*event.as<ScanProgress>());
        break;
    case LibraryEvent::Kind::scanFinished:
        setScanProgress(std::nullopt);
        setLastReport(*event.as<ScanReport>());
        // A reload still waiting at the scan's slower pace runs now: the report that says the
        // scan is over should not stand beside a list without the documents it found.
        if (reloadTask_.isSet())
            reloadTask_.token->cancel();
        else
            scheduleReload();
        break;
    case LibraryEvent::Kind::documentsChanged: {
        scheduleReload();
        auto shown = reader_ ? reader_->document() : std::nullopt;
        if (!shown) break;
        const auto& change = *event.as<LibraryEvent::DocumentsChanged>();
        // An empty set concerns every document.
        if (!change.changed.empty() && !change.changed.contains(shown->id)) break;
        (void)refreshOpenDocument(shown->id, change.contentChanged.contains(shown->id));
        break;
    }
    case LibraryEvent::Kind::aiProgress:
        setAIProgress(*event.as<AIProgress>());
        break;
    case LibraryEvent::Kind::semanticProgress: {
        const auto& progress = *event.as<LibraryEvent::SemanticProgress>();
        setSemanticProgress({progress.done, progress.total});
        break;
    }
    case LibraryEvent::Kind::appleNotesSynced:
        setAppleNotesReport(*event.as<AppleNotesReport>());
        break;
    }
}

void AppModel::scheduleReload() {
    if (reloadTask_.isSet()) return;
    (void)runReloadAfterDelay(reloadTask_.replace());
}

QCoro::Task<> AppModel::runReloadAfterDelay(TaskCancellation token) {
    QPointer<AppModel> self(this);
    auto delay = scanProgress_ ? scanReloadDelay : reloadDelay;
    // A cancelled sleep only ends the wait early; the reload still runs.
    auto sleep = timers_->sleep(delay, token);
    co_await sleep;
    if (!self) co_return;
    reloadTask_.token.reset();
    co_await reload();
}

QCoro::Task<> AppModel::reload() {
    QPointer<AppModel> self(this);
    if (!service_) co_return;
    // The list is read before the summary, whose counts over the whole library take far longer
    // at tens of thousands of documents: the list's first page is what the window shows first.
    // The library answers one read at a time, so the summary, asked for once the list has come,
    // is not held back by that; asked for together, either could reach the library first. A
    // summary that hides the selected item changes the selection, which loads again.
    auto listing = loadList(listTask_.replace());
    co_await listing;
    if (!self || !service_) co_return;
    co_await refreshSummary();
    if (!self || !service_) co_return;
    // The search is asked for before the link-target index, which takes longer to read at tens
    // of thousands of documents and is not what the window shows first.
    if (isSearching()) scheduleSearch();
    if (!scanProgress_) {
        auto reloading = reloadLinkIndex();
        co_await reloading;
        if (!self) co_return;
    }
    ++reloadCount_;
    ++revision_;
    Q_EMIT revisionChanged();
}

QCoro::Task<> AppModel::refreshSummary() {
    QPointer<AppModel> self(this);
    if (!service_) co_return;
    auto service = service_;
    // Reads overlap: one begun before a folder was made may end after the folder was shown. Only
    // the newest read is applied, and only a read begun after the sidebar's choice may undo it.
    const auto request = ++summaryRequests_;
    const auto choiceAtStart = sidebarChoices_;
    auto summaryCall =
        BackgroundCall::read(service, [](LibraryQueries& queries) { return queries.summary(); });
    auto summary = co_await summaryCall;
    if (!self || !summary.ok() || request < summaryApplied_) co_return;
    summaryApplied_ = request;
    setSummary(std::move(*summary.value));
    if (choiceAtStart == sidebarChoices_ && !isVisible(sidebarSelection_)) setSidebarSelection(SidebarItem());
}

QCoro::Task<> AppModel::refreshOpenDocument(std::int64_t id, bool contentChanged) {
    QPointer<AppModel> self(this);
    if (!service_) co_return;
    auto service = service_;
    auto foundCall =
        BackgroundCall::read(service, [id](LibraryQueries& queries) { return queries.document(id); });
    auto found = co_await foundCall;
    if (!self) co_return;
    if (!found.ok() || !*found.value) {
        reader_->markMissing();
        co_return;
    }
    DocumentRecord record = **found.value;
    if (auto editor = editor_; editor && editor->document().id == id) {
        editor->setDocument(record);
        if (contentChanged) {
            auto rereading = editor->externalFileChanged();
            co_await rereading;
        }
        if (!self) co_return;
        reader_->update(record);
        co_return;
    }
    if (contentChanged) {
        auto rendering = reader_->reload(record, linkIndex_);
        co_await rendering;
        if (!self) co_return;
        auto work = BackgroundCall::run([service, id] { service->markOpened(id); });
        co_await work;
        co_return;
    }
    reader_->update(record);
}

QCoro::Task<> AppModel::open(std::vector<QUrl> urls) {
    QPointer<AppModel> self(this);
    auto first = std::find_if(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (first == urls.end()) co_return;
    if (!service_ || phase_.kind == Phase::Kind::loading) {
        for (const QUrl& url : urls)
            appendPendingURL(url);
        co_return;
    }
    auto service = service_;
    auto path = LocalFilePath::path(*first);
    auto indexedCall = BackgroundCall::run([service, path] { return service->openFile(path); });
    auto indexed = co_await indexedCall;
    if (!self || !indexed.ok() || !*indexed.value) co_return;
    if (phase_.kind == Phase::Kind::welcome) setPhase(Phase::library());
    reveal(**indexed.value);
}

QCoro::Task<> AppModel::recreateIndex() {
    QPointer<AppModel> self(this);
    // The old service must stop before its files go: its threads would otherwise go on writing
    // to unlinked files, and its events would still reach this model.
    auto previous = std::exchange(service_, nullptr);
    endEventConsumer();
    auto cached = LibraryHub::reset();
    listTask_.replace().cancel();
    searchTask_.replace().cancel();
    auto work = BackgroundCall::run([previous = std::move(previous), cached = std::move(cached)]() mutable {
        if (previous) previous->shutdown();
        if (cached && cached != previous) cached->shutdown();
        previous.reset();
        cached.reset();
        // Tags, folders and snapshots live only in the database: keep it as the one backup.
        IndexBackup::keepAndRemove(LibraryLocation::supportFolder());
    });
    co_await work;
    if (!self) co_return;
    setPhase(Phase::loading());
    co_await launch();
}

} // namespace quillet
