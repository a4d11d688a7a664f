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
#pragma once

#include "LibraryCore/Store/Database.hpp"

namespace quillet {

struct FullTextRank {
    static constexpr const char* functionName = "documents_fts_bm25";

    // Registers the function on the connection. Throws DatabaseError when the connection has
    // no full-text support.
    static void install(Database& db);
};

} // namespace quillet
