// Keyword search as its statements were first written, kept as the reference that the faster
// statements are checked against (the search equivalence tests) and timed beside them
// (search_bench): every documents row's path tested with LIKE for a two-character CJK term,
// and the title-and-body query for shared bodies evaluated over the whole full-text table.
// Returns the ids of the hits in order; no filter, so the primary documents.
#pragma once

#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "Platform/Unicode.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillet::bench {

namespace reference {

inline std::string likePattern(std::string_view term) {
    std::string pattern = "%";
    for (char character : term) {
        if (character == '\\' || character == '%' || character == '_') pattern += '\\';
        pattern += character;
    }
    return pattern + "%";
}

inline std::string phrase(std::string_view term) {
    std::string quoted = "\"";
    for (char character : term) {
        if (character == '"') quoted += '"';
        quoted += character;
    }
    return quoted + "\"";
}

inline std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < pieces.size(); ++index)
        text += (index > 0 ? std::string(separator) : std::string()) + pieces[index];
    return text;
}

// The full-text query of the terms of three scalars or more: each a phrase, all required.
// Empty where there is none.
inline std::string longTermMatch(const std::vector<std::string>& terms) {
    std::vector<std::string> phrases;
    for (const std::string& term : terms)
        if (unicode::codePoints(term).size() >= 3) phrases.push_back(phrase(term));
    return joined(phrases, " AND ");
}

} // namespace reference

inline std::vector<std::int64_t> referenceSearch(Database& db, const std::string& text, std::int64_t limit) {
    const std::vector<std::string> terms = LibraryQueries::searchTerms(text);
    if (terms.empty()) return {};
    std::vector<std::string> longTerms, shortTerms;
    for (const std::string& term : terms)
        (unicode::codePoints(term).size() >= 3 ? longTerms : shortTerms).push_back(term);
    std::vector<std::string> conditions;
    Database::Arguments parameters;
    for (const std::string& term : shortTerms) {
        const std::u32string scalars = unicode::codePoints(term);
        if (scalars.size() == 2 && CJKBigrams::isCJK(scalars[0]) && CJKBigrams::isCJK(scalars[1])) {
            conditions.emplace_back(
                "(d.id IN (SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ?) OR d.body_id "
                "IN (SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ?) OR d.path LIKE ? "
                "ESCAPE '\\')");
            parameters.insert(parameters.end(), {reference::phrase(term), reference::phrase(term),
                                                 reference::likePattern(term)});
        } else {
            const std::string body = longTerms.empty()
                                         ? "d.body_id IN (SELECT rowid FROM documents_fts WHERE body LIKE ? "
                                           "ESCAPE '\\')"
                                         : "EXISTS (SELECT 1 FROM documents_fts b WHERE b.rowid = d.body_id "
                                           "AND b.body LIKE ? ESCAPE '\\')";
            conditions.push_back("(d.title LIKE ? ESCAPE '\\' OR d.path LIKE ? ESCAPE '\\' OR " + body +
                                 " OR d.id IN (SELECT dt.document_id FROM document_tags dt JOIN tags tg ON "
                                 "tg.id = dt.tag_id WHERE tg.name LIKE ? ESCAPE '\\'))");
            const std::string pattern = reference::likePattern(term);
            parameters.insert(parameters.end(), {pattern, pattern, pattern, pattern});
        }
    }
    const LibraryQueries::Condition filter = LibraryQueries::condition(DocumentFilter(), "d");
    conditions.push_back(filter.text);
    parameters.insert(parameters.end(), filter.parameters.begin(), filter.parameters.end());

    std::string sql;
    Database::Arguments all;
    if (!longTerms.empty()) {
        const std::string match = reference::longTermMatch(terms);
        sql = "WITH hit AS (\n"
              "    SELECT rowid AS id, bm25(documents_fts, 10.0, 4.0, 1.0, 8.0) AS rank FROM documents_fts "
              "WHERE documents_fts MATCH ?\n"
              "    UNION ALL\n"
              "    SELECT c.id, bm25(documents_fts, 10.0, 4.0, 1.0, 8.0) FROM documents_fts\n"
              "    JOIN documents c ON c.body_id = documents_fts.rowid AND c.id != c.body_id\n"
              "    WHERE documents_fts MATCH ?\n"
              ")\n"
              "SELECT d.id FROM (SELECT id, min(rank) AS rank FROM hit GROUP BY id) m\n"
              "JOIN documents d ON d.id = m.id\n"
              "WHERE " +
              reference::joined(conditions, " AND ") + "\nORDER BY m.rank LIMIT ?";
        all = {match, "{title body} : (" + match + ")"};
        all.insert(all.end(), parameters.begin(), parameters.end());
    } else {
        std::size_t anchor = 0;
        for (std::size_t index = 1; index < terms.size(); ++index)
            if (unicode::graphemeCount(terms[index]) > unicode::graphemeCount(terms[anchor])) anchor = index;
        sql = "SELECT d.id FROM documents d\nWHERE " + reference::joined(conditions, " AND ") +
              "\nORDER BY (instr(lower(d.title), lower(?)) > 0) DESC, d.mtime DESC LIMIT ?";
        all = parameters;
        all.emplace_back(terms[anchor]);
    }
    all.emplace_back(limit);
    return db.query(sql, all, [](const Statement::Row& row) { return row.integer(0); });
}

// SQLite's own ranking of the rows that hold every term of three scalars or more, and nothing
// else: no shared bodies, no short terms, no filter, no records. Any statement that returns
// keyword search's rows in its order does at least this work. A query without such terms is
// not ranked: nothing.
inline std::optional<std::vector<std::int64_t>> rankingOnly(Database& db, const std::string& text,
                                                            std::int64_t limit) {
    const std::string match = reference::longTermMatch(LibraryQueries::searchTerms(text));
    if (match.empty()) return std::nullopt;
    return db.query("SELECT rowid FROM documents_fts WHERE documents_fts MATCH ? "
                    "ORDER BY bm25(documents_fts, 10.0, 4.0, 1.0, 8.0) LIMIT ?",
                    {match, limit}, [](const Statement::Row& row) { return row.integer(0); });
}

// The snippet of one document around the term, by the per-hit statement.
inline std::string referenceSnippet(Database& db, std::int64_t documentID, const std::string& around) {
    struct Excerpt {
        std::string text;
        std::int64_t position;
    };
    const auto excerpt =
        db.queryOne("SELECT substr(body, max(1, instr(lower(body), lower(?1)) - 40), 160), "
                    "instr(lower(body), lower(?1))\n"
                    "FROM documents_fts WHERE rowid = (SELECT body_id FROM documents WHERE id = ?2)",
                    {around, documentID}, [](const Statement::Row& row) {
                        return Excerpt{row.text(0), row.integer(1)};
                    });
    if (!excerpt) return {};
    return LibraryQueries::cleanSnippet(excerpt->text, excerpt->position >= 42);
}

} // namespace quillet::bench
