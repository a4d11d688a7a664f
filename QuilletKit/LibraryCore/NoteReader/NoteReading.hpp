// What the command-line tool, its MCP server and the desktop actions ask of the read-only
// note reader. The reader over the index implements it; tests substitute fakes. Every
// operation may throw NoteReadError or a database error, and a failure leaves the reader
// usable for further calls. Limits arrive already defaulted and clamped by the caller; the
// reader itself has no defaults.
#pragma once

#include "LibraryCore/NoteReader/NoteReaderRecords.hpp"
#include "Platform/CancellationToken.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet {

enum class SearchMode { keyword, semantic };

class NoteReading {
public:
    virtual ~NoteReading() = default;

    // Up to `limit` notes, best first, with snippets that do not look like they hold secrets.
    virtual std::vector<NoteSummary> search(const std::string& query, SearchMode mode, int64_t limit) = 0;
    // One page of a note's text; offset and page length in user-perceived characters.
    virtual NoteContent read(const std::string& reference, int64_t offset, int64_t maxCharacters) = 0;
    // Up to `limit` notes changed within the last `days` days, newest first.
    virtual std::vector<NoteSummary> recent(int64_t days, int64_t limit) = 0;
    // Every tag in use.
    virtual std::vector<TagInfo> tags() = 0;
    // Up to `limit` notes carrying the tag, newest first; an unknown tag gives an empty list.
    virtual std::vector<NoteSummary> notes(const std::string& tag, int64_t limit) = 0;
    virtual NoteLinks links(const std::string& reference) = 0;
    // The note a reference names, without the privacy test (used to open a note).
    virtual NoteSummary locate(const std::string& reference) = 0;
    virtual std::vector<ProjectInfo> projects() = 0;
    // Calls that follow end soon after `token` is cancelled from another thread, throwing;
    // a reader with nothing long-running may ignore it.
    virtual void stopWhen(CancellationToken) {}
};

// Opens a reader; throws what opening throws (NoteReadError::noIndex, outdatedIndex, ...).
using NoteReaderOpener = std::function<std::unique_ptr<NoteReading>()>;

} // namespace quillet
