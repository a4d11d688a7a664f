// From file-system events to incremental indexing. The stream's handler only queues each
// batch; one watcher task takes the batches in order and handles one at a time, so batches
// never overlap. Sorting a batch is one step on the executor; folder rescans crawl on the
// task's thread; removals and file syncs are steps again. The last event id is saved after
// every batch so that the next start resumes from it.
//
// A renamed folder is reported twice, as removed under its old name and as created under its
// new one. Its documents keep their ids, tags, stars, folders and history only when the crawl
// of the new name finds them (the index recognises a moved file by its identity) before the
// old name is cleaned, so folders that exist are crawled first and removals come last; while
// a scan runs, both wait for its end, and the scan's cleaning leaves what lies below a folder
// waiting for removal to that step. Nothing below a vanished folder is removed while the
// watcher still has batches to hand over, since a folder renamed again and again finds its new
// name crawled only by a later batch; and the folder moves the watcher paired lead documents
// that no crawl found (a folder closed to reading, or moved on before its crawl) to their new
// paths before anything is taken for gone.
//
// When the folders cannot all be watched (the system's watches ran out), the library falls
// back to a changes-only scan at a fixed interval until watching starts again.
#include "LibraryCore/Service/LibraryService.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace quillet {

struct LibraryService::BatchQueue {
    std::mutex mutex;
    std::condition_variable available;
    std::deque<std::vector<FileEventStream::Event>> batches;
    std::uint64_t pushed = 0;  // batches ever queued
    std::uint64_t handled = 0; // batches ever handled to their end

    void push(std::vector<FileEventStream::Event> batch) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            batches.push_back(std::move(batch));
            ++pushed;
        }
        available.notify_all();
    }

    void finished() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++handled;
        }
        available.notify_all();
    }

    std::uint64_t queued() {
        std::lock_guard<std::mutex> guard(mutex);
        return pushed;
    }

    bool isEmpty() {
        std::lock_guard<std::mutex> guard(mutex);
        return batches.empty();
    }

    // Waits until the first `count` batches were handled; false when `stop` said so first.
    bool waitUntilHandled(std::uint64_t count, const std::function<bool()>& stop) {
        std::unique_lock<std::mutex> lock(mutex);
        while (handled < count) {
            if (stop()) return false;
            available.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }

    // Wakes the task waiting in `pop` so that it sees its cancelled token at once. Taking the
    // lock orders the wake after a waiter's last look at the token.
    void wake() {
        { std::lock_guard<std::mutex> guard(mutex); }
        available.notify_all();
    }

    // The next batch, or none once the token is cancelled. When no batch came for `quiet`,
    // `idle` is set and an empty batch is returned.
    std::optional<std::vector<FileEventStream::Event>> pop(const CancellationToken& token,
                                                           std::chrono::milliseconds quiet, bool& idle) {
        idle = false;
        const auto giveUp = std::chrono::steady_clock::now() + quiet;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (token.isCancelled()) return std::nullopt;
            if (!batches.empty()) {
                auto batch = std::move(batches.front());
                batches.pop_front();
                return batch;
            }
            if (std::chrono::steady_clock::now() >= giveUp) {
                idle = true;
                return std::vector<FileEventStream::Event>{};
            }
            available.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
};

namespace {

using Flag = FileEventStream::Flag;

// How long the watcher waits without events before it looks again at folders whose documents
// moved on beyond the moves it had heard.
constexpr std::chrono::milliseconds quietCheckInterval{1000};

} // namespace

void LibraryService::stopWatching() {
    if (watcher_) {
        watcher_->stop();
        watcher_.reset();
    }
    if (watcherTask_) {
        watcherTask_->cancel();
        if (watcherQueue_) watcherQueue_->wake();
        retire(std::move(watcherTask_));
    }
    watcherQueue_.reset();
}

// A running watcher is restarted in place: its queue and its task stay, so batches already
// delivered are still handled and the restart leaves no moment unwatched.
void LibraryService::startWatching(std::optional<std::uint64_t> since) {
    const auto matcher = matcher_;
    FileEventStream::Options streamOptions;
    streamOptions.shouldWatch = [matcher](std::string_view folder) { return matcher->shouldEnter(folder); };
    streamOptions.watchLimit = options_.watchLimit;

    std::shared_ptr<BatchQueue> queue;
    std::unique_ptr<FileEventStream> fresh;
    FileEventStream* stream = watcher_.get();
    if (stream) {
        stream->setOptions(streamOptions);
    } else {
        queue = std::make_shared<BatchQueue>();
        fresh = std::make_unique<FileEventStream>(
            [queue](std::vector<FileEventStream::Event> batch) { queue->push(std::move(batch)); },
            streamOptions);
        stream = fresh.get();
    }
    if (!stream->start(configuration_.roots, since, watchLatency)) {
        logger_.error("无法开始监听文件变化");
        const bool outOfWatches = stream->failure() == FileEventStream::Failure::watchLimit;
        stopWatching();
        if (outOfWatches) startFallbackScans();
        return;
    }
    if (fresh) {
        stopWatching();
        watcher_ = std::move(fresh);
        watcherQueue_ = queue;
        watcherTask_ =
            std::make_unique<BackgroundTask>("watcher", [this, queue](const CancellationToken& token) {
                bool idle = false;
                while (auto batch = queue->pop(token, quietCheckInterval, idle)) {
                    if (idle) {
                        // Quiet for a while: folders set aside for moving on are looked at again.
                        onService([&] {
                            if (!movedOnFolders_.empty()) removeVanishedWhenQuiet();
                        });
                        continue;
                    }
                    handle(*batch, token);
                    queue->finished();
                }
            });
    }
    if (fallbackScans_ && !watcher_->watchLimitReached()) {
        fallbackScans_->cancel();
        retire(std::move(fallbackScans_));
    }
}

void LibraryService::catchUpWithWatcher(const CancellationToken& cancel) {
    const std::shared_ptr<BatchQueue> queue = onService([&]() -> std::shared_ptr<BatchQueue> {
        if (!watcher_ || !watcherQueue_) return nullptr;
        watcher_->deliverPending();
        return watcherQueue_;
    });
    if (!queue) return;
    queue->waitUntilHandled(queue->queued(), [&] { return cancel.isCancelled() || interrupted(); });
}

// The watch of a folder stays when the folder is closed to reading, so nothing says what
// changed inside it while it was closed, and a crawl that met it closed found nothing there: a
// folder whose permissions (or other attributes) changed is crawled again when it can be read.
bool LibraryService::opensAgain(const std::string& folder) const {
    return matcher_->isIndexableDirectory(folder) && ::access(folder.c_str(), R_OK | X_OK) == 0;
}

void LibraryService::removeVanishedWhenQuiet() {
    if (removedFolders_.empty() && folderMoves_.empty() && movedOnFolders_.empty()) return;
    if (scanTask_) {
        deferredRemovals_.insert(removedFolders_.begin(), removedFolders_.end());
        removedFolders_.clear();
        for (const auto& entry : movedOnFolders_)
            deferredRemovals_.insert(entry.first);
        movedOnFolders_.clear();
        return;
    }
    if (watcher_) watcher_->deliverPending();
    if (watcherQueue_ && !watcherQueue_->isEmpty()) return;
    logger_.debug("清理不见了的文件夹：%zu 个，文件夹移动 %zu 次", removedFolders_.size(),
                  folderMoves_.size());
    // A folder set aside for moving on waits again only when more moves were heard since: a
    // folder moved out of the library, or deleted after its moves, goes the second time.
    std::set<std::string> finalFolders;
    for (const auto& [folder, movesHeard] : std::exchange(movedOnFolders_, {})) {
        if (folderMoves_.size() > movesHeard)
            removedFolders_.insert(folder);
        else
            finalFolders.insert(folder);
    }
    removeGoneBelow(finalFolders, Removal::now);
    removeGoneBelow(removedFolders_, Removal::mayWait);
    removedFolders_.clear();
    // Folders parked while a scan ran, or set aside for moving on, still need the moves.
    if (deferredRemovals_.empty() && movedOnFolders_.empty()) folderMoves_.clear();
}

void LibraryService::startFallbackScans() {
    if (fallbackScans_) return;
    const auto interval = options_.fallbackScanInterval;
    fallbackScans_ =
        std::make_unique<BackgroundTask>("fallback scans", [this, interval](const CancellationToken& token) {
            while (!token.waitFor(interval))
                onService([&] {
                    if (!scanTask_) startScan(ScanMode::changesOnly);
                });
        });
}

void LibraryService::handle(const std::vector<FileEventStream::Event>& events,
                            const CancellationToken& token) {
    struct Plan {
        std::vector<std::string> files;
        std::set<std::string> rescans;
        std::set<std::string> removedFolders;
        std::unique_ptr<DocumentClassifier> classifier;
    };
    Plan plan = onService([&] {
        Plan sorted;
        std::set<std::string> files;
        bool rootChanged = false;
        for (const FileEventStream::Event& event : events) {
            if (!lastEventID_ || *lastEventID_ < event.id) lastEventID_ = event.id;
            const std::uint32_t flags = event.flags;
            if (!event.movedFrom.empty()) {
                if (matcher_->root(event.movedFrom) && matcher_->root(event.path) &&
                    matcher_->isIndexableDirectory(event.path))
                    folderMoves_.emplace_back(event.movedFrom, event.path);
                continue;
            }
            if (flags & Flag::historyDone) continue;
            if (flags & Flag::rootChanged) {
                logger_.debug("根目录有变：%s", event.path.c_str());
                rootChanged = true;
            } else if (flags & (Flag::mustScanSubDirs | Flag::userDropped | Flag::kernelDropped)) {
                if (flags & (Flag::userDropped | Flag::kernelDropped))
                    logger_.debug("有文件变化没有收到，重新扫描：%s", event.path.c_str());
                sorted.rescans.insert(event.path);
            } else if (flags & Flag::itemIsDir) {
                if (!matcher_->root(event.path)) continue;
                if (flags & (Flag::itemRemoved | Flag::itemRenamed)) sorted.removedFolders.insert(event.path);
                if ((flags & (Flag::itemCreated | Flag::itemRenamed)) &&
                    matcher_->isIndexableDirectory(event.path))
                    sorted.rescans.insert(event.path);
                if ((flags & Flag::itemInodeMetaMod) && opensAgain(event.path))
                    sorted.rescans.insert(event.path);
            } else if (ScanRuleMatcher::isMarkdown(event.path)) {
                files.insert(event.path);
            }
        }
        sorted.files.assign(files.begin(), files.end());
        sorted.classifier = makeClassifier();
        if (rootChanged && scanTask_) {
            needsFollowUpScan_ = true;
        } else if (rootChanged) {
            // The scan crawls every root: the folders need no rescan of their own, now or after it.
            startScan(ScanMode::changesOnly);
            sorted.rescans.clear();
        }
        if (scanTask_) {
            deferredRescans_.insert(sorted.rescans.begin(), sorted.rescans.end());
            deferredRemovals_.insert(sorted.removedFolders.begin(), sorted.removedFolders.end());
            sorted.rescans.clear();
            sorted.removedFolders.clear();
        }
        return sorted;
    });

    for (const std::string& folder : rescanOrder(plan.rescans)) {
        if (token.isCancelled() || interrupted()) break;
        rescan(folder, *plan.classifier, token);
    }
    onService([&] {
        // A folder renamed again while its new name was being crawled left documents under
        // the old name that the next batch's crawl will find: what vanished is removed only
        // once the watcher has nothing more to hand over.
        removedFolders_.insert(plan.removedFolders.begin(), plan.removedFolders.end());
        sync(plan.files, *plan.classifier);
        removeVanishedWhenQuiet();
        saveLastEventID();
        if (watcher_ && watcher_->watchLimitReached()) startFallbackScans();
    });
}

} // namespace quillet
