// The read-only door to the library for the command-line tool, its MCP server and the desktop
// actions. It owns its own query connection on the index file, refuses a file of another
// format, and never hands out a private document: one of the ignored tier, one under a folder
// the user excluded from AI, or text that looks like it holds a secret. Lists leave such
// documents out; a request for one named note fails with NoteReadError::privateNote.
// Its callers ask a question or a few per process, so the connection copies what it reads
// rather than mapping the index file (see LibraryQueries::FileReads).
// Not thread-safe: one caller at a time, as the tool and the server use it.
#pragma once

#include "LibraryCore/NoteReader/NotePresentation.hpp"
#include "LibraryCore/NoteReader/NoteReading.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"

#include <memory>
#include <string>

namespace quillet {

class NoteReader final : public NoteReading {
public:
    // The index formats this reader understands: the current one, and the ones before it,
    // which the tool meets until the application has opened the index once since its update
    // (keyword search then tests every stored path for two CJK characters, every title, path,
    // body and tag for terms of one or two characters, and the body of every document it would
    // give an excerpt of for secrets).
    static constexpr int oldestSchemaVersion = 7;
    static constexpr int schemaVersion = 17;
    // A search reads at most this many characters (Unicode scalars) of its query, and of
    // those at most LibraryQueries::maximumSearchTerms words.
    static constexpr std::size_t maximumQueryCharacters = 500;

    // Throws NoteReadError::noIndex when the file is missing (nothing is created),
    // NoteReadError::outdatedIndex for another format, NoteReadError::unreadableIndex when
    // SQLite cannot read the file, DatabaseError for other SQLite failures (busy, locked).
    // `home` is the user's home folder, in any spelling: it is made canonical once here.
    NoteReader(const std::string& databasePath, const std::string& home);

    std::vector<NoteSummary> search(const std::string& query, SearchMode mode, int64_t limit) override;
    NoteContent read(const std::string& reference, int64_t offset, int64_t maxCharacters) override;
    std::vector<NoteSummary> recent(int64_t days, int64_t limit) override;
    std::vector<TagInfo> tags() override;
    std::vector<NoteSummary> notes(const std::string& tag, int64_t limit) override;
    NoteLinks links(const std::string& reference) override;
    NoteSummary locate(const std::string& reference) override;
    std::vector<ProjectInfo> projects() override;
    void stopWhen(CancellationToken token) override { queries_->stopWhen(std::move(token)); }

    // The document a reference names: an id, an absolute or "~" path, or a name. Found by id
    // or path it is returned even when private; a name only ever gives a public document.
    DocumentRecord resolve(const std::string& reference);
    // Whether the lists withhold the document: ignored, or under a folder excluded from AI.
    bool isPrivate(const DocumentRecord& document) const { return presentation_.isPrivate(document); }

private:
    std::vector<NoteSummary> summaries(const std::vector<DocumentRecord>& documents, int64_t limit) const;

    // Runs one operation, turning a failure to read the index file into the reader's own error.
    template <class Body> auto guarded(Body&& body) -> decltype(body());

    std::string databasePath_;
    std::unique_ptr<LibraryQueries> queries_;
    NotePresentation presentation_;
};

} // namespace quillet
