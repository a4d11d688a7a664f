// The write path. Every document write of the service passes through `applyOnService`: one
// transaction of the index writer, then the holding of large new project folders, then the
// announcement, then the wake-up of the background loops. A failed write is logged and
// announces nothing; its files are picked up again by their next change or the next scan.
// Unchanged files (same size and modification time as stored) are never opened.
//
// A file is taken out of the index only when it is gone for certain (see `isGone`): a folder
// that cannot be read, or a root that is not there at the moment, keeps its documents.
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Scanning/MountPoints.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "LibraryCore/Service/FileCrawler.hpp"
#include "LibraryCore/Service/LibraryService.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <unordered_set>

namespace quillet {
namespace {

// A file read before it was renamed or deleted is not written back under its old path: the
// watcher has dealt with that change already, or is about to. Nothing when every file is still
// there, so that the usual batch is not copied.
std::optional<std::vector<DocumentUpsert>> withoutGone(const std::vector<DocumentUpsert>& upserts) {
    const auto isGone = [](const DocumentUpsert& upsert) { return FileStat::isGone(upsert.file.path); };
    const auto firstGone = std::find_if(upserts.begin(), upserts.end(), isGone);
    if (firstGone == upserts.end()) return std::nullopt;
    std::vector<DocumentUpsert> present(upserts.begin(), firstGone);
    std::copy_if(std::next(firstGone), upserts.end(), std::back_inserter(present),
                 [&](const DocumentUpsert& upsert) { return !isGone(upsert); });
    return present;
}

} // namespace

std::string LibraryService::canonicalOrGiven(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

DocumentUpsert LibraryService::makeUpsert(const FileStat& file, DocumentClassifier& classifier) {
    DocumentUpsert upsert;
    upsert.classification = classifier.classify(file.path);
    upsert.content = DocumentReader::read(file);
    upsert.isBaseline = isBaseline(file, upsert.classification);
    upsert.file = file;
    return upsert;
}

// A document that the filter in force before the last change would not have admitted, or one
// under a root whose first scan has not completed, enters the index as already seen.
bool LibraryService::isBaseline(const FileStat& file, const DocumentClassification& classification) const {
    if (reimportBaseline_ && !reimportBaseline_->accepts(classification.source, file.modifiedAt, Date::now()))
        return true;
    const std::optional<std::string> root = matcher_->root(file.path);
    return root && !scannedRoots_.contains(*root);
}

std::optional<IndexDelta> LibraryService::apply(const std::vector<DocumentUpsert>& upserts,
                                                const std::vector<std::string>& removals) {
    return onService([&] { return applyOnService(upserts, removals); });
}

std::vector<std::string> LibraryService::storedPathsBelow(const std::string& folder) {
    try {
        return index_->paths(folder);
    } catch (const std::exception&) {
        return {};
    }
}

bool LibraryService::isGone(const std::string& path) const {
    if (!FileStat::isGone(path)) return false;
    const std::optional<std::string> root = matcher_->root(path);
    if (root && FileStat::isGone(*root)) return false;
    return !isOnAwayDisk(path);
}

bool LibraryService::isOnAwayDisk(const std::string& path) const {
    std::lock_guard<std::mutex> guard(mountPointsMutex_);
    return std::any_of(mountPoints_.begin(), mountPoints_.end(), [&](const std::string& mountPoint) {
        return pathtext::isUnder(path, mountPoint) && MountPoints::isAway(mountPoint);
    });
}

void LibraryService::recordMountPoints(const std::vector<std::string>& roots) {
    const std::vector<std::string> mounted = MountPoints::below(roots);
    std::set<std::string> recorded(mounted.begin(), mounted.end());
    {
        std::lock_guard<std::mutex> guard(mountPointsMutex_);
        for (const std::string& mountPoint : mountPoints_)
            if (MountPoints::isAway(mountPoint)) recorded.insert(mountPoint);
        if (recorded == mountPoints_) return;
        mountPoints_ = recorded;
    }
    JSON stored = JSON::array();
    for (const std::string& mountPoint : recorded)
        stored.push_back(encodePath(mountPoint));
    logged([&] { index_->setMeta("scan.mountPoints", stored.dump()); });
}

std::optional<IndexDelta> LibraryService::applyOnService(const std::vector<DocumentUpsert>& upserts,
                                                         const std::vector<std::string>& removals,
                                                         const CancellationToken* cancel,
                                                         const std::function<bool()>& givesWay) {
    const std::optional<std::vector<DocumentUpsert>> stillThere = withoutGone(upserts);
    const std::vector<DocumentUpsert>& present = stillThere ? *stillThere : upserts;
    if (present.empty() && removals.empty()) return std::nullopt;
    IndexDelta delta;
    try {
        delta = index_->apply(present, removals, [this, cancel, &givesWay] {
            return interrupted() || (cancel && cancel->isCancelled()) || (givesWay && givesWay());
        });
    } catch (const LibraryIndex::Interrupted&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        logger_.error("写入索引失败：%s", error.what());
        return std::nullopt;
    }
    if (delta.inserted > 0) {
        std::set<std::string> roots;
        for (const DocumentUpsert& upsert : present)
            if (upsert.classification.projectRoot) roots.insert(*upsert.classification.projectRoot);
        holdNewProjects(roots);
    }
    if (!delta.changed.empty()) announce(delta.changed, delta.contentChanged);
    if (!delta.contentChanged.empty()) requestBackgroundWork();
    return delta;
}

void LibraryService::holdNewProjects(const std::set<std::string>& among) {
    if (among.empty()) return;
    const Date reference = scanStartedAt_ ? *scanStartedAt_ : Date::now();
    const double since = reference.secondsSince1970 - 600;
    const auto held = logged([&] { return index_->holdNewProjects(among, since, heldProjectThreshold); });
    if (!held || held->empty()) return;
    logger_.info("新出现的大文件夹先待确认：%ld 个", static_cast<long>(held->size()));
    announce({}, {});
}

void LibraryService::sync(const std::vector<std::string>& files, DocumentClassifier& classifier) {
    std::vector<DocumentUpsert> upserts;
    std::vector<std::string> removals;
    std::optional<std::set<std::string>> kept;
    const Date now = Date::now();
    for (const std::string& path : files) {
        if (interrupted()) return;
        const std::optional<FileStat> file = FileStat::read(path);
        if (!file) {
            // Something other than a regular file is there now, or nothing is; a path whose
            // status cannot be taken (below a folder that cannot be read) is left as it is.
            struct stat info {};
            if (::lstat(path.c_str(), &info) == 0) {
                removals.push_back(path);
            } else if (isGone(path)) {
                // A file whose folder vanished too may have moved with it: it waits with the
                // vanished folders.
                const std::string folder = std::filesystem::path(path).parent_path().string();
                if (isGone(folder))
                    removedFolders_.insert(folder);
                else
                    removals.push_back(path);
            }
            continue;
        }
        if (!matcher_->isIndexableFile(path)) {
            removals.push_back(path);
            continue;
        }
        const DocumentClassification classification = classifier.classify(path);
        if (!configuration_.filter.accepts(classification.source, file->modifiedAt, now)) {
            if (!kept) kept = keptPathsOrNone();
            if (!kept->contains(path)) {
                removals.push_back(path);
                continue;
            }
        }
        std::optional<Fingerprint> stored;
        try {
            stored = index_->fingerprint(path);
        } catch (const std::exception&) {
        }
        if (!stored || stored->size != file->size || stored->modifiedAt != file->modifiedAt)
            upserts.push_back(makeUpsert(*file, classifier));
    }
    applyOnService(upserts, removals);
}

void LibraryService::rescan(const std::string& directory, DocumentClassifier& classifier,
                            const CancellationToken& token) {
    const auto matcher = onService([&]() -> std::shared_ptr<const ScanRuleMatcher> {
        const auto& roots = configuration_.roots;
        const bool isRoot = std::find(roots.begin(), roots.end(), directory) != roots.end();
        if (!isRoot && !matcher_->isIndexableDirectory(directory)) return nullptr;
        return matcher_;
    });
    if (!matcher) return;
    std::unordered_set<std::string> seen;
    auto stream = FileCrawler::crawl({directory}, matcher, batchSize, token);
    while (auto event = stream->next()) {
        if (token.isCancelled() || interrupted()) break;
        const auto* files = event->as<CrawlEvent::Files>();
        if (!files) continue;
        std::vector<std::string> paths;
        paths.reserve(files->records.size());
        for (const FileStat& file : files->records) {
            seen.insert(file.path);
            paths.push_back(file.path);
        }
        onService([&] { sync(paths, classifier); });
    }
    onService([&] {
        // What is gone below the folder may have moved with a folder renamed meanwhile, whose
        // crawl has not come yet: it waits with the vanished folders (see `removeVanishedWhenQuiet`).
        std::vector<std::string> removals;
        bool vanished = false;
        for (const std::string& path : storedPathsBelow(directory)) {
            if (seen.contains(path)) continue;
            if (isGone(path))
                vanished = true;
            else if (!matcher_->isIndexableFile(path))
                removals.push_back(path);
        }
        if (vanished) removedFolders_.insert(directory);
        logger_.debug("重新扫描 %s：%zu 个文件，移除 %zu 个%s", directory.c_str(), seen.size(),
                      removals.size(), vanished ? "，有文件不见了" : "");
        applyOnService({}, removals);
    });
}

std::optional<std::string> LibraryService::whereMoved(const std::string& path,
                                                      const std::string& fileKey) const {
    // The row may have been written after some of the moves (a crawl found the file on the
    // way), so the chain is followed from each move that starts at one of its folders.
    for (std::size_t start = 0; start < folderMoves_.size(); ++start) {
        if (!pathtext::isUnder(path, folderMoves_[start].first)) continue;
        std::string target = path;
        for (std::size_t k = start; k < folderMoves_.size(); ++k) {
            const auto& [from, to] = folderMoves_[k];
            if (pathtext::isUnder(target, from)) target = to + target.substr(from.size());
        }
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno == EACCES) return target;
            continue;
        }
        const std::string key = FileStat(target, info).fileKey;
        if (S_ISREG(info.st_mode) &&
            (fileKey == key || (fileKey.starts_with(key) && fileKey[key.size()] == ':')))
            return target;
    }
    return std::nullopt;
}

void LibraryService::removeGoneBelow(const std::set<std::string>& folders, Removal removal) {
    const auto classifier = makeClassifier();
    for (const std::string& folder : folders) {
        std::vector<std::string> gone;
        for (const std::string& path : storedPathsBelow(folder))
            if (isGone(path)) gone.push_back(path);
        if (gone.empty()) continue;
        std::size_t found = 0;
        if (!folderMoves_.empty()) {
            try {
                const IndexDelta moved = index_->relocate(
                    gone,
                    [this](const std::string& path, const std::string& key) { return whereMoved(path, key); },
                    [&](const std::string& path) { return classifier->classify(path); });
                logger_.debug("随文件夹移动找回：%lld 个", static_cast<long long>(moved.updated));
                if (!moved.changed.empty()) announce(moved.changed, {});
                found = static_cast<std::size_t>(moved.updated);
            } catch (const std::exception& error) {
                logger_.error("写入索引失败：%s", error.what());
                continue;
            }
        }
        // The cleaning can run between a rename on disk and its event: while folders are
        // moving, what is still gone is looked at again before anything of it goes.
        if (removal == Removal::mayWait && !folderMoves_.empty() && found < gone.size()) {
            movedOnFolders_.emplace(folder, folderMoves_.size());
            continue;
        }
        applyOnService({}, gone);
    }
}

std::optional<DocumentRecord> LibraryService::indexFile(const std::string& path) {
    return onService([&] { return indexFileOnService(path, Opening::indexed); });
}

std::optional<DocumentRecord> LibraryService::openFile(const std::string& path) {
    return onService([&] { return indexFileOnService(path, Opening::opened); });
}

std::optional<DocumentRecord> LibraryService::indexFileOnService(const std::string& path, Opening opening) {
    const std::optional<std::int64_t> id = reindex(canonicalOrGiven(path));
    if (!id) return std::nullopt;
    // Marked in the same step: the watcher's next look at a file whose source the import filter
    // leaves out must find it kept already. A failed mark leaves the file subject to the filter.
    logged([&] {
        index_->markAddedByHand(*id);
        if (opening == Opening::opened) index_->markOpened(*id);
    });
    try {
        return queries_->document(*id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quillet
