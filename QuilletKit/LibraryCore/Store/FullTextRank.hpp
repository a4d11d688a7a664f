// The rank of a keyword hit in the trigram full-text table, as SQLite's own bm25() computes
// it, bit for bit, under the name `documents_fts_bm25(documents_fts, weight, …)`. Only where a
// row's size comes from differs: bm25() looks up each row's size with a statement of its own,
// which cost most of the ranking of a common term (nearly a microsecond for each of tens of
// thousands of matching rows); here the rows arrive in ascending row id order, so one cursor
// over the size table walks forward with them and seeks only across large gaps. Every size the
// cursor reads is kept by the connection for the queries after it, until the database changes
// (a write transaction of the connection's own neither uses nor fills them): searching a
// common word again reads none.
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
// gives, for a query of phrases joined by AND, a blob of each phrase's count of rows (the
// number of phrases, then one count each, as 64-bit integers), then RankedRow in ascending row
// order: the rank documents_fts_bm25 gives the row, and, where every phrase also occurs within
// the columns of the bit set `subset` (bit 0 the first column), the rank the same query
// restricted to those columns gives it. It reads each phrase's rows once; the statement finds
// no row, and gives no blob, when nothing matches. A blob after the weights (ascending 64-bit row ids in the
// machine's order) names the only rows wanted: the others are still counted for the phrases'
// weights, so the ranks stay the same, but without a subset their instances and sizes are not
// read; an empty one gives NULL. A text between the weights and that blob is the statement's
// MATCH text (?1 again), quoted phrases joined by AND: its phrases of three printable ASCII
// characters are read straight from the index's segments (see FullTextSegments), the same rows
// with the same counts, without a callback for each.
//
// `rankRange` gives what the same ranks are made of for the rows in a range of ids alone, so
// that ranges of one query may be read on several connections at once and ranked together by
// `ranked`. A phrase of three printable ASCII characters is read from the index's segments in
// one call of `documents_fts_range(documents_fts, range)`; any other by a statement of its own
// restricted to the range, which hands each row to `documents_fts_pass(documents_fts, pass)`:
// the table finds the first row of the range by its index, where a phrase query of the function
// interface reads every row from the first.
//
// The third, `documents_fts_phrase_rows(documents_fts, mode, weight, …)`, gives what the ranks of
// a single phrase are made of, without ranking: a blob of PhraseTotals (the table's row count and
// average row size, as bm25() reads them), then PhraseRow entries, each with the count in the
// title and body alone beside the whole count. Mode everyRowOfThePhrase
// lists every row holding the query's first phrase, in ascending row order:
//     SELECT documents_fts_phrase_rows(documents_fts, 1, 10.0, 4.0, 1.0, 8.0) FROM documents_fts
//     WHERE documents_fts MATCH ?1 LIMIT 1
// mode thisRowOfEachPhrase gives, for the statement's current row, one entry per phrase of the
// query in phrase order (a count of 0 where the phrase is absent from the row); mode
// totalsOnly the totals alone, in a statement with or without MATCH:
//     SELECT documents_fts_phrase_rows(documents_fts, 0, 10.0, 4.0, 1.0, 8.0) FROM documents_fts LIMIT 1
//
// The fourth, `full_text_matching_rows(table)`, lists the ids of every row holding the query's
// first phrase, in ascending order, as a blob of 64-bit ids in the machine's order, in one call
// on any full-text table of the connection: stepping a statement through thousands of matching
// rows cost several times as much for each of them.
//     SELECT full_text_matching_rows(documents_short) FROM documents_short
//     WHERE documents_short MATCH ?1 LIMIT 1
#pragma once

#include "LibraryCore/Store/Database.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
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
    static constexpr const char* phraseRowsFunctionName = "documents_fts_phrase_rows";
    static constexpr const char* matchingRowsFunctionName = "full_text_matching_rows";
    static constexpr std::int64_t totalsOnly = 0;
    static constexpr std::int64_t everyRowOfThePhrase = 1;
    static constexpr std::int64_t thisRowOfEachPhrase = 2;
    // The columns through which a document sharing another's body is found: title and body.
    static constexpr std::uint64_t titleAndBody = 0b101;

    struct PhraseTotals {
        std::int64_t rows = 0;
        double averageSize = 0;
    };
    struct PhraseRow {
        std::int64_t row = 0;
        double frequency = 0;       // the weighted count of the phrase's instances
        double subsetFrequency = 0; // the same in the title and body alone
        int size = 0;               // the row's token count
    };
    struct PhraseRows {
        PhraseTotals totals;
        std::vector<PhraseRow> rows;
    };
    // What a blob of the third function holds.
    static PhraseRows phraseRows(std::string_view blob);
    // The table's totals, as bm25() reads them, through the third function over a scan of the
    // table: any cursor over it reads them, and a scan opens for a fraction of what a query of a
    // common phrase costs to start. Nothing when the table has no row.
    static std::optional<PhraseTotals> tableTotals(Database& db);

    // A phrase's weight when `hits` of `rows` rows hold it, and the rank of a row of a query of
    // phrases joined by AND from each phrase's weight and weighted count in it, in the query's
    // order: the same operations, in the same order, as the functions' own.
    static double phraseWeight(std::int64_t rows, std::int64_t hits);
    static double rowRank(std::span<const double> weights, std::span<const double> frequencies, double size,
                          double averageSize);
    // A row's part of a phrase's rank, before the phrase's weight: f(k1+1) / (f + k1(1 − b + b·D/a)).
    static double rowPart(double frequency, double size, double averageSize);

    // What a blob of the fourth function holds.
    static std::vector<std::int64_t> rowIDs(std::string_view blob);

    // What a blob of the second function holds.
    struct RankedRows {
        std::vector<std::int64_t> phraseRows; // per phrase of the query, the rows holding it
        std::vector<RankedRow> rows;
    };
    static RankedRows rankedRows(std::string_view blob);

    static constexpr const char* passFunctionName = "documents_fts_pass";
    static constexpr const char* rangeFunctionName = "documents_fts_range";
    // What the ranks of the rows of a range are made of.
    struct RankParts {
        std::int64_t tableRows = 0;
        double averageSize = 0;
        std::vector<std::int64_t> phraseRows, phraseSubsetRows; // per phrase, in the range
        std::vector<std::int64_t> rows;                         // holding every phrase, ascending
        // Per row, each phrase's part of the row's rank before the phrase's weight (rowPart), in
        // all columns and in the subset's (0 where the phrase is not among them): the weights
        // need every part's counts, these only the part's own rows.
        std::vector<double> rowParts, subsetRowParts;
    };
    // The MATCH text of one phrase holding `text` exactly: quoted, with each quote in it doubled.
    static std::string quotedPhrase(std::string_view text);

    // How rankRange finds the rows of a phrase: through the phrase's own query, or through its
    // cover, the query `coverQuery` gives: the rows holding each of the trigrams that pin its
    // characters, and in each the positions where all of them stand at their offsets from the
    // first. The same rows and counts either way; the cover leaves out most of the phrase's
    // trigrams and the table's matching of their positions, but hands every row holding its
    // trigrams to the pass, which costs more where those rows are many more than the phrase's.
    // Through every trigram, the cover's positions are matched only in the rows that also hold
    // the phrase's other trigrams (see FullTextSegments::coverRows): where the index's segments
    // cannot be read, the phrase's own query is the road.
    enum class PhraseRoad : std::uint8_t { phrase, cover, everyTrigram };
    // The cover of a MATCH text of one quoted phrase of four or more printable ASCII
    // characters: the trigram at 0, one every three characters after it and the last, joined by
    // AND. Nothing for any other text, where the phrase's own query is the road.
    static std::optional<std::string> coverQuery(std::string_view phraseQuery);
    // The rows with ids below `below` that hold the phrase of `phraseQuery`, and those that hold
    // every trigram of its cover, counted in one pass through the cover: where the second are not
    // many more than the first, the cover is the cheaper road. Nothing where the phrase has no
    // cover. Throws DatabaseError.
    struct CoverCount {
        std::int64_t phraseRows = 0, coverRows = 0;
    };
    static std::optional<CoverCount> countThroughCover(Database& db, std::string_view phraseQuery,
                                                       std::int64_t below);

    // The parts of the rows in [from, to) of the query of `phrases` joined by AND (each a
    // full-text query of one phrase), ranked with the column `weights` and the `subset`'s
    // columns as documents_fts_ranks ranks them; `wanted` (ascending, or empty for all) as its
    // blob; each phrase found by its road in `roads` (the phrase's own where none is given or
    // the phrase has no cover). Reads the table's totals too: in a read transaction of the
    // caller's, the parts read in it are of one state of the table. The parts are written into
    // `into`, whose memory a caller may keep from one call to the next. Throws DatabaseError.
    static RankParts rankRange(Database& db, std::span<const std::string> phrases, std::uint64_t subset,
                               std::span<const double> weights, std::int64_t from, std::int64_t to,
                               std::span<const std::int64_t> wanted, std::span<const PhraseRoad> roads = {});
    static RankParts rankRange(Database& db, std::span<const std::string> phrases, std::uint64_t subset,
                               std::span<const double> weights, std::int64_t from, std::int64_t to,
                               std::span<const std::int64_t> wanted, std::span<const PhraseRoad> roads,
                               RankParts into);
    // The ranked rows of the whole query from the parts of ranges that are disjoint, ascending
    // and together every row id, read in one state of the table: exactly what
    // `documents_fts_ranks` gives. Nothing when the parts disagree on the table's totals or the
    // number of phrases, or a part's rows are not above the part's before it. With `together`,
    // each part's rows are ranked through `together(parts.size(), rank)`, which must call
    // rank(index) once for every index below the count it is given, at once where it can: the
    // rows of tens of thousands of matches are ranked on the threads that read them.
    // The rows are written into `into`, whose memory a caller may keep from one call to the next.
    using Together = std::function<void(std::size_t, const std::function<void(std::size_t)>&)>;
    static std::optional<RankedRows> ranked(std::span<const RankParts> parts, const Together& together = {},
                                            std::vector<RankedRow> into = {});

    // Whether the instances of phrases are still counted straight from their position lists:
    // false once a count of the first rows the process read disagreed with the iterator's.
    static bool countsPositionListsDirectly();
    // How many entries of the size table the ranking functions have read in this process: each
    // connection keeps the sizes it read while the table is unchanged.
    static std::uint64_t rowSizesRead();
    // The full-text table's state: the blocks this statement reads, its totals and segment
    // structure, which every committed change of the table's rows rewrites, each added in turn by
    // addToTableState. Two equal states read the same rows.
    static constexpr const char* tableStateQuery =
        "SELECT block FROM documents_fts_data WHERE id IN (1, 10) ORDER BY id";
    static void addToTableState(std::string& state, std::string_view block);

    // Registers the function on the connection. Throws DatabaseError when the connection has
    // no full-text support.
    static void install(Database& db);
};

} // namespace quillet
