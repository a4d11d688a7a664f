// Tag and folder writes. Tag names pass through `normalizedTagName` before they are stored,
// looked up or compared, and are unique ignoring ASCII letter case (the column's collation).
// Every write that changes a document's tags rewrites that document's full-text `tags` in the
// same transaction, so tag search never disagrees with the tag lists. Rows of source 2 (from
// the file) survive the user's edits; only deleting or merging their tag removes them.
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Models/TagSource.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

// The conflict clause in addTag spells these codes as literal 2 and 0, so a change to the stored
// values has to be made there too.
int tagSourceCode(TagSource source) {
    return storedValue(source);
}

} // namespace

// Drops one leading "#", trims, and turns each run of whitespace into a single space, so "#work
// in progress " becomes "work in progress". The result is empty for a blank name or a lone "#",
// which callers must check for.
std::string LibraryIndex::normalizedTagName(std::string_view name) {
    // Only the full-width forms of ASCII (and the ideographic space) become half-width. The
    // general full-width to half-width transform also turns ordinary katakana into half-width
    // katakana and Chinese punctuation such as "。" and "「" into their half-width variants,
    // which would rewrite Japanese and Chinese tag names the user typed correctly.
    const std::string half = unicode::halfwidth(name);
    // Trimming and the "#" test come after the width change so that a full-width number sign or an
    // ideographic space is recognised as well. `text` is a view into `half`, which must outlive
    // it.
    std::string_view text = unicode::trimmed(half);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);

    std::string out;
    std::string piece;
    for (char32_t scalar : unicode::codePoints(text)) {
        if (unicode::isWhitespace(scalar)) {
            // An empty piece means leading or repeated whitespace, which adds nothing.
            if (!piece.empty()) {
                if (!out.empty()) out += ' ';
                out += piece;
                piece.clear();
            }
            continue;
        }
        unicode::appendCodePoint(piece, scalar);
    }
    // The last word has no whitespace after it to flush it.
    if (!piece.empty()) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

// Pinned tags come first, then the most used, and both share the limit. The left join keeps tags
// without documents; they count as 0 because COUNT skips the NULL.
std::vector<std::string> LibraryIndex::topTagNames(std::int64_t limit) {
    return db_.query("SELECT t.name FROM tags t LEFT JOIN document_tags dt ON dt.tag_id = t.id\n"
                     "GROUP BY t.id ORDER BY t.pinned DESC, COUNT(dt.tag_id) DESC LIMIT ?",
                     {limit}, [](const Statement::Row& row) { return row.text(0); });
}

// Finds the tag or creates it. The lookup ignores ASCII case, so "Work" returns an existing "work"
// and leaves its spelling alone. Callers turn away empty names beforehand and call this inside
// their transaction, so that a new tag disappears again if the rest fails.
std::int64_t LibraryIndex::tagID(std::string_view named, double now) {
    const std::string name = normalizedTagName(named);
    if (auto existing = db_.queryOne("SELECT id FROM tags WHERE name = ?", {name},
                                     [](const Statement::Row& row) { return row.integer(0); }))
        return *existing;
    db_.run("INSERT INTO tags (name, created_at) VALUES (?, ?)", {name, now});
    return db_.lastInsertRowId();
}

std::vector<std::string> LibraryIndex::tagNames(std::int64_t of) {
    return db_.query(
        "SELECT t.name FROM document_tags dt JOIN tags t ON t.id = dt.tag_id WHERE dt.document_id = ? "
        "ORDER BY t.name",
        {of}, [](const Statement::Row& row) { return row.text(0); });
}

// Rows of every source count, pending ones included. Code that deletes a tag must call this first,
// while the rows still exist.
std::set<std::int64_t> LibraryIndex::documents(std::int64_t withTag) {
    auto ids = db_.query("SELECT document_id FROM document_tags WHERE tag_id = ?", {withTag},
                         [](const Statement::Row& row) { return row.integer(0); });
    return {ids.begin(), ids.end()};
}

// A tag without documents goes, unless it is pinned or has a colour or an emoji, which count as
// reasons to keep it.
void LibraryIndex::sweepUnusedTags() {
    db_.run("DELETE FROM tags WHERE pinned = 0 AND color = 0 AND emoji IS NULL\n"
            "AND id NOT IN (SELECT DISTINCT tag_id FROM document_tags)");
}

// Replaces the document's tags except those from the file. With "a" from the file and "b" by hand,
// passing {"c"} leaves "a" and "c".
void LibraryIndex::setManualTags(std::int64_t documentID, const std::vector<std::string>& names) {
    const double now = clock_();
    db_.transaction([&] {
        db_.run("DELETE FROM document_tags WHERE document_id = ? AND source != ?",
                {documentID, tagSourceCode(TagSource::file)});
        for (const auto& name : names) {
            const std::string normalized = normalizedTagName(name);
            if (normalized.empty()) continue;
            const std::int64_t tag = tagID(normalized, now);
            // A name given twice, or one the file already supplies, keeps its existing row, so a
            // file tag does not turn into a manual one.
            db_.run(
                "INSERT INTO document_tags (document_id, tag_id, source, created_at) VALUES (?, ?, ?, ?)\n"
                "ON CONFLICT(document_id, tag_id) DO NOTHING",
                {documentID, tag, tagSourceCode(TagSource::manual), now});
        }
        // The lock also makes the document one that the import filter keeps, see `keptCondition`.
        db_.run("UPDATE documents SET tags_locked = 1 WHERE id = ?", {documentID});
        refreshFullTextTags(std::vector<std::int64_t>{documentID});
        // Runs last because the loop may have attached a tag again that the DELETE above detached;
        // an earlier sweep could remove that tag and lose its creation time.
        sweepUnusedTags();
    });
}

// Adds one tag to many documents, all or none. Nothing is detached, so no sweep is needed.
void LibraryIndex::addTag(std::string_view named, const std::vector<std::int64_t>& to) {
    const std::string normalized = normalizedTagName(named);
    if (normalized.empty()) return;
    const double now = clock_();
    db_.transaction([&] {
        const std::int64_t tag = tagID(normalized, now);
        for (std::int64_t id : to) {
            // Adding a tag that is already there confirms it: a pending row is no longer pending
            // and counts as manual, unless it came from the file.
            db_.run(
                "INSERT INTO document_tags (document_id, tag_id, source, created_at) VALUES (?, ?, ?, ?)\n"
                "ON CONFLICT(document_id, tag_id) DO UPDATE SET pending = 0,\n"
                "    source = CASE WHEN source = 2 THEN 2 ELSE 0 END",
                {id, tag, tagSourceCode(TagSource::manual), now});
            db_.run("UPDATE documents SET tags_locked = 1 WHERE id = ?", {id});
        }
        refreshFullTextTags(to);
    });
}

// A row from the file stays, yet the document is locked all the same. The sweep may delete the tag
// itself once its last document is gone, so the id may no longer exist afterwards.
void LibraryIndex::removeTag(std::int64_t tagID, const std::vector<std::int64_t>& from) {
    db_.transaction([&] {
        for (std::int64_t id : from) {
            db_.run("DELETE FROM document_tags WHERE document_id = ? AND tag_id = ? AND source != ?",
                    {id, tagID, tagSourceCode(TagSource::file)});
            db_.run("UPDATE documents SET tags_locked = 1 WHERE id = ?", {id});
        }
        refreshFullTextTags(from);
        sweepUnusedTags();
    });
}

// Each argument narrows the update; with neither, every pending tag in the library is confirmed.
void LibraryIndex::confirmPendingTags(std::optional<std::int64_t> documentID,
                                      std::optional<std::int64_t> tagID) {
    if (documentID && tagID)
        db_.run("UPDATE document_tags SET pending = 0 WHERE pending = 1 AND document_id = ? AND tag_id = ?",
                {*documentID, *tagID});
    else if (documentID)
        db_.run("UPDATE document_tags SET pending = 0 WHERE pending = 1 AND document_id = ?", {*documentID});
    else if (tagID)
        db_.run("UPDATE document_tags SET pending = 0 WHERE pending = 1 AND tag_id = ?", {*tagID});
    else
        db_.run("UPDATE document_tags SET pending = 0 WHERE pending = 1");
}

// The new name and the refreshed full-text tags commit together: a failed refresh must not
// leave tag search finding the old name while the tag lists show the new one.
std::set<std::int64_t> LibraryIndex::renameTag(std::int64_t tagID, std::string_view to) {
    const std::string name = normalizedTagName(to);
    if (name.empty()) return {};
    // The tag's own id is left out so that changing only the case, "work" to "Work", is a plain
    // rename. If another tag has the name, this one is merged into it, and that tag keeps its
    // spelling and look.
    if (auto other = db_.queryOne("SELECT id FROM tags WHERE name = ? AND id != ?", {name, tagID},
                                  [](const Statement::Row& row) { return row.integer(0); }))
        return mergeTag(tagID, *other);
    return db_.transaction([&] {
        db_.run("UPDATE tags SET name = ? WHERE id = ?", {name, tagID});
        std::set<std::int64_t> ids = documents(tagID);
        refreshFullTextTags(ids);
        return ids;
    });
}

// Moves the documents of `tagID` over to `into` and deletes `tagID`. Returns the documents that
// had the deleted tag.
std::set<std::int64_t> LibraryIndex::mergeTag(std::int64_t tagID, std::int64_t into) {
    // Without this, merging a tag into itself would delete it.
    if (tagID == into) return {};
    const std::set<std::int64_t> ids = documents(tagID);
    db_.transaction([&] {
        // Source, confidence and pending state are copied, so a tag from the file is still
        // protected from the user's edits. A document that has both tags keeps its row for `into`.
        db_.run("INSERT INTO document_tags (document_id, tag_id, source, confidence, pending, created_at)\n"
                "SELECT document_id, ?, source, confidence, pending, created_at FROM document_tags WHERE "
                "tag_id = ?\n"
                "ON CONFLICT(document_id, tag_id) DO NOTHING",
                {into, tagID});
        db_.run("DELETE FROM tags WHERE id = ?", {tagID});
        // After the delete, so that the old name is no longer among the tags written to the full
        // text.
        refreshFullTextTags(ids);
    });
    return ids;
}

void LibraryIndex::setTagAppearance(std::int64_t tagID, TagColor color,
                                    const std::optional<std::string>& emoji) {
    std::optional<std::string> stored;
    // Stores the first grapheme only, which keeps an emoji made of several code points whole. An
    // empty string becomes NULL, the value sweepUnusedTags tests for.
    if (emoji && !emoji->empty()) stored = std::string(unicode::prefixGraphemes(*emoji, 1));
    db_.run("UPDATE tags SET color = ?, emoji = ? WHERE id = ?", {storedValue(color), stored, tagID});
}

// The documents are read before the delete, which takes their rows for this tag with it;
// afterwards nothing would tell whose full text to refresh.
std::set<std::int64_t> LibraryIndex::deleteTag(std::int64_t tagID) {
    const std::set<std::int64_t> ids = documents(tagID);
    db_.transaction([&] {
        db_.run("DELETE FROM tags WHERE id = ?", {tagID});
        refreshFullTextTags(ids);
    });
    return ids;
}

// Unpinning does not sweep: an unused tag without a look stays until the next write that does.
void LibraryIndex::setTagPinned(std::int64_t tagID, bool pinned) {
    db_.run("UPDATE tags SET pinned = ? WHERE id = ?", {pinned, tagID});
}

namespace {

// The query's JSON text; a query that cannot be encoded makes a folder without one.
std::optional<std::string> queryText(const std::optional<SmartQuery>& query) {
    if (!query) return std::nullopt;
    try {
        return JSON(*query).dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// The folder and its first members commit together: a member that cannot be added (a document
// deleted meanwhile) leaves no empty folder behind that the caller was told nothing about.
std::int64_t LibraryIndex::createCollection(const std::string& name, const std::optional<std::string>& emoji,
                                            const std::optional<SmartQuery>& query,
                                            const std::vector<std::int64_t>& documents) {
    const double now = clock_();
    return db_.transaction([&] {
        // New folders go to the end: 1 in an empty table, 6 after positions 1, 2 and 5.
        const std::int64_t position =
            db_.queryOne("SELECT COALESCE(MAX(position), 0) + 1 FROM collections", {},
                         [](const Statement::Row& row) { return row.integer(0); })
                .value_or(1);
        db_.run("INSERT INTO collections (name, emoji, query, position, created_at) VALUES (?, ?, ?, ?, ?)",
                {name, emoji, queryText(query), position, now});
        // Read before the members are inserted, since their rows would change the last row id.
        const std::int64_t id = db_.lastInsertRowId();
        insertMembers(documents, id, now);
        return id;
    });
}

// Overwrites all three values, so leaving out the emoji or the query clears the stored one. The
// position does not change.
void LibraryIndex::updateCollection(std::int64_t id, const std::string& name,
                                    const std::optional<std::string>& emoji,
                                    const std::optional<SmartQuery>& query) {
    db_.run("UPDATE collections SET name = ?, emoji = ?, query = ? WHERE id = ?",
            {name, emoji, queryText(query), id});
}

void LibraryIndex::deleteCollection(std::int64_t id) {
    db_.run("DELETE FROM collections WHERE id = ?", {id});
}

// Opens no transaction, so callers wrap it in theirs. A document already in the folder keeps its
// original `added_at`.
void LibraryIndex::insertMembers(const std::vector<std::int64_t>& ids, std::int64_t collection, double now) {
    for (std::int64_t id : ids)
        db_.run("INSERT INTO collection_documents (collection_id, document_id, added_at) VALUES (?, ?, ?)\n"
                "ON CONFLICT(collection_id, document_id) DO NOTHING",
                {collection, id, now});
}

void LibraryIndex::addDocuments(const std::vector<std::int64_t>& ids, std::int64_t toCollection) {
    const double now = clock_();
    db_.transaction([&] { insertMembers(ids, toCollection, now); });
}

// Ids that are not in the folder are passed over. The documents stay in the library, but one that
// leaves its last folder loses that reason to be kept by the import filter.
void LibraryIndex::removeDocuments(const std::vector<std::int64_t>& ids, std::int64_t fromCollection) {
    db_.transaction([&] {
        for (std::int64_t id : ids)
            db_.run("DELETE FROM collection_documents WHERE collection_id = ? AND document_id = ?",
                    {fromCollection, id});
    });
}

} // namespace quillet
