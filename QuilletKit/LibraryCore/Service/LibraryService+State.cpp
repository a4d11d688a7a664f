// Operations through which the user changes the state of documents: read marks, stars,
// ignoring, scope decisions, duplicate copies, the Trash and emptying the library. None of
// them shows a database failure to the user except `reset`: each drops or logs it and still
// announces, so the application reloads either way. Announcements follow the index work.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Platform/Trash.hpp"

#include <sys/stat.h>

namespace quillet {
namespace {

// Runs an index write whose failure the user never sees.
template <class F> void quietly(F&& write) {
    try {
        write();
    } catch (const std::exception&) {
    }
}

std::set<std::int64_t> idSet(const std::vector<std::int64_t>& ids) {
    return {ids.begin(), ids.end()};
}

// The content hash of a file that is present, regular and not a placeholder, read now.
std::optional<std::string> currentHash(const std::string& path) {
    const std::optional<FileStat> file = FileStat::read(path);
    if (!file || file->isPlaceholder) return std::nullopt;
    return DocumentReader::read(*file).hash;
}

} // namespace

void LibraryService::noteCommonPhrases() noexcept {
    try {
        if (!queries_) return;
        const std::vector<std::string> phrases = queries_->takeCommonPhrases();
        // Kept phrases were let go, by a large batch or to make room: each is kept again, or
        // marked used, when searched again.
        if (index_ && index_->keptPhrasesLetGo() != keptPhrasesLetGo_) {
            keptPhrasesLetGo_ = index_->keptPhrasesLetGo();
            commonPhrasesKept_.clear();
        }
        for (const std::string& phrase : phrases) {
            if (commonPhrasesKept_.contains(phrase)) continue;
            if (!commonPhrasesSeen_.contains(phrase)) {
                if (commonPhrasesSeen_.size() >= commonPhrasesRemembered) commonPhrasesSeen_.clear();
                commonPhrasesSeen_.insert(phrase);
                continue;
            }
            commonPhrasesKept_.insert(phrase);
            executor_.post([this, phrase] {
                if (closing_ || !index_) return;
                logged([&] { index_->keepPhrase(phrase); });
            });
        }
    } catch (...) {
        // Keeping a phrase only speeds later searches up; the read has its result.
    }
}

void LibraryService::markOpened(std::int64_t id) {
    onService([&] {
        quietly([&] { index_->markOpened(id); });
        announce({id}, {});
    });
}

void LibraryService::markRead(const std::vector<std::int64_t>& ids) {
    onService([&] {
        quietly([&] { index_->markRead(ids); });
        announce(idSet(ids), {});
    });
}

void LibraryService::markAllRead() {
    onService([&] {
        quietly([&] { index_->markAllRead(); });
        announce({}, {});
    });
}

void LibraryService::markUnread(std::int64_t id) {
    onService([&] {
        quietly([&] { index_->markUnread(id); });
        announce({id}, {});
    });
}

void LibraryService::setStarred(std::int64_t id, bool starred) {
    onService([&] {
        quietly([&] { index_->setStarred(id, starred); });
        announce({id}, {});
    });
}

void LibraryService::setIgnored(const std::vector<std::int64_t>& ids, bool ignored) {
    onService([&] {
        quietly([&] { index_->setIgnored(ids, ignored); });
        announce(idSet(ids), {});
    });
}

std::int64_t LibraryService::ignoreDuplicateCopies() {
    return onService([&] {
        std::vector<DuplicateGroup> groups;
        quietly([&] { groups = queries_->duplicateGroups(); });
        std::vector<std::int64_t> copies;
        for (const DuplicateGroup& group : groups)
            for (const DocumentRecord& copy : group.copies())
                copies.push_back(copy.id);
        quietly([&] { index_->setIgnored(copies, true); });
        announce(idSet(copies), {});
        return static_cast<std::int64_t>(copies.size());
    });
}

std::int64_t LibraryService::acceptHeldProjects(const std::vector<std::string>& roots) {
    return onService([&] {
        const auto accepted = logged([&] { return index_->acceptProjects(roots); });
        announce({}, {});
        requestBackgroundWork();
        return accepted.value_or(0);
    });
}

void LibraryService::holdProjects(const std::vector<std::string>& roots) {
    onService([&] {
        logged([&] { index_->holdProjects(roots); });
        announce({}, {});
    });
}

void LibraryService::include(const std::string& path) {
    onService([&] {
        logged([&] { index_->include(path); });
        announce({}, {});
        requestBackgroundWork();
    });
}

LibraryService::TrashResult LibraryService::trashDuplicateCopies() {
    return trashDuplicateCopies(Trash::moveToTrash);
}

LibraryService::TrashResult LibraryService::trashDuplicateCopies(const TrashFunction& trash) {
    return onService([&] { return trashDuplicatesOnService(trash); });
}

LibraryService::TrashResult LibraryService::trashDuplicatesOnService(const TrashFunction& trash) {
    std::vector<DuplicateGroup> groups;
    quietly([&] { groups = queries_->duplicateGroups(); });
    TrashResult result;
    std::vector<std::string> removed;
    std::vector<std::string> lookAgain;
    for (const DuplicateGroup& group : groups) {
        if (group.documents.empty()) continue;
        const std::optional<std::string> keeperHash = currentHash(group.keeper().path);
        if (!keeperHash) {
            result.skipped += static_cast<std::int64_t>(group.documents.size()) - 1;
            continue;
        }
        for (const DocumentRecord& copy : group.copies()) {
            if (currentHash(copy.path) != keeperHash) {
                ++result.skipped;
                lookAgain.push_back(copy.path);
                continue;
            }
            try {
                trashWithAssets(copy.path, trash);
                removed.push_back(copy.path);
                ++result.moved;
            } catch (const std::exception& error) {
                logger_.error("移到废纸篓失败：%s", error.what());
                ++result.skipped;
            }
        }
    }
    applyOnService({}, removed);
    const auto classifier = makeClassifier();
    sync(lookAgain, *classifier);
    return result;
}

LibraryService::TrashResult LibraryService::moveToTrash(const std::vector<std::string>& paths) {
    return moveToTrash(paths, Trash::moveToTrash);
}

LibraryService::TrashResult LibraryService::moveToTrash(const std::vector<std::string>& paths,
                                                        const TrashFunction& trash) {
    return onService([&] { return moveToTrashOnService(paths, trash); });
}

LibraryService::TrashResult LibraryService::moveToTrashOnService(const std::vector<std::string>& paths,
                                                                 const TrashFunction& trash) {
    TrashResult result;
    std::vector<std::string> removed;
    for (const std::string& path : paths) {
        try {
            trashWithAssets(path, trash);
            removed.push_back(path);
            ++result.moved;
        } catch (const std::exception& error) {
            logger_.error("移到废纸篓失败：%s", error.what());
            ++result.skipped;
        }
    }
    applyOnService({}, removed);
    return result;
}

// A scan or a watcher batch that is still winding down would write the old library back into
// the emptied index (its last batch, its report, a follow-up scan or parked rescans), so every
// such task is stopped and waited for, and the parked work dropped, before the index is reset.
//
// The running batch gives way first (see `interrupted`), so a reset never waits for one.
void LibraryService::reset() {
    const Interruption interruption(*this);
    // Dropped before the tasks are waited for and again after, for what they parked winding down.
    const auto dropParkedWork = [this] {
        deferredRescans_.clear();
        deferredRemovals_.clear();
        removedFolders_.clear();
        folderMoves_.clear();
        movedOnFolders_.clear();
        needsFollowUpScan_ = false;
    };
    std::vector<std::unique_ptr<BackgroundTask>> tasks = onService([&] {
        {
            std::lock_guard<std::mutex> guard(scanControlMutex_);
            scanCancel_.reset();
        }
        stopWatching();
        dropParkedWork();
        return takeTasks();
    });
    for (auto& task : tasks)
        task->join();
    tasks.clear();
    onService([&] {
        dropParkedWork();
        index_->reset();
        scannedRoots_.clear();
        skippedInitialScan_ = false;
        lastEventID_.reset();
        announce({}, {});
    });
    // The old library's text leaves the file right after, without holding the reset up.
    executor_.post([this] { logged([this] { index_->tidyAfterReset(); }); });
}

} // namespace quillet
