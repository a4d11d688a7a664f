// What one document links to, what links to it, and which documents name it without a link.
// Rows are collected before records are read, so no statement is stepped while another read
// reuses the connection; a missing document is skipped, never an error.
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "LibraryCore/Store/TierSQL.hpp"
#include "Platform/Unicode.hpp"

#include <filesystem>
#include <unordered_set>

namespace quillet {
namespace {

// The text as one FTS5 phrase restricted to the body column.
std::string bodyPhrase(std::string_view name) {
    // The column filter covers only the phrase right after it. Quoting keeps operators and
    // punctuation in a name from being read as query syntax.
    return "body : " + FullTextRank::quotedPhrase(name);
}

bool isLineBreak(char32_t scalar) {
    return scalar == U'\n' || scalar == U'\v' || scalar == U'\f' || scalar == U'\r' || scalar == 0x85 ||
           scalar == 0x2028 || scalar == 0x2029;
}

// The excerpt's lines, empty ones dropped, joined by single spaces.
std::string oneLine(std::string_view excerpt) {
    std::string out;
    std::string line;
    // Runs at each line break and once after the loop. An empty line adds nothing, so a CR LF pair
    // or blank lines leave one space: "a\r\n\nb" becomes "a b".
    const auto flush = [&] {
        if (line.empty()) return;
        if (!out.empty()) out += ' ';
        out += line;
        line.clear();
    };
    for (char32_t scalar : unicode::codePoints(excerpt)) {
        if (isLineBreak(scalar))
            flush();
        else
            unicode::appendCodePoint(line, scalar);
    }
    // An excerpt cut by length seldom ends at a break, so its last line is still waiting here.
    flush();
    return out;
}

} // namespace

// Works in two passes: the query fills rows with target ids, then each id is resolved through
// document(). A link without a target id, or whose target has no record, stays in the result with
// no document attached.
std::vector<OutgoingLink> LibraryQueries::outgoingLinks(std::int64_t documentID) {
    struct Row {
        OutgoingLink link;
        std::optional<std::int64_t> targetID;
    };
    auto rows = db_.query(
        "SELECT target, anchor, alias, kind, line, target_id FROM links WHERE source_id = ? ORDER BY line",
        {documentID}, [](const Statement::Row& row) {
            Row result;
            result.link.target = row.text(0);
            result.link.anchor = row.optionalText(1);
            result.link.alias = row.optionalText(2);
            const auto kind = row.integer(3);
            // Stored 1 is markdown and 2 is embed; every other number, 0 included, reads as a wiki
            // link.
            result.link.kind = kind == 1 ? LinkKind::markdown : kind == 2 ? LinkKind::embed : LinkKind::wiki;
            result.link.line = row.integer(4);
            result.targetID = row.column<std::optional<std::int64_t>>(5);
            return result;
        });
    std::vector<OutgoingLink> links;
    links.reserve(rows.size());
    for (Row& row : rows) {
        if (row.targetID) row.link.document = document(*row.targetID);
        links.push_back(std::move(row.link));
    }
    return links;
}

std::vector<Backlink> LibraryQueries::backlinks(std::int64_t documentID) {
    struct Row {
        std::int64_t source;
        std::int64_t line;
        std::string context;
    };
    // Both placeholders take the same id: the second drops the document's links to itself. The
    // order keeps one source's links together, by line.
    const auto rows = db_.query("SELECT source_id, line, context FROM links WHERE target_id = ? AND "
                                "source_id != ? ORDER BY source_id, line",
                                {documentID, documentID}, [](const Statement::Row& row) {
                                    return Row{row.integer(0), row.integer(1), row.text(2)};
                                });
    std::vector<Backlink> backlinks;
    // Records by source id, so a document linking here three times is read once but gives three
    // backlinks.
    std::unordered_map<std::int64_t, DocumentRecord> sources;
    for (const Row& row : rows) {
        auto cached = sources.find(row.source);
        if (cached == sources.end()) {
            auto source = document(row.source);
            // A skipped source is not cached, so each further row of it is looked up and skipped
            // again.
            if (!source || source->tier == DocumentTier::ignored) continue;
            cached = sources.emplace(row.source, std::move(*source)).first;
        }
        backlinks.push_back(Backlink{cached->second, row.line, row.context});
    }
    return backlinks;
}

// Groups the distinct target texts by linking document: rows (7, "Plan"), (7, "Plan"), (7, "plan")
// give 7 two entries. Unlike backlinks(), links from the document to itself are kept.
std::unordered_map<std::int64_t, std::set<std::string>>
LibraryQueries::incomingLinkTargets(std::int64_t documentID) {
    std::unordered_map<std::int64_t, std::set<std::string>> targets;
    for (auto& [source, target] :
         db_.query("SELECT source_id, target FROM links WHERE target_id = ?", {documentID},
                   [](const Statement::Row& row) { return std::pair(row.integer(0), row.text(1)); }))
        targets[source].insert(std::move(target));
    return targets;
}

std::vector<UnlinkedMention> LibraryQueries::unlinkedMentions(std::int64_t documentID, std::int64_t limit) {
    std::vector<UnlinkedMention> mentions;
    const auto target = document(documentID);
    // The limit must be positive before it reaches SQL, where a negative LIMIT means no limit at
    // all.
    if (!target || limit <= 0) return mentions;

    // A title equal to the file name without its extension collapses into one entry and is
    // searched once.
    std::set<std::string> names{target->title, std::filesystem::path(target->path).stem().string()};
    // Starts with the document itself and gathers each id tried, so a source found by both names
    // is listed once, with the snippet of the first.
    std::unordered_set<std::int64_t> skipped{documentID};
    const auto linking = db_.query("SELECT source_id FROM links WHERE target_id = ?", {documentID},
                                   [](const Statement::Row& row) { return row.integer(0); });
    const std::unordered_set<std::int64_t> linked(linking.begin(), linking.end());

    for (const std::string& name : names) {
        // The trigram index cannot find a phrase shorter than three scalars.
        if (unicode::codePoints(name).size() < 3) continue;
        // Asks for twice the limit because linked and already seen documents are dropped
        // afterwards: a limit of 20 reads up to 40 ids for each name, newest first.
        const auto ids = db_.query(
            "SELECT d.id FROM documents_fts JOIN documents d ON d.body_id = documents_fts.rowid\n"
            "WHERE documents_fts MATCH ? AND d." +
                tierSQL::primary + " ORDER BY d.mtime DESC LIMIT ?",
            {bodyPhrase(name), limit * 2}, [](const Statement::Row& row) { return row.integer(0); });
        for (std::int64_t id : ids) {
            if (linked.count(id) || !skipped.insert(id).second) continue;
            auto source = document(id);
            if (!source) continue;
            mentions.push_back(UnlinkedMention{std::move(*source), mentionSnippet(id, name)});
            if (static_cast<std::int64_t>(mentions.size()) >= limit) return mentions;
        }
    }
    return mentions;
}

std::string LibraryQueries::mentionSnippet(std::int64_t documentID, const std::string& name) {
    // instr() gives a 1-based character position, or 0 if the exact text is absent. Found at 50,
    // the excerpt covers characters 20 to 119; at 10 or at 0, max() starts it at the first
    // character.
    const auto excerpt =
        db_.queryOne("SELECT substr(body, max(1, instr(body, ?1) - 30), 100) FROM documents_fts\n"
                     "WHERE rowid = (SELECT body_id FROM documents WHERE id = ?2)",
                     {name, documentID}, [](const Statement::Row& row) { return row.optionalText(0); });
    // The outer optional is empty when no row was found, the inner one when the column is null;
    // both give an empty snippet.
    if (!excerpt || !*excerpt) return {};
    return oneLine(**excerpt);
}

} // namespace quillet
