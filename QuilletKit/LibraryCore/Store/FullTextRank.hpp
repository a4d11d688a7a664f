// The rank of a keyword hit in the trigram full-text table, as SQLite's own bm25() computes
// it, bit for bit, under the name `documents_fts_bm25(documents_fts, weight, …)`. Only where a
// row's size comes from differs: bm25() looks up each row's size with a statement of its own,
// which cost most of the ranking of a common term (nearly a microsecond for each of tens of
// thousands of matching rows); here the rows arrive in ascending row id order, so one cursor
// over the size table walks forward with them and seeks only across large gaps.
//
// A text after the weights names the query: it must be the MATCH text itself. bm25() counts
// each phrase's rows over the whole table once per evaluation of its query; a query evaluated
// once for every row of another statement counts them again each time. Named, the counts are
// kept by the connection and reused until the database changes:
//     SELECT documents_fts_bm25(documents_fts, 10.0, 4.0, 1.0, 8.0, ?1) FROM documents_fts
//     WHERE documents_fts MATCH ?1 AND rowid = ?2
//
// The second function, `documents_fts_ranks(documents_fts, subset, weight, …)`, ranks every row
// of its statement's query in one call, without a statement step, a function call or a sort
// entry per row:
//     SELECT documents_fts_ranks(documents_fts, ?2, 10.0, 4.0, 1.0, 8.0) FROM documents_fts
//     WHERE documents_fts MATCH ?1 LIMIT 1
// gives, for a query of phrases joined by AND, a blob of RankedRow in ascending row order: the
// rank documents_fts_bm25 gives the row, and, where every phrase also occurs within the columns
// of the bit set `subset` (bit 0 the first column), the rank the same query restricted to those
// columns gives it. It reads each phrase's rows once; the statement finds no row, and gives
// no blob, when nothing matches. A blob after the weights (ascending 64-bit row ids in the
// machine's order) names the only rows wanted: the others are still counted for the phrases'
// weights, so the ranks stay the same, but without a subset their instances and sizes are not
// read; an empty one gives NULL.
#pragma once

#include "LibraryCore/Store/Database.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillet {

struct FullTextRank {
    static constexpr const char* functionName = "documents_fts_bm25";
    static constexpr const char* allRanksFunctionName = "documents_fts_ranks";

    struct RankedRow {
        std::int64_t row = 0;
        double rank = 0;
        double subsetRank = 0; // meaningful only when inSubset
        bool inSubset = false;
    };
    // The rows of a blob the second function gave.
    static std::vector<RankedRow> rankedRows(std::string_view blob);

    // Registers the function on the connection. Throws DatabaseError when the connection has
    // no full-text support.
    static void install(Database& db);
};

} // namespace quillet
