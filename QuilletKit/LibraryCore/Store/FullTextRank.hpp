// The rank of a keyword hit in the trigram full-text table, as SQLite's own bm25() computes
// it, bit for bit, under the name `documents_fts_bm25(documents_fts, weight, …)`. Only where a
// row's size comes from differs: bm25() looks up each row's size with a statement of its own,
// which cost most of the ranking of a common term (nearly a microsecond for each of tens of
// thousands of matching rows); here the rows arrive in ascending row id order, so one cursor
// over the size table walks forward with them and seeks only across large gaps.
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
