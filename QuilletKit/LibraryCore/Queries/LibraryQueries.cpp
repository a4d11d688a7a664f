// The reader's connection, the one select list of a document with its row conversion, the
// filter conditions with their tier rule, and the document lists and counts built on them.
#include "LibraryCore/Queries/LibraryQueries.hpp"

#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/NoteReader/NoteReaderRecords.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "Platform/ReplaceAll.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <thread>

namespace quillet {

namespace {

// A decimal integer with an optional sign and digits only, filling the whole field.
std::optional<std::int64_t> decimalInteger(std::string_view field) {
    // A sign is split off here because std::from_chars takes a leading '-' but not '+'. "+7" gives
    // 7 and "-7" gives -7, while an empty field or a lone sign gives nothing.
    std::string_view digits = field;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A second sign has to be refused by hand: after the '+' of "+-7" is removed, the rest would
    // otherwise parse as -7.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    // Parsed with the sign so that the most negative value is accepted.
    std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const char* end = signedDigits.data() + signedDigits.size();
    auto [last, error] = std::from_chars(signedDigits.data(), end, value);
    // Overflow sets the error code, and trailing characters leave `last` short of the end: "12a"
    // stops after 12 and is refused, not cut.
    if (error != std::errc() || last != end) return std::nullopt;
    return value;
}

// Rewrites the two column names of the shared condition so that it can stand in a statement with
// aliases: for "d" it begins "(d.seen_hash IS NOT NULL". Neither name contains the other, so the
// second replacement leaves the first one's result alone.
std::string qualifiedChangedCondition(std::string_view table) {
    std::string text(LibraryQueries::changedCondition);
    replaceAll(text, "seen_hash", std::string(table) + ".seen_hash");
    replaceAll(text, "content_hash", std::string(table) + ".content_hash");
    return text;
}

// Gives the text for one bound value per element; the caller must append the same values to its
// parameters, in the same order.
template <class T> std::string placeholderList(const std::vector<T>& values) {
    return Database::placeholders(values.size());
}

double secondsNow() {
    return Date::now().secondsSince1970;
}

} // namespace

// Decides whether a smart folder takes the search road or the plain SQL road. Empty text and "  "
// do not count as text, but "  \n" does, because the newline test overrides the whitespace test.
bool LibraryQueries::hasText(const std::string& text) {
    for (char32_t scalar : unicode::codePoints(text))
        if (!unicode::isWhitespace(scalar) || unicode::isNewline(scalar)) return true;
    return false;
}

// std::thread::hardware_concurrency may return 0 when the count is unknown; the clamp turns that
// into one part, which ranks on this connection alone.
LibraryQueries::LibraryQueries(const std::string& path, FileReads reads)
    : path_(path), db_(path, Database::Access::readWrite), reads_(reads),
      rankingParts_(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, mostRankingParts)) {
    db_.execute("PRAGMA query_only = 1");
    useMemoryMap(true);
    FullTextRank::install(db_);
    // The connections that rank ranges of rows copy their reads into their bounded page caches:
    // mapped, every page they touched would stay resident once more for each of them, and they
    // rank no slower for reading the pages the kernel caches already.
    rankingConnections_ = std::make_unique<ReadConnections>(path, [](Database& connection) {
        connection.execute("PRAGMA query_only = 1");
        FullTextRank::install(connection);
    });
}

LibraryQueries::~LibraryQueries() = default;

// Both the ranking connections and the main one must get the token, or a search split into parts
// would go on after cancellation. The main connection comes last because the token is moved into
// it.
void LibraryQueries::stopWhen(CancellationToken token) {
    if (rankingConnections_) rankingConnections_->stopWhen(token);
    db_.stopWhen(std::move(token));
}

// The size is an upper limit in bytes, here 1 GiB; SQLite reads what lies beyond it with ordinary
// reads, and 0 turns mapping off.
void LibraryQueries::useMemoryMap(bool mapped) {
    // Reading the file through a memory map instead of read() calls makes ranking a common
    // word (every match's column sizes and positions are read) markedly faster. Only this
    // connection's reads use the map; the writer's connection is unaffected.
    db_.execute(mapped && reads_ == FileReads::mapped ? "PRAGMA mmap_size = 1073741824"
                                                      : "PRAGMA mmap_size = 0");
}

std::unique_ptr<LibraryQueries> LibraryQueries::openReadOnly(const std::string& databasePath,
                                                             FileReads reads) {
    // The overload with an error code does not throw, so a path that cannot be examined is
    // reported as a missing index.
    std::error_code ignored;
    // This test must come before the constructor, which would create an empty database at a
    // missing path.
    if (!std::filesystem::exists(databasePath, ignored)) throw NoteReadError::noIndex();
    return std::make_unique<LibraryQueries>(databasePath, reads);
}

// MARK: - Records

namespace {

// Yields columns 0 to 16 in the order in which record() reads them by position, so a column added,
// removed or moved here must change there too. A kind in ai_kind takes precedence over the one in
// `kind`.
std::string columnsBeforeTags(const std::string& t) {
    return t + ".id, " + t + ".path, " + t + ".title, " + t + ".size, " + t + ".mtime, " + t +
           ".project_root, " + t + ".project_name, " + t + ".source, COALESCE(" + t + ".ai_kind, " + t +
           ".kind), " + t + ".tier, " + t + ".is_placeholder, " + t + ".content_hash, " + t + ".seen_hash, " +
           t + ".starred, " + t + ".opened_at, " + t + ".changed_at, " + t + ".summary";
}

} // namespace

// Appends the tags as column 17, one text per document built by a correlated sub-select, so a
// document with several tags still gives one row. The emoji needs its COALESCE: joining NULL with
// || gives NULL, which group_concat skips, and the whole tag would vanish. char(31) and char(30)
// are the separators parseTags splits at.
std::string LibraryQueries::columns(std::string_view table) {
    const std::string t(table);
    return columnsBeforeTags(t) +
           ", (SELECT group_concat(tg.id || char(31) || tg.name || char(31) || tg.color || char(31) || "
           "COALESCE(tg.emoji, ''), char(30))\n"
           " FROM document_tags dt JOIN tags tg ON tg.id = dt.tag_id WHERE dt.document_id = " +
           t + ".id)";
}

std::string LibraryQueries::manyRecordColumns(std::string_view table) {
    // The look-up is about an eighth of reading a record; asking whether any tag exists costs
    // about as much as reading one row.
    const bool anyTag = db_.queryOne("SELECT EXISTS (SELECT 1 FROM document_tags)", {},
                                     [](const Statement::Row& row) { return row.integer(0) != 0; })
                            .value_or(true);
    // The empty text keeps column 17 in place, so record() reads both forms alike. Should the
    // question give no row, the full look-up is used, which is right with or without tags.
    return anyTag ? columns(table) : columnsBeforeTags(std::string(table)) + ", ''";
}

DocumentRecord LibraryQueries::record(const Statement::Row& row) {
    DocumentRecord record;
    record.id = row.integer(0);
    record.path = row.text(1);
    record.title = row.text(2);
    record.size = row.integer(3);
    record.modifiedAt = Date{row.real(4)};
    record.projectRoot = row.optionalText(5);
    record.projectName = row.optionalText(6);
    // Stored values this code does not know fall back to a default here and in the next two
    // fields, so one unknown value does not cost the whole record.
    record.source = documentSourceFromStored(row.textView(7)).value_or(DocumentSource::other);
    record.kind = documentKindFromStored(row.textView(8)).value_or(DocumentKind::other);
    record.tier = documentTierFromStored(row.integer(9)).value_or(DocumentTier::primary);
    record.isPlaceholder = row.integer(10) != 0;
    record.contentHash = row.optionalText(11);
    // NULL means unread, while an empty hash means neither unread nor changed. With content "b2",
    // a seen hash of "a1" gives changed and "b2" gives unchanged. The rule must stay equal to
    // changedCondition, or lists and counts made in SQL would disagree with the records' flags.
    const std::optional<std::string> seenHash = row.optionalText(12);
    record.isUnread = !seenHash;
    record.isChanged =
        seenHash && !seenHash->empty() && record.contentHash && *seenHash != *record.contentHash;
    record.isStarred = row.integer(13) != 0;
    record.openedAt = row.column<std::optional<Date>>(14);
    record.changedAt = row.column<std::optional<Date>>(15);
    record.summary = row.optionalText(16);
    record.tags = parseTags(row.textView(17));
    return record;
}

// Takes the text built by columns(): a tag 3 named "work" with color 2 and no emoji arrives as 3,
// work, 2 and an empty last field.
std::vector<TagRef> LibraryQueries::parseTags(std::string_view text) {
    std::vector<TagRef> tags;
    if (text.empty()) return tags;
    for (std::string_view piece : split(text, '\x1e')) {
        if (piece.empty()) continue;
        const std::vector<std::string_view> fields = split(piece, '\x1f');
        // A separator inside a name changes the number of fields, so such a piece is skipped
        // instead of being read with its fields shifted.
        if (fields.size() != 4) continue;
        const std::optional<std::int64_t> id = decimalInteger(fields[0]);
        if (!id) continue;
        TagRef tag;
        tag.id = *id;
        tag.name = std::string(fields[1]);
        // An unreadable color is read as 0 and the tag is kept; only an unreadable id drops it.
        tag.color = tagColorFromStoredOrNone(decimalInteger(fields[2]).value_or(0));
        if (!fields[3].empty()) tag.emoji = std::string(fields[3]);
        tags.push_back(std::move(tag));
    }
    // group_concat promises no order here, so the sort is what gives the tags a steady one.
    std::stable_sort(tags.begin(), tags.end(), [](const TagRef& a, const TagRef& b) {
        return unicode::localizedStandardLess(a.name, b.name);
    });
    return tags;
}

std::vector<DocumentRecord> LibraryQueries::records(std::string_view sql,
                                                    const Database::Arguments& arguments) {
    return db_.query(sql, arguments, [](const Statement::Row& row) { return record(row); });
}

// MARK: - Filter conditions

// The one place that decides which tiers each filter admits.
LibraryQueries::Condition LibraryQueries::condition(const DocumentFilter& filter, std::string_view table) {
    using namespace tierSQL;
    // The prefix includes the dot and is glued directly to the tier texts, which therefore have to
    // begin with a column name. In smartCondition `t` has no dot.
    const std::string t = std::string(table) + ".";
    using Kind = DocumentFilter::Kind;
    switch (filter.kind()) {
    case Kind::all:
        return {t + primary, {}};
    // The cutoff is worked out when the condition is built: 604800 seconds, or seven days, before
    // now. It is bound as a value, so the SQL text stays the same from call to call. Documents
    // with a NULL changed_at do not match.
    case Kind::recentlyChanged:
        return {t + primary + " AND " + t + "changed_at >= ?", {secondsNow() - recentWindow}};
    case Kind::unread:
        return {t + primary + " AND " + t + "seen_hash IS NULL", {}};
    case Kind::changed:
        return {t + primary + " AND " + qualifiedChangedCondition(table), {}};
    // Starred, tag and folder filters admit every tier but the ignored one, unlike the filters
    // limited to primary documents.
    case Kind::starred:
        return {t + "starred = 1 AND " + t + notIgnored, {}};
    case Kind::duplicates:
        return {t + primary + " AND " + t + "content_hash IN (" + std::string(duplicateHashSubquery) + ")",
                {}};
    case Kind::dependencies:
        return {t + dependency, {}};
    case Kind::ignored:
        return {t + tierSQL::ignored, {}};
    case Kind::unimported:
        return {t + tierSQL::unimported, {}};
    case Kind::pendingTags:
        return {t + primary + " AND " + t + "id IN (SELECT document_id FROM document_tags WHERE pending = 1)",
                {}};
    case Kind::project:
        if (const auto& root = filter.projectRoot())
            return {t + primary + " AND " + t + "project_root = ?", {*root}};
        // A project filter without a root means the documents outside any project. They need IS
        // NULL, because "= ?" bound to NULL matches no row.
        return {t + primary + " AND " + t + "project_root IS NULL", {}};
    case Kind::source:
        return {t + primary + " AND " + t + "source = ?", {std::string(storedName(filter.documentSource()))}};
    case Kind::tag:
        // Membership is tested with IN rather than a join, so a document appears once and is
        // counted once.
        return {t + notIgnored + " AND " + t +
                    "id IN (SELECT document_id FROM document_tags WHERE tag_id = ?)",
                {filter.tagID()}};
    // Lists the stored members only. A folder that holds a smart query must go through resolved()
    // first, since this static function cannot read the collections table.
    case Kind::collection:
        return {t + notIgnored + " AND " + t +
                    "id IN (SELECT document_id FROM collection_documents WHERE collection_id = ?)",
                {filter.collectionID()}};
    // The query's text plays no part in this condition; callers test isSmartWithText beforehand
    // and send such filters to the search.
    case Kind::smart:
        return smartCondition(filter.smartQuery(), table);
    }
    return {t + primary, {}};
}

// Joins the parts with AND and appends each part's values as its text is added, so both stay in
// step. Tags 3 and 5 with a limit of 7 days give the values 3, 5 and now minus 604800. A new part
// must add its text and values together.
LibraryQueries::Condition LibraryQueries::smartCondition(const SmartQuery& query, std::string_view table) {
    const std::string t(table);
    // Smart folders show primary documents only.
    Condition result{t + "." + tierSQL::primary, {}};
    auto addPart = [&](const std::string& part) { result.text += " AND " + part; };
    // One of the listed tags is enough for a match. An empty list means no restriction and must be
    // skipped, because IN with an empty list matches nothing.
    if (!query.tagIDs.empty()) {
        addPart(t + ".id IN (SELECT document_id FROM document_tags WHERE tag_id IN (" +
                placeholderList(query.tagIDs) + "))");
        for (std::int64_t id : query.tagIDs)
            result.parameters.emplace_back(id);
    }
    if (!query.projectRoots.empty()) {
        addPart(t + ".project_root IN (" + placeholderList(query.projectRoots) + ")");
        for (const std::string& root : query.projectRoots)
            result.parameters.emplace_back(root);
    }
    if (!query.sources.empty()) {
        addPart(t + ".source IN (" + placeholderList(query.sources) + ")");
        for (DocumentSource source : query.sources)
            result.parameters.emplace_back(std::string(storedName(source)));
    }
    if (!query.kinds.empty()) {
        // Uses the same expression as the select list, so the filter agrees with the kind a record
        // shows.
        addPart("COALESCE(" + t + ".ai_kind, " + t + ".kind) IN (" + placeholderList(query.kinds) + ")");
        for (DocumentKind kind : query.kinds)
            result.parameters.emplace_back(std::string(storedName(kind)));
    }
    // The window rolls back from this moment in steps of 86400 seconds; it does not start at
    // midnight.
    if (query.modifiedWithinDays) {
        addPart(t + ".mtime >= ?");
        result.parameters.emplace_back(secondsNow() -
                                       static_cast<double>(*query.modifiedWithinDays) * 86400.0);
    }
    if (query.onlyUnread) addPart(t + ".seen_hash IS NULL");
    if (query.onlyChanged) addPart(qualifiedChangedCondition(table));
    if (query.onlyStarred) addPart(t + ".starred = 1");
    return result;
}

// Called before condition() wherever a folder may hold a smart query, since the kind of the filter
// returned decides which road is taken.
DocumentFilter LibraryQueries::resolved(const DocumentFilter& filter) {
    if (filter.kind() != DocumentFilter::Kind::collection) return filter;
    const auto stored = db_.queryOne("SELECT query FROM collections WHERE id = ?", {filter.collectionID()},
                                     [](const Statement::Row& row) { return row.optionalText(0); });
    // The outer optional is empty when no such folder exists, the inner one when its query is
    // NULL, as for a plain folder.
    if (!stored || !*stored) return filter;
    // A query that no longer decodes leaves a plain folder, which still lists its members.
    if (auto query = decodeJSONText<SmartQuery>(**stored)) return DocumentFilter::smart(std::move(*query));
    return filter;
}

// MARK: - Lists and counts

std::vector<DocumentRecord> LibraryQueries::smartTextDocuments(const SmartQuery& query, std::int64_t limit) {
    const std::int64_t cap = std::min(limit, smartTextCap);
    // The copy carries only the other conditions, because the text is passed to the search as an
    // argument of its own.
    SmartQuery restriction = query;
    restriction.text.clear();
    restriction.matchesMeaning = false;
    // Only the documents are kept, so keyword snippets are not fetched.
    const DocumentFilter within = DocumentFilter::smart(std::move(restriction));
    std::vector<DocumentRecord> documents;
    // The hits are a temporary that lives as long as the loop, so their documents can be moved
    // out. They stay in the order the search returned.
    for (SearchHit& hit : query.matchesMeaning ? semanticSearch(query.text, within, cap)
                                               : search(query.text, within, cap, Snippets::omitted))
        documents.push_back(std::move(hit.document));
    return documents;
}

namespace {

// The ORDER BY text, and whether the Finder's title order is applied afterwards in memory
// (SQL cannot compare digit runs by value).
std::pair<std::string_view, bool> ordering(const DocumentFilter& filter, DocumentSort sort) {
    // This kind and the duplicates below have a fixed order and ignore the sort asked for.
    if (filter.kind() == DocumentFilter::Kind::recentlyChanged) return {"changed_at DESC", false};
    // Keeps the documents of one group next to each other.
    if (filter.kind() == DocumentFilter::Kind::duplicates) return {"content_hash, path", false};
    switch (sort) {
    case DocumentSort::modified:
        return {"mtime DESC", false};
    // The order by time still matters for titles: the later sort is stable, so documents whose
    // titles compare equal stay newest first.
    case DocumentSort::title:
        return {"mtime DESC", true};
    case DocumentSort::opened:
        return {"opened_at DESC NULLS LAST, mtime DESC", false};
    case DocumentSort::size:
        return {"size DESC", false};
    }
    return {"mtime DESC", false};
}

} // namespace

std::vector<DocumentRecord> LibraryQueries::documents(const DocumentFilter& filter, DocumentSort sort,
                                                      std::int64_t limit) {
    // SQLite reads a negative LIMIT as no limit at all, so a negative argument has to become zero
    // here.
    limit = std::max<std::int64_t>(limit, 0);
    const DocumentFilter resolvedFilter = resolved(filter);
    // This road returns the search's own order; `sort` has no effect on it.
    if (isSmartWithText(resolvedFilter)) return smartTextDocuments(resolvedFilter.smartQuery(), limit);

    Condition where = condition(resolvedFilter, "documents");
    // The limit is bound last because its placeholder ends the statement. A title sort binds -1 to
    // fetch every match: with "Note 10", "Note 9" and "Note 2" from newest to oldest and a limit
    // of 2, cutting in SQL would lose "Note 2", which belongs first.
    const auto [order, titleSort] = ordering(resolvedFilter, sort);
    where.parameters.emplace_back(titleSort ? std::int64_t{-1} : limit);
    std::vector<DocumentRecord> result =
        records("SELECT " + columns("documents") + " FROM documents WHERE " + where.text + " ORDER BY " +
                    std::string(order) + " LIMIT ?",
                where.parameters);
    if (titleSort) {
        std::stable_sort(result.begin(), result.end(), [](const DocumentRecord& a, const DocumentRecord& b) {
            return unicode::localizedStandardLess(a.title, b.title);
        });
        if (result.size() > static_cast<std::size_t>(limit)) result.resize(static_cast<std::size_t>(limit));
    }
    return result;
}

// The statement gives its table no alias, so the condition must have been built for the name
// "documents".
std::int64_t LibraryQueries::countWhere(const Condition& where) {
    return db_
        .queryOne("SELECT COUNT(*) FROM documents WHERE " + where.text, where.parameters,
                  [](const Statement::Row& row) { return row.integer(0); })
        .value_or(0);
}

// With text there is no SQL condition to count, so the search is run and its documents are
// counted; the result stops at smartTextCap.
std::int64_t LibraryQueries::count(const DocumentFilter& filter) {
    const DocumentFilter resolvedFilter = resolved(filter);
    if (isSmartWithText(resolvedFilter))
        return static_cast<std::int64_t>(documents(filter, DocumentSort::modified, smartTextCap).size());
    return countWhere(condition(resolvedFilter, "documents"));
}

// Changed documents are included as well as those never seen, on both roads: by the records' flags
// after a search, in SQL otherwise.
std::vector<std::int64_t> LibraryQueries::unreadIDs(const DocumentFilter& filter) {
    const DocumentFilter resolvedFilter = resolved(filter);
    std::vector<std::int64_t> ids;
    if (isSmartWithText(resolvedFilter)) {
        for (const DocumentRecord& record : documents(filter, DocumentSort::modified, smartTextCap))
            if (record.isUnread || record.isChanged) ids.push_back(record.id);
        return ids;
    }
    const Condition where = condition(resolvedFilter, "documents");
    // The parentheses keep the OR from reaching into the filter; without them changed documents
    // outside it would be returned too.
    return db_.query("SELECT id FROM documents WHERE (" + where.text + ") AND (seen_hash IS NULL OR " +
                         std::string(changedCondition) + ")",
                     where.parameters, [](const Statement::Row& row) { return row.integer(0); });
}

// Uses columns() rather than manyRecordColumns, whose extra question costs about as much as the
// single row read here.
std::optional<DocumentRecord> LibraryQueries::document(std::int64_t id) {
    return db_.queryOne("SELECT " + columns("documents") + " FROM documents WHERE id = ?", {id},
                        [](const Statement::Row& row) { return record(row); });
}

std::optional<DocumentRecord> LibraryQueries::document(const std::string& path) {
    return db_.queryOne("SELECT " + columns("documents") + " FROM documents WHERE path = ?", {path},
                        [](const Statement::Row& row) { return record(row); });
}

} // namespace quillet
