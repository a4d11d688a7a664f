// New notes and editor saves. Both write the file through DocumentWriter (a new file never
// overwrites; a save replaces the file atomically only while it still has the hash the editor
// read), then bring it into the index by path like any changed file, and mark it read again
// so that the user's own writes never make a document look unread or changed. The index write
// announces the document first; the operation then announces it once more on its own. The
// user waits for both: they go before the executor's queued work and between a scan's writes.
// A note that was still waiting when the library began to shut down (the application quitting)
// is not written at all: it would be left behind empty, never opened.
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Service/LibraryService.hpp"

namespace quillet {

std::optional<std::int64_t> LibraryService::reindex(const std::string& path) {
    const std::optional<FileStat> file = FileStat::read(path);
    if (!file) return std::nullopt;
    applyOnService({makeUpsert(*file, *makeClassifier())}, {});
    try {
        if (const std::optional<Fingerprint> row = index_->fingerprint(path)) return row->id;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

DocumentRecord LibraryService::createNote(const std::string& title, const std::string& folder,
                                          const std::optional<std::string>& content) {
    return onServiceFirst([&] {
        if (closing_) throw Closed();
        const std::string text = content ? *content : "# " + title + "\n\n";
        const std::string path = DocumentWriter::create(title, folder, text).string();
        return indexWrittenRecord(path);
    });
}

std::string LibraryService::saveDocument(const std::string& path, const std::string& text,
                                         const TextFormat& format,
                                         const std::optional<std::string>& expectedHash) {
    return onServiceFirst([&] {
        std::string hash = DocumentWriter::write(text, path, format, expectedHash);
        indexWritten(path, ReadState::markRead);
        return hash;
    });
}

std::optional<std::int64_t> LibraryService::indexWritten(const std::string& path, ReadState state) {
    const std::optional<std::int64_t> id = reindex(path);
    if (!id) return std::nullopt;
    if (state == ReadState::markRead) logged([&] { index_->markRead({*id}); });
    announce({*id}, {});
    return id;
}

DocumentRecord LibraryService::indexWrittenRecord(const std::string& path) {
    using WriteError = DocumentWriter::WriteError;
    const std::optional<std::int64_t> id = indexWritten(path, ReadState::markRead);
    if (!id) throw WriteError(WriteError::notFound);
    std::optional<DocumentRecord> record = queries_->document(*id);
    if (!record) throw WriteError(WriteError::notFound);
    return std::move(*record);
}

} // namespace quillet
