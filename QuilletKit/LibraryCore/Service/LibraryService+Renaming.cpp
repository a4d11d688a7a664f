// Renaming a document with its incoming links, and turning plain mentions into links. Both
// change the user's files on the user's behalf, so each file they touch is written only while
// it still has the bytes that were loaded (an editor's save in between wins), in the encoding
// it was read with, and then re-indexed, marked read again when it was read before, and
// announced. A rename never replaces another file: the move refuses an existing name, also one
// that appears after the check, and a change of letter case alone passes only when the name
// that exists is this very file. File work runs on the caller's thread; every index step is
// one short step on the service.
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/LinkRewriter.hpp"
#include "LibraryCore/Links/MentionLinker.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quillet {

namespace {

using WriteError = DocumentWriter::WriteError;

constexpr std::size_t reindexBatch = 64;
constexpr std::size_t fileWorkers = 4;

struct SourceOutcome {
    enum Kind { unchanged, skipped, written } kind;
    std::string path;
};

// Runs `work(0)` … `work(count - 1)` on up to `fileWorkers` threads; the results in order.
template <class Work> auto inParallel(std::size_t count, const Work& work) {
    std::vector<std::optional<std::invoke_result_t<const Work&, std::size_t>>> slots(count);
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t k = next++; k < count; k = next++)
            slots[k] = work(k);
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < std::min(count, fileWorkers); ++t)
        threads.emplace_back(drain);
    drain();
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::invoke_result_t<const Work&, std::size_t>> results;
    results.reserve(count);
    for (auto& slot : slots)
        results.push_back(std::move(*slot));
    return results;
}

std::string_view folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// The text after the last dot of a file name; a leading dot starts a hidden name instead.
std::string_view extensionOf(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view{} : fileName.substr(dot + 1);
}

std::string renamedPath(const std::string& path, const std::string& newName) {
    const std::string safe = DocumentWriter::sanitizedFileName(newName);
    const std::string_view extension = extensionOf(pathtext::lastComponent(path));
    const std::string fileName = extension.empty() ? safe : safe + "." + std::string(extension);
    return std::string(folderOf(path)) + "/" + fileName;
}

std::optional<struct stat> statusOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

bool isSameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

[[noreturn]] void throwMoveError(int error, const std::string& from) {
    if (error == EEXIST) throw WriteError(WriteError::alreadyExists);
    throw std::system_error(error, std::generic_category(), "rename " + from);
}

void moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (!AtomicFile::renameWithoutReplacing(from, to)) throw WriteError(WriteError::alreadyExists);
}

// A wiki link cannot carry these in its target: they end the target or the link.
bool isWritableTarget(std::string_view target) {
    return !target.empty() && target.find_first_of("#|[]\n") == std::string_view::npos;
}

bool isWritableMention(std::string_view name) {
    return name.find("[[") == std::string_view::npos && name.find("]]") == std::string_view::npos &&
           name.find('\n') == std::string_view::npos;
}

} // namespace

void LibraryService::reindexAll(const std::vector<std::string>& paths) {
    const auto classifier = makeClassifier();
    std::vector<DocumentUpsert> upserts;
    for (const std::string& path : paths)
        if (const std::optional<FileStat> file = FileStat::read(path))
            upserts.push_back(makeUpsert(*file, *classifier));
    applyOnService(upserts, {});
}

LibraryService::RenameResult LibraryService::renameDocument(std::int64_t id, const std::string& newName) {
    const std::optional<DocumentRecord> record = onService([&] { return queries_->document(id); });
    if (!record) throw WriteError(WriteError::notFound);
    const std::string oldPath = record->path;
    const std::string newPath = renamedPath(oldPath, newName);
    if (newPath == oldPath) return {*record, 0, {}};

    // Another file under the new name is never replaced. Only a change of letter case may find
    // "itself" there, on a file system that ignores case, and then the name is this very file.
    bool sameFile = false;
    if (const std::optional<struct stat> existing = statusOf(newPath)) {
        const std::optional<struct stat> current = statusOf(oldPath);
        sameFile = current && isSameFile(*current, *existing) && !FileStat::isListed(newPath);
        if (!sameFile || unicode::lowercased(newPath) != unicode::lowercased(oldPath))
            throw WriteError(WriteError::alreadyExists);
    }

    // The links are gathered while the file still has its old name.
    struct Sources {
        std::unordered_map<std::int64_t, std::set<std::string>> targets;
        std::vector<DocumentRecord> records;
    };
    const Sources sources = onService([&] {
        Sources found;
        found.targets = queries_->incomingLinkTargets(id);
        std::vector<std::int64_t> ids;
        for (const auto& entry : found.targets)
            ids.push_back(entry.first);
        std::sort(ids.begin(), ids.end());
        found.records = queries_->documents(ids);
        return found;
    });

    if (sameFile) {
        if (::rename(oldPath.c_str(), newPath.c_str()) != 0) throwMoveError(errno, oldPath);
    } else {
        moveWithoutReplacing(oldPath, newPath);
    }
    onService([&] { reindex(newPath); });

    // Each source is loaded, rewritten and written back on its own; the file work of a batch
    // runs on a few threads, since every write waits for the disk, and the batch is then
    // re-indexed in one index write. Results are taken in the sources' order.
    std::vector<std::int64_t> updated;
    std::vector<std::string> skipped;
    static const std::set<std::string> noTargets;
    const auto rewriteSource = [&](const DocumentRecord& source) -> SourceOutcome {
        const std::string path = source.id == id ? newPath : source.path;
        try {
            const std::optional<DocumentWriter::Loaded> loaded = DocumentWriter::load(path);
            if (!loaded) return {SourceOutcome::skipped, path};
            const auto found = sources.targets.find(source.id);
            const TextLines::Edited edited =
                LinkRewriter::rewrite(loaded->text, path, oldPath, newPath,
                                      found == sources.targets.end() ? noTargets : found->second);
            if (edited.count == 0) return {SourceOutcome::unchanged, path};
            DocumentWriter::write(edited.text, path, loaded->format, loaded->hash);
            return {SourceOutcome::written, path};
        } catch (const std::exception&) {
            return {SourceOutcome::skipped, path};
        }
    };
    for (std::size_t start = 0; start < sources.records.size(); start += reindexBatch) {
        const std::size_t count = std::min(reindexBatch, sources.records.size() - start);
        const std::vector<SourceOutcome> outcomes =
            inParallel(count, [&](std::size_t k) { return rewriteSource(sources.records[start + k]); });
        std::vector<std::string> written;
        for (std::size_t k = 0; k < count; ++k) {
            if (outcomes[k].kind == SourceOutcome::skipped) skipped.push_back(outcomes[k].path);
            if (outcomes[k].kind != SourceOutcome::written) continue;
            updated.push_back(sources.records[start + k].id);
            written.push_back(outcomes[k].path);
        }
        if (!written.empty()) onService([&] { reindexAll(written); });
    }

    return onService([&] {
        std::vector<std::int64_t> wereRead;
        for (const DocumentRecord& source : sources.records)
            if (!source.isUnread && !source.isChanged &&
                std::find(updated.begin(), updated.end(), source.id) != updated.end())
                wereRead.push_back(source.id);
        if (!wereRead.empty()) logged([&] { index_->markRead(wereRead); });
        std::set<std::int64_t> changed(updated.begin(), updated.end());
        changed.insert(id);
        announce(changed, {});

        std::optional<DocumentRecord> renamed = queries_->document(id);
        if (!renamed) throw WriteError(WriteError::notFound);
        const auto others =
            std::count_if(updated.begin(), updated.end(), [&](std::int64_t u) { return u != id; });
        return RenameResult{std::move(*renamed), static_cast<std::int64_t>(others), std::move(skipped)};
    });
}

std::int64_t LibraryService::linkMentions(std::int64_t of, std::int64_t in) {
    struct Documents {
        DocumentRecord mentioned;
        DocumentRecord source;
        std::vector<LinkCandidate> candidates; // the documents sharing the mentioned one's name
    };
    const Documents documents = onService([&] {
        std::optional<DocumentRecord> mentioned = queries_->document(of);
        if (!mentioned) throw WriteError(WriteError::notFound);
        std::optional<DocumentRecord> source = queries_->document(in);
        if (!source) throw WriteError(WriteError::notFound);
        std::vector<LinkCandidate> candidates = queries_->linkCandidates(LinkKey::forFile(mentioned->path));
        return Documents{std::move(*mentioned), std::move(*source), std::move(candidates)};
    });
    const DocumentRecord& source = documents.source;
    const std::optional<DocumentWriter::Loaded> loaded = DocumentWriter::load(source.path);
    if (!loaded) throw WriteError(WriteError::notFound);

    // The bare file name would reach another document of the same name when that one ranks
    // first from the mentioning document; the link then names as many folders as it takes.
    const std::string bare(pathtext::withoutExtension(pathtext::lastComponent(documents.mentioned.path)));
    std::string target = bare;
    const std::string key = LinkKey::forFile(documents.mentioned.path);
    const bool indexed =
        std::any_of(documents.candidates.begin(), documents.candidates.end(),
                    [&](const LinkCandidate& c) { return c.path == documents.mentioned.path; });
    if (indexed) {
        const LinkTargetIndex index({{key, documents.candidates}}, {});
        target = index.linkTarget(documents.mentioned.path, source.path, source.projectRoot);
    }
    if (!isWritableTarget(target)) return 0;

    std::vector<std::string> names{documents.mentioned.title};
    if (bare != documents.mentioned.title) names.push_back(bare);
    std::string text = loaded->text;
    std::int64_t total = 0;
    for (const std::string& name : names) {
        if (name.empty() || !isWritableMention(name)) continue;
        TextLines::Edited edited = MentionLinker::link(text, name, target);
        text = std::move(edited.text);
        total += static_cast<std::int64_t>(edited.count);
    }
    if (total < 1) return 0;

    if (options_.beforeLinkWrite) options_.beforeLinkWrite(source.path);
    DocumentWriter::write(text, source.path, loaded->format, loaded->hash);
    // A document the user had not read yet stays unread: the links are not what is new in it.
    onService([&] {
        indexWritten(source.path,
                     source.isUnread || source.isChanged ? ReadState::keep : ReadState::markRead);
    });
    return total;
}

} // namespace quillet
