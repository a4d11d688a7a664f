#include "LibraryCore/NoteReader/NoteReader.hpp"

#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/NoteReader/SensitiveContent.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"
#include "LibraryCore/Store/Schema.hpp"
#include "Platform/Unicode.hpp"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <sqlite3.h>

namespace quillet {

static_assert(NoteReader::schemaVersion == Schema::version, "the reader reads what the writer writes");

namespace {

// Files larger than this are never served from the index, which keeps only their beginning.
constexpr int64_t largestIndexedBody = 1048576;

PathPatterns excludedPatterns(LibraryQueries& queries, const std::string& home) {
    const int version = queries.schemaVersion();
    if (version < NoteReader::oldestSchemaVersion || version > NoteReader::schemaVersion)
        throw NoteReadError::outdatedIndex();
    return PathPatterns(queries.sharedExcludedPatterns().value_or(std::vector<std::string>{}), home);
}

// Stored paths are canonical, so "~/" exclusions and display paths must be built on the
// canonical home: "/home/u/", "/home//u" or a symbolic link to the home folder would
// otherwise match no stored path and let an excluded note through.
NotePresentation presentation(LibraryQueries& queries, const std::string& home) {
    std::string canonicalHome = LibraryLocation::canonicalPath(home);
    PathPatterns excluded = excludedPatterns(queries, canonicalHome);
    return NotePresentation(std::move(canonicalHome), std::move(excluded));
}

// A decimal integer: an optional sign and ASCII digits only, within the 64-bit range.
std::optional<int64_t> decimalInteger(std::string_view text) {
    std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    errno = 0;
    std::string digits(text);
    char* end = nullptr;
    long long value = std::strtoll(digits.c_str(), &end, 10);
    if (errno == ERANGE || end != digits.c_str() + digits.size()) return std::nullopt;
    return static_cast<int64_t>(value);
}

// Failures that say the file itself is unusable. A busy or locked database, a full disk or an
// interrupted call pass through unchanged: rebuilding would not help there.
bool isUnreadableIndex(const DatabaseError& failure) {
    switch (failure.code() & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
        return false;
    default:
        return true;
    }
}

// What reaches the searches: at most maximumQueryCharacters scalars, control characters as
// spaces. Callers are agents and scripts; a query of megabytes must cost no more than a
// sentence, and a NUL must not reach a full-text query.
std::string boundedQuery(std::string_view query) {
    std::string bounded;
    std::size_t count = 0;
    for (char32_t scalar : unicode::codePoints(query)) {
        if (++count > NoteReader::maximumQueryCharacters) break;
        unicode::appendCodePoint(bounded,
                                 scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) ? U' ' : scalar);
    }
    return bounded;
}

} // namespace

NoteReader::NoteReader(const std::string& databasePath, const std::string& home) try
    : databasePath_(databasePath),
      queries_(LibraryQueries::openReadOnly(databasePath, LibraryQueries::FileReads::copied)),
      presentation_(presentation(*queries_, home)) {
} catch (const DatabaseError& failure) {
    if (!isUnreadableIndex(failure)) throw;
    throw NoteReadError::unreadableIndex(databasePath, failure.description());
}

template <class Body> auto NoteReader::guarded(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const DatabaseError& failure) {
        if (!isUnreadableIndex(failure)) throw;
        throw NoteReadError::unreadableIndex(databasePath_, failure.description());
    }
}

std::vector<NoteSummary> NoteReader::summaries(const std::vector<DocumentRecord>& documents,
                                               int64_t limit) const {
    std::vector<NoteSummary> result;
    for (const DocumentRecord& document : presentation_.firstPublic(
             documents, limit, [](const DocumentRecord& d) -> const DocumentRecord& { return d; }))
        result.push_back(presentation_.note(document));
    return result;
}

std::vector<NoteSummary> NoteReader::search(const std::string& rawQuery, SearchMode mode, int64_t limit) {
    const std::string query = boundedQuery(rawQuery);
    return guarded([&]() -> std::vector<NoteSummary> {
        const std::vector<SearchHit> hits =
            mode == SearchMode::semantic ? queries_->semanticSearch(query, std::nullopt, doubledLimit(limit))
                                         : queries_->search(query, std::nullopt, doubledLimit(limit),
                                                            LibraryQueries::Snippets::omitted);
        std::vector<SearchHit> shown = presentation_.firstPublic(
            hits, limit, [](const SearchHit& h) -> const DocumentRecord& { return h.document; });
        // Snippets only for the notes that are printed, not for the ones held back.
        if (mode != SearchMode::semantic) queries_->attachSnippets(shown);
        // An excerpt is a window that may hold any piece of its document, so a document that
        // holds a secret anywhere gives none.
        std::vector<std::int64_t> ids;
        for (const SearchHit& hit : shown)
            ids.push_back(hit.document.id);
        const std::set<std::int64_t> holdingSecrets = queries_->documentsHoldingSecrets(ids);
        std::vector<NoteSummary> result;
        for (const SearchHit& hit : shown) {
            std::optional<std::string> snippet;
            if (!hit.snippet.empty() && !holdingSecrets.contains(hit.document.id) &&
                !SensitiveContent::containsSecrets(hit.snippet))
                snippet = hit.snippet;
            result.push_back(presentation_.note(hit.document, std::move(snippet)));
        }
        return result;
    });
}

std::vector<NoteSummary> NoteReader::recent(int64_t days, int64_t limit) {
    return guarded([&]() -> std::vector<NoteSummary> {
        SmartQuery query;
        query.modifiedWithinDays = std::max<int64_t>(days, 1);
        return summaries(
            queries_->documents(DocumentFilter::smart(query), DocumentSort::modified, doubledLimit(limit)),
            limit);
    });
}

std::vector<TagInfo> NoteReader::tags() {
    return guarded([&]() -> std::vector<TagInfo> {
        std::vector<TagInfo> result;
        for (const TagSummary& tag : queries_->allTags())
            if (tag.count > 0) result.push_back({tag.name, tag.count, tag.emoji});
        return result;
    });
}

std::vector<NoteSummary> NoteReader::notes(const std::string& tag, int64_t limit) {
    return guarded([&]() -> std::vector<NoteSummary> {
        const std::string wanted = unicode::lowercased(LibraryIndex::normalizedTagName(tag));
        for (const TagSummary& candidate : queries_->allTags()) {
            if (unicode::lowercased(candidate.name) != wanted) continue;
            return summaries(queries_->documents(DocumentFilter::tag(candidate.id), DocumentSort::modified,
                                                 doubledLimit(limit)),
                             limit);
        }
        return {};
    });
}

DocumentRecord NoteReader::resolve(const std::string& reference) {
    const std::string trimmed(unicode::trimmed(reference));
    if (std::optional<int64_t> id = decimalInteger(trimmed)) {
        if (std::optional<DocumentRecord> found = queries_->document(*id)) return *found;
    } else if (!trimmed.empty() && (trimmed[0] == '/' || trimmed[0] == '~')) {
        std::string path = trimmed[0] == '~' ? presentation_.home() + trimmed.substr(1) : trimmed;
        if (std::optional<DocumentRecord> found = queries_->document(LibraryLocation::canonicalPath(path)))
            return *found;
    }
    for (const DocumentRecord& candidate : queries_->documents(LinkKey::forFile(trimmed)))
        if (!presentation_.isPrivate(candidate)) return candidate;
    throw NoteReadError::notFound(reference);
}

NoteContent NoteReader::read(const std::string& reference, int64_t offset, int64_t maxCharacters) {
    return guarded([&]() -> NoteContent {
        DocumentRecord document = resolve(reference);
        if (presentation_.isPrivate(document)) throw NoteReadError::privateNote(document.path);

        std::optional<std::string> body = queries_->indexedBody(document.id);
        std::optional<std::string> text;
        bool mayBeOutdated = false;
        if (body) {
            std::optional<FileStat> status = FileStat::read(document.path);
            if (status && status->size == document.size && status->size <= largestIndexedBody &&
                std::fabs(status->modifiedAt - document.modifiedAt.secondsSince1970) < 0.001)
                text = std::move(body);
        }
        if (!text) {
            if (std::optional<DocumentWriter::Loaded> loaded = DocumentWriter::load(document.path))
                text = std::move(loaded->text);
            else if (body) {
                text = std::move(body);
                mayBeOutdated = true;
            } else
                throw NoteReadError::notFound(reference);
        }
        // The whole text is tested, not the page: a key split across two pages is still a key.
        if (SensitiveContent::containsSecrets(*text)) throw NoteReadError::privateNote(document.path);

        TextPage page = TextPage::of(*text, offset, maxCharacters);
        return {presentation_.note(document),
                std::move(page.content),
                page.totalCharacters,
                page.offset,
                page.hasMore,
                mayBeOutdated};
    });
}

NoteLinks NoteReader::links(const std::string& reference) {
    return guarded([&]() -> NoteLinks {
        DocumentRecord document = resolve(reference);
        if (presentation_.isPrivate(document)) throw NoteReadError::privateNote(document.path);
        std::vector<OutgoingLink> outgoing = queries_->outgoingLinks(document.id);
        // A backlink's context is a line of another note handed out verbatim, so a backlink from
        // a note that holds a secret anywhere is left out like a private note's.
        std::vector<Backlink> backlinks = queries_->backlinks(document.id);
        std::vector<std::int64_t> sources;
        for (const Backlink& link : backlinks)
            sources.push_back(link.source.id);
        const std::set<std::int64_t> holdingSecrets = queries_->documentsHoldingSecrets(sources);
        std::erase_if(backlinks, [&](const Backlink& link) {
            return holdingSecrets.contains(link.source.id) || SensitiveContent::containsSecrets(link.context);
        });
        return presentation_.links(outgoing, backlinks);
    });
}

NoteSummary NoteReader::locate(const std::string& reference) {
    return guarded([&]() -> NoteSummary { return presentation_.note(resolve(reference)); });
}

std::vector<ProjectInfo> NoteReader::projects() {
    return guarded([&]() -> std::vector<ProjectInfo> {
        std::vector<ProjectInfo> result;
        for (const ProjectSummary& project : queries_->summary().projects) {
            std::optional<std::string> path;
            if (project.root) path = displayPath(*project.root, presentation_.home());
            result.push_back({project.name, std::move(path), project.count});
        }
        return result;
    });
}

} // namespace quillet
