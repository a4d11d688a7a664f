// Keyword search's statements against the reference statements they replace: the reference
// tests every documents row for a two-character CJK term's path and evaluates the
// title-and-body query for shared bodies over the whole full-text table. The faster statements
// must give the same documents in the same order, for fixed and random terms of every query
// class, over a generated library (with duplicate bodies) and one cut from real Markdown.
#include "CorpusIndex.hpp"
#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Index/KeptChunk.hpp"
#include "LibraryCore/Index/KeptPhrases.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "Platform/Unicode.hpp"
#include "QueryClasses.hpp"
#include "ReferenceSearch.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace quillet {
namespace {

using testing::TemporaryDirectory;
using IDs = std::vector<std::int64_t>;
using bench::QueryClass;
enum class CorpusKind { generated, real };

// Debian's nodejs package ships this documentation (scripts/setup.sh installs it).
const char* realMarkdownFolder = "/usr/share/doc/nodejs/api";

// A document read from its file, as a scan reads it.
DocumentUpsert upsertOfFile(const std::filesystem::path& path) {
    DocumentUpsert upsert;
    upsert.file = *FileStat::read(path.string());
    upsert.content = DocumentReader::read(upsert.file);
    return upsert;
}

struct Library {
    TemporaryDirectory folder;
    std::string databasePath = (folder / "Index.sqlite").string();
    std::vector<bench::GeneratedDocument> corpus;

    enum class Copies { none, everyTwentieth };

    explicit Library(std::vector<bench::GeneratedDocument> documents, Copies copies = Copies::everyTwentieth)
        : corpus(std::move(documents)) {
        // Every 20th document again under another path: its body is shared, not stored twice.
        // The copies, and every 30th original, lie under folders with Chinese names, so that
        // two CJK characters are also found in paths, and in a copy's path but not its holder's.
        const std::size_t originals = corpus.size();
        for (std::size_t index = 0; index < originals; index += 30)
            corpus[index].relativePath = "中文目录/" + corpus[index].relativePath;
        for (std::size_t index = 0; copies == Copies::everyTwentieth && index < originals; index += 20)
            corpus.push_back({"副本/周报" + std::to_string(index % 3) + "/" + std::to_string(index) + ".md",
                              corpus[index].text});
        for (const auto& document : corpus)
            bench::writeFile(folder / "root" / document.relativePath, document.text);
        LibraryIndex index(databasePath);
        bench::indexCorpus(index, folder / "root", corpus);
    }
};

std::vector<std::string> latinWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            word += c;
        } else {
            if (word.size() >= 3) words.push_back(word);
            word.clear();
        }
    }
    return words;
}

std::vector<std::string> cjkRuns(const std::string& text, std::size_t length) {
    std::vector<std::string> runs;
    const std::u32string scalars = unicode::codePoints(text);
    for (std::size_t start = 0; start + length <= scalars.size(); start += length) {
        bool all = true;
        for (std::size_t i = start; i < start + length && all; ++i)
            all = CJKBigrams::isCJK(scalars[i]);
        if (!all) continue;
        std::string run;
        for (std::size_t i = start; i < start + length; ++i)
            unicode::appendCodePoint(run, scalars[i]);
        runs.push_back(run);
    }
    return runs;
}

// A random query of the class, drawn from one random document; nothing when that document
// has no material for it.
std::optional<std::string> randomQuery(QueryClass queryClass, const Library& library, std::mt19937& random) {
    const bench::GeneratedDocument& document = library.corpus[random() % library.corpus.size()];
    const std::string& text = document.text;
    const std::vector<std::string> words = latinWords(text);
    // Every other pair from the path, which the text's pairs seldom reach.
    const std::vector<std::string> pairs = cjkRuns(random() % 2 ? document.relativePath : text, 2);
    const std::vector<std::string> longer = cjkRuns(text, 3 + random() % 2);
    auto any = [&](const std::vector<std::string>& pool) { return pool[random() % pool.size()]; };
    switch (queryClass) {
    case QueryClass::latinWord:
        if (!words.empty()) return any(words);
        break;
    case QueryClass::twoLatinWords:
        if (!words.empty()) return any(words) + " " + any(words);
        break;
    case QueryClass::twoCJK:
        if (!pairs.empty()) return any(pairs);
        break;
    case QueryClass::longCJK:
        if (!longer.empty()) return any(longer);
        break;
    case QueryClass::latinAndTwoCJK:
        if (!words.empty() && !pairs.empty()) return any(words) + " " + any(pairs);
        break;
    case QueryClass::shortLatin:
        if (!words.empty()) return any(words).substr(random() % 2, 1 + random() % 2);
        break;
    }
    return std::nullopt;
}

using Ranks = std::vector<std::pair<std::int64_t, double>>;

// Every row's rank for the full-text query `expression` by `function`; with `named`, the
// query's text follows the weights, so the phrases' weights are kept for the next evaluation.
Ranks ranks(Database& db, const std::string& function, const std::string& expression, bool named,
            const char* extra = "", Database::Arguments arguments = {}) {
    arguments.insert(arguments.begin(), expression);
    return db.query("SELECT rowid, " + function + "(documents_fts, 10.0, 4.0, 1.0, 8.0" +
                        (named ? ", ?1" : "") + ") FROM documents_fts WHERE documents_fts MATCH ?1 " + extra,
                    arguments,
                    [](const Statement::Row& row) { return std::pair(row.integer(0), row.real(1)); });
}

// The ranks of every row of the query read in ranges of row ids and ranked together: the same
// rows, ranks and counts as in one call, wherever the ids are cut (at a row, just past one,
// between the rows, before the first and after the last, so that some ranges hold no row), and
// of some rows wanted alone the same ranks; each phrase found through its own query and, where it
// has one, through its cover.
void expectRanksInParts(Database& db, const std::vector<std::string>& phrases,
                        const FullTextRank::RankedRows& expected) {
    static constexpr double weights[] = {10.0, 4.0, 1.0, 8.0};
    const std::vector<FullTextRank::RankedRow>& rows = expected.rows;
    std::vector<std::vector<std::int64_t>> cutSets = {
        {}, {-5, 0}, {std::numeric_limits<std::int64_t>::max() - 1}};
    std::vector<std::int64_t> wanted;
    if (!rows.empty()) {
        const std::int64_t first = rows.front().row, last = rows.back().row,
                           middle = rows[rows.size() / 2].row;
        cutSets.push_back({middle});
        cutSets.push_back({first, first + 1, last});
        cutSets.push_back({rows[rows.size() / 3].row, rows[rows.size() / 3].row + 1, middle, last + 1});
        std::vector<std::int64_t> many;
        for (std::size_t index = 0; index < rows.size(); index += std::max<std::size_t>(1, rows.size() / 7))
            many.push_back(rows[index].row + static_cast<std::int64_t>(index % 2));
        cutSets.push_back(many);
        for (std::size_t index = 0; index < rows.size(); index += 3)
            wanted.push_back(rows[index].row);
        wanted.push_back(std::numeric_limits<std::int64_t>::max() - 1);
    }
    const std::string match = bench::reference::joined(phrases, " AND ");
    // Each phrase with a cover is found through it, or through every trigram, in the same run.
    using Road = FullTextRank::PhraseRoad;
    std::vector<Road> covers, everyTrigram;
    for (const std::string& phrase : phrases) {
        const bool covered = FullTextRank::coverQuery(phrase).has_value();
        covers.push_back(covered ? Road::cover : Road::phrase);
        everyTrigram.push_back(covered ? Road::everyTrigram : Road::phrase);
    }
    const bool anyCover = std::count(covers.begin(), covers.end(), Road::cover) > 0;
    for (const auto& [some, road] : {std::pair(false, Road::phrase),
                                     {true, Road::phrase},
                                     {false, Road::cover},
                                     {true, Road::cover},
                                     {false, Road::everyTrigram},
                                     {true, Road::everyTrigram}}) {
        const bool byCover = road != Road::phrase;
        if (byCover && !anyCover) continue;
        const std::span<const Road> roads = road == Road::cover          ? std::span<const Road>(covers)
                                            : road == Road::everyTrigram ? std::span<const Road>(everyTrigram)
                                                                         : std::span<const Road>();
        for (const std::vector<std::int64_t>& cuts : cutSets) {
            std::vector<std::int64_t> bounds = {std::numeric_limits<std::int64_t>::min()};
            bounds.insert(bounds.end(), cuts.begin(), cuts.end());
            bounds.push_back(std::numeric_limits<std::int64_t>::max());
            std::sort(bounds.begin(), bounds.end());
            bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
            std::vector<FullTextRank::RankParts> parts;
            for (std::size_t index = 0; index + 1 < bounds.size(); ++index)
                parts.push_back(FullTextRank::rankRange(
                    db, phrases, 5, weights, bounds[index], bounds[index + 1],
                    some ? std::span<const std::int64_t>(wanted) : std::span<const std::int64_t>(), roads));
            const std::optional<FullTextRank::RankedRows> merged = FullTextRank::ranked(parts);
            const std::string label = match + ", " + std::to_string(parts.size()) + " parts" +
                                      (some ? ", some rows" : "") +
                                      (road == Road::cover          ? ", by cover"
                                       : road == Road::everyTrigram ? ", by every trigram"
                                                                    : "");
            ASSERT_TRUE(merged) << label;
            if (!rows.empty()) {
                ASSERT_EQ(merged->phraseRows, expected.phraseRows) << label;
            }
            std::vector<FullTextRank::RankedRow> expectedRows;
            for (std::size_t index = 0; index < rows.size(); index += some ? 3 : 1)
                expectedRows.push_back(rows[index]);
            ASSERT_EQ(merged->rows.size(), expectedRows.size()) << label;
            for (std::size_t index = 0; index < expectedRows.size(); ++index) {
                const FullTextRank::RankedRow& row = expectedRows[index];
                ASSERT_EQ(merged->rows[index].row, row.row) << label;
                ASSERT_EQ(merged->rows[index].rank, row.rank) << label << " row " << row.row;
                ASSERT_EQ(merged->rows[index].inSubset, row.inSubset) << label << " row " << row.row;
                if (row.inSubset) {
                    ASSERT_EQ(merged->rows[index].subsetRank, row.subsetRank) << label;
                }
            }
        }
    }
    // Parts that disagree on the table's totals, or whose rows overlap, were not read in one
    // state of the table: they make no ranks.
    if (rows.size() >= 2) {
        const std::int64_t middle = rows[rows.size() / 2].row;
        std::vector<FullTextRank::RankParts> overlapping = {
            FullTextRank::rankRange(db, phrases, 5, weights, std::numeric_limits<std::int64_t>::min(),
                                    middle + 1, {}),
            FullTextRank::rankRange(db, phrases, 5, weights, middle, std::numeric_limits<std::int64_t>::max(),
                                    {})};
        EXPECT_FALSE(FullTextRank::ranked(overlapping)) << match;
        std::vector<FullTextRank::RankParts> disagreeing = {
            FullTextRank::rankRange(db, phrases, 5, weights, std::numeric_limits<std::int64_t>::min(), middle,
                                    {}),
            FullTextRank::rankRange(db, phrases, 5, weights, middle, std::numeric_limits<std::int64_t>::max(),
                                    {})};
        disagreeing.back().tableRows += 1;
        EXPECT_FALSE(FullTextRank::ranked(disagreeing)) << match;
    }
}

// Every row's rank in one call: the rows bm25() ranks for the query, in the same order, each
// with bm25()'s rank to the last bit, and with the rank of the title-and-body query exactly
// where that query finds the row.
void expectAllRanksOfBm25(Database& db, const std::vector<std::string>& phrases) {
    const std::string match = bench::reference::joined(phrases, " AND ");
    const Ranks whole = ranks(db, "bm25", match, false);
    std::map<std::int64_t, double> restricted;
    for (const auto& [row, rank] : ranks(db, "bm25", "{title body} : (" + match + ")", false))
        restricted[row] = rank;
    // Named by its MATCH text, the function reads phrases of three letters from the index's
    // segments rather than through the table's phrase queries.
    auto allRanks = [&](std::int64_t subset, bool named = false) {
        return db
            .queryOne(std::string("SELECT ") + FullTextRank::allRanksFunctionName +
                          "(documents_fts, ?2, 10.0, 4.0, 1.0, 8.0" + (named ? ", ?1" : "") +
                          ") FROM documents_fts WHERE documents_fts MATCH ?1 LIMIT 1",
                      {match, subset},
                      [](const Statement::Row& row) { return FullTextRank::rankedRows(row.blobView(0)); })
            .value_or(FullTextRank::RankedRows());
    };
    const FullTextRank::RankedRows ranked = allRanks(5);
    const std::vector<FullTextRank::RankedRow>& all = ranked.rows;
    ASSERT_EQ(all.size(), whole.size()) << match;
    expectRanksInParts(db, phrases, ranked);
    // Without a subset, a later phrase is read only where the ones before it are: the same rows,
    // ranks and counts of each phrase's rows.
    const FullTextRank::RankedRows withoutSubset = allRanks(0);
    ASSERT_EQ(withoutSubset.phraseRows, ranked.phraseRows) << match;
    ASSERT_EQ(withoutSubset.rows.size(), all.size()) << match;
    for (std::size_t index = 0; index < all.size(); ++index) {
        ASSERT_EQ(withoutSubset.rows[index].row, all[index].row) << match;
        ASSERT_EQ(withoutSubset.rows[index].rank, all[index].rank) << match << " row " << all[index].row;
    }
    const FullTextRank::RankedRows named = allRanks(5, true);
    ASSERT_EQ(named.phraseRows, ranked.phraseRows) << match;
    ASSERT_EQ(named.rows.size(), all.size()) << match;
    for (std::size_t index = 0; index < all.size(); ++index) {
        ASSERT_EQ(named.rows[index].row, all[index].row) << match;
        ASSERT_EQ(named.rows[index].rank, all[index].rank) << match << " row " << all[index].row;
        ASSERT_EQ(named.rows[index].inSubset, all[index].inSubset) << match << " row " << all[index].row;
        if (all[index].inSubset) {
            ASSERT_EQ(named.rows[index].subsetRank, all[index].subsetRank) << match;
        }
    }
    // Beside the rows, each phrase's count of the rows holding it, as its own query finds them.
    if (!all.empty()) {
        std::vector<std::int64_t> phraseRows;
        for (const std::string& phrase : phrases)
            phraseRows.push_back(db.queryOne("SELECT count(*) FROM documents_fts WHERE documents_fts MATCH ?",
                                             {phrase},
                                             [](const Statement::Row& row) { return row.integer(0); })
                                     .value_or(0));
        EXPECT_EQ(ranked.phraseRows, phraseRows) << match;
    }
    // Asked for some rows only (every third, and one that does not match), with and without the
    // subset, it gives those rows with the same ranks: every row still counts for the weights.
    for (const auto& [subset, named] :
         {std::pair<std::int64_t, bool>{0, false}, {5, false}, {0, true}, {5, true}}) {
        std::vector<std::int64_t> wanted;
        for (std::size_t index = 0; index < all.size(); index += 3)
            wanted.push_back(all[index].row);
        wanted.push_back(std::numeric_limits<std::int64_t>::max());
        Bytes blob(wanted.size() * sizeof(std::int64_t));
        std::memcpy(blob.data(), wanted.data(), blob.size());
        const std::vector<FullTextRank::RankedRow> some =
            db.queryOne(
                  std::string("SELECT ") + FullTextRank::allRanksFunctionName +
                      "(documents_fts, ?2, 10.0, 4.0, 1.0, 8.0" + (named ? ", ?1" : "") +
                      ", ?3) FROM documents_fts WHERE documents_fts MATCH ?1 LIMIT 1",
                  {match, subset, SQLValue::blob(blob)},
                  [](const Statement::Row& row) { return FullTextRank::rankedRows(row.blobView(0)).rows; })
                .value_or(std::vector<FullTextRank::RankedRow>());
        ASSERT_EQ(some.size(), wanted.size() - 1) << match;
        for (std::size_t index = 0; index < some.size(); ++index) {
            const FullTextRank::RankedRow& expected = all[index * 3];
            ASSERT_EQ(some[index].row, expected.row) << match;
            ASSERT_EQ(some[index].rank, expected.rank) << match << " row " << expected.row;
            if (subset != 0) {
                ASSERT_EQ(some[index].inSubset, expected.inSubset) << match << " row " << expected.row;
                if (expected.inSubset) {
                    ASSERT_EQ(some[index].subsetRank, expected.subsetRank) << match;
                }
            }
        }
    }
    for (std::size_t index = 0; index < all.size(); ++index) {
        ASSERT_EQ(all[index].row, whole[index].first) << match;
        ASSERT_EQ(all[index].rank, whole[index].second) << match << " row " << all[index].row;
        ASSERT_EQ(all[index].inSubset, restricted.contains(all[index].row))
            << match << " row " << all[index].row;
        if (all[index].inSubset) {
            ASSERT_EQ(all[index].subsetRank, restricted.at(all[index].row))
                << match << " row " << all[index].row;
        }
    }
}

// The rank keyword search orders by must be SQLite's bm25() to the last bit, or equal ranks
// would split and close ones swap: compared for every row of the whole-table query, of the
// title-and-body query, and of single rows looked up one at a time in descending order (each
// a seek rather than a step of the size cursor), with the phrases weighed afresh and with
// the weights kept from the evaluation before.
void expectRanksOfBm25(Database& db, const std::string& text) {
    std::vector<std::string> phrases;
    for (const std::string& term : LibraryQueries::searchTerms(text))
        if (unicode::codePoints(term).size() >= 3) phrases.push_back(bench::reference::phrase(term));
    if (phrases.empty()) return;
    const std::string match = bench::reference::joined(phrases, " AND ");
    expectAllRanksOfBm25(db, phrases);
    for (const std::string& expression : {match, "{title body} : (" + match + ")"}) {
        const Ranks expected = ranks(db, "bm25", expression, false);
        for (bool named : {false, true}) {
            ASSERT_EQ(ranks(db, FullTextRank::functionName, expression, named), expected) << expression;
            for (auto row = expected.rbegin(); row != expected.rend() && row - expected.rbegin() < 5; ++row)
                ASSERT_EQ(
                    ranks(db, FullTextRank::functionName, expression, named, "AND rowid = ?2", {row->first}),
                    Ranks{*row})
                    << expression << " row " << row->first << (named ? ", named" : "");
        }
    }
}

// The same documents in the same order, except that documents of equal rank may come in any
// order: those of each rank must be the same set, but for the last rank, which the limit may
// cut anywhere. `rank` holds every matching document's rank.
void expectSameRanking(const IDs& found, const IDs& expected, const std::map<std::int64_t, double>& rank,
                       const std::string& label) {
    if (found == expected) return;
    ASSERT_EQ(found.size(), expected.size()) << label;
    std::map<double, std::set<std::int64_t>> foundByRank, expectedByRank;
    for (std::size_t index = 0; index < found.size(); ++index) {
        ASSERT_TRUE(rank.contains(found[index]) && rank.contains(expected[index])) << label;
        ASSERT_EQ(rank.at(found[index]), rank.at(expected[index])) << label << ", row " << index;
        foundByRank[rank.at(found[index])].insert(found[index]);
        expectedByRank[rank.at(expected[index])].insert(expected[index]);
    }
    foundByRank.erase(std::prev(foundByRank.end()));
    expectedByRank.erase(std::prev(expectedByRank.end()));
    EXPECT_EQ(foundByRank, expectedByRank) << label;
}

// Documents that share no body: the rank of each is that of its own full-text row.
std::map<std::int64_t, double> ownRanks(Database& db, const std::string& text) {
    std::map<std::int64_t, double> rank;
    const std::string match = bench::reference::longTermMatch(LibraryQueries::searchTerms(text));
    if (match.empty()) return rank;
    for (const auto& [id, value] : ranks(db, "bm25", match, false))
        rank[id] = value;
    return rank;
}

void expectSameHits(const Library& library, CorpusKind kind) {
    LibraryQueries queries(library.databasePath);
    // Shared bodies ranked one at a time, and by a pass over the whole table.
    LibraryQueries oneByOne(library.databasePath);
    oneByOne.setFoundRowsPerSharer(0);
    LibraryQueries wholeTable(library.databasePath);
    wholeTable.setFoundRowsPerSharer(1'000'000'000);
    // Every row ranked in ranges of ids on several connections at once, however small the table.
    LibraryQueries inParts(library.databasePath);
    const std::size_t partCounts[] = {2, 3, 5, 8};
    std::size_t searchesInParts = 0;
    Database reference(library.databasePath, Database::Access::readOnly);
    Database ranked(library.databasePath, Database::Access::readOnly);
    FullTextRank::install(ranked);
    std::mt19937 random(20240611);
    std::size_t nonEmpty = 0;
    for (const bench::QueryClassQueries& queryClass : bench::queryClasses()) {
        std::vector<std::string> texts =
            kind == CorpusKind::generated ? queryClass.generated : queryClass.real;
        const std::size_t wanted = texts.size() + 30;
        for (int attempt = 0; texts.size() < wanted && attempt < 3000; ++attempt)
            if (auto text = randomQuery(queryClass.queryClass, library, random)) texts.push_back(*text);
        ASSERT_EQ(texts.size(), wanted) << queryClass.name;
        for (const std::string& text : texts) {
            expectRanksOfBm25(ranked, text);
            for (std::int64_t limit : {200, 20}) {
                IDs found;
                const auto hits =
                    queries.search(text, std::nullopt, limit, LibraryQueries::Snippets::included);
                for (const SearchHit& hit : hits)
                    found.push_back(hit.document.id);
                const IDs expected = bench::referenceSearch(reference, text, limit);
                const std::string label =
                    std::string(queryClass.name) + ": " + text + ", limit " + std::to_string(limit);
                if (queries.hasSharedBodies())
                    EXPECT_EQ(found, expected) << label;
                else
                    expectSameRanking(found, expected, ownRanks(reference, text), label);
                inParts.setRankingParts(partCounts[searchesInParts++ % std::size(partCounts)], 0, 0);
                IDs foundInParts;
                for (const SearchHit& hit :
                     inParts.search(text, std::nullopt, limit, LibraryQueries::Snippets::omitted))
                    foundInParts.push_back(hit.document.id);
                EXPECT_EQ(foundInParts, found) << label << ", ranked in parts";
                // Counted without ranking, the same documents.
                EXPECT_EQ(queries.searchCount(text, std::nullopt, limit), std::ssize(expected)) << label;
                for (LibraryQueries* other : {&oneByOne, &wholeTable}) {
                    IDs otherFound;
                    for (const SearchHit& hit :
                         other->search(text, std::nullopt, limit, LibraryQueries::Snippets::omitted))
                        otherFound.push_back(hit.document.id);
                    if (queries.hasSharedBodies()) {
                        EXPECT_EQ(otherFound, expected)
                            << label << (other == &oneByOne ? ", one by one" : ", whole table");
                    }
                }
                nonEmpty += found.empty() ? 0 : 1;
                // The anchor is the longest term; the first of equally long ones.
                const auto terms = LibraryQueries::searchTerms(text);
                std::string anchor = terms.empty() ? "" : terms.front();
                for (const std::string& term : terms)
                    if (unicode::graphemeCount(term) > unicode::graphemeCount(anchor)) anchor = term;
                for (const SearchHit& hit : hits)
                    ASSERT_EQ(hit.snippet, bench::referenceSnippet(reference, hit.document.id, anchor))
                        << text << " in " << hit.document.path;
            }
        }
    }
    EXPECT_GT(nonEmpty, 300u) << "the comparison must rest on queries that find something";
    EXPECT_GT(inParts.searchesRankedInParts(), 100u);
    EXPECT_EQ(inParts.partsRankedAgain(), 0u) << "nothing changed the index";
}

// The weights kept for a named query are computed again once another connection changed the
// table: a row added with the phrase makes it rarer no more, and every rank moves.
TEST(QueriesSearchEquivalence, NamedRanksFollowChangesByAnotherConnection) {
    Library library(bench::generateCorpus({.documents = 200}));
    Database ranked(library.databasePath, Database::Access::readOnly);
    FullTextRank::install(ranked);
    const std::string expression = "\"the\"";
    const Ranks before = ranks(ranked, FullTextRank::functionName, expression, true);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before, ranks(ranked, "bm25", expression, false));

    Database writer(library.databasePath, Database::Access::readWrite);
    for (int row = 0; row < 50; ++row)
        writer.run(
            "INSERT INTO documents_fts (rowid, title, path, body, tags) VALUES (?, 'the', '', 'the the', '')",
            {std::int64_t{1'000'000 + row}});
    const Ranks after = ranks(ranked, FullTextRank::functionName, expression, true);
    EXPECT_EQ(after, ranks(ranked, "bm25", expression, false));
    EXPECT_EQ(after.size(), before.size() + 50);
    EXPECT_NE(after.front().second, before.front().second) << "the phrase's weight must have changed";
}

// Ranked in parts on several connections, a search whose parts were read in different states of
// the index (a change committed between their starts) is ranked again in one: its hits are
// always those of one state. The changing row keeps its size, so the table's totals alone
// would not tell the states apart.
TEST(QueriesSearchEquivalence, RanksInPartsComeFromOneStateOfTheIndex) {
    Library library(bench::generateCorpus({.documents = 600}), Library::Copies::none);
    Database writer(library.databasePath, Database::Access::readWrite);
    const std::int64_t changing = 1 + writer
                                          .queryOne("SELECT max(id) FROM documents_fts_docsize", {},
                                                    [](const Statement::Row& row) { return row.integer(0); })
                                          .value_or(0);
    const std::string bodies[] = {"the and the and the", "zzz yyy zzz yyy zzz"};
    writer.run("INSERT INTO documents_fts (rowid, title, path, body, tags) VALUES (?, '', '', ?, '')",
               {changing, bodies[0]});
    LibraryQueries queries(library.databasePath);
    auto hits = [&] {
        IDs found;
        for (const SearchHit& hit :
             queries.search("the and", std::nullopt, 200, LibraryQueries::Snippets::omitted))
            found.push_back(hit.document.id);
        return found;
    };
    std::vector<IDs> ofState;
    for (const std::string& body : bodies) {
        writer.run("UPDATE documents_fts SET body = ? WHERE rowid = ?", {body, changing});
        queries.setRankingParts(1, 0, 0);
        ofState.push_back(hits());
        queries.setRankingParts(4, 0, 0);
        ASSERT_EQ(hits(), ofState.back()) << "ranked in parts while nothing changes";
    }
    ASSERT_FALSE(ofState[0].empty());

    std::atomic<bool> stop = false;
    std::thread changes([&] {
        for (std::size_t turn = 0; !stop; ++turn)
            writer.run("UPDATE documents_fts SET body = ? WHERE rowid = ?", {bodies[turn % 2], changing});
    });
    const std::uint64_t before = queries.partsRankedAgain();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t searches = 0;
    while ((queries.partsRankedAgain() - before < 3 || searches < 50) &&
           std::chrono::steady_clock::now() < deadline) {
        const IDs found = hits();
        ++searches;
        EXPECT_TRUE(found == ofState[0] || found == ofState[1]) << "search " << searches;
    }
    stop = true;
    changes.join();
    EXPECT_GE(queries.partsRankedAgain() - before, 1u) << searches << " searches met no change between parts";
}

// Whether a query is ranked in parts rests on its phrases' rows among the first ids, each
// phrase counted apart and the counts summed, a phrase with a cover by the rows holding its
// cover's trigrams, weighted: a query whose phrases reach the threshold only together is ranked
// in parts, one a row short is not. The count's processor time is out of the question here, so
// that a slow machine decides alike.
TEST(QueriesSearchEquivalence, PhrasesCountedApartDecideTogetherWhetherToRankInParts) {
    Library library(bench::generateCorpus({.documents = 2000}), Library::Copies::none);
    Database db(library.databasePath, Database::Access::readOnly);
    const std::int64_t probedBelow = 1 + db.queryOne(
                                               "SELECT max(id) FROM documents_fts_docsize", {},
                                               [](const Statement::Row& row) {
                                                   return row.integer(0);
                                               }).value_or(0) /
                                             LibraryQueries::splitRankingProbedShare;
    auto count = [&](const std::string& match) {
        return db
            .queryOne("SELECT count(*) FROM documents_fts WHERE documents_fts MATCH ? AND rowid < ?",
                      {match, probedBelow}, [](const Statement::Row& row) { return row.integer(0); })
            .value_or(0);
    };
    // "the" is counted by its own rows, "migration" by those holding its cover's trigrams, which
    // here are more than its own.
    const std::string text = "the migration";
    const std::optional<std::string> cover = FullTextRank::coverQuery("\"migration\"");
    ASSERT_TRUE(cover);
    const std::int64_t theRows = count("\"the\""), coverRows = count(*cover);
    ASSERT_GT(theRows, 0);
    ASSERT_GT(coverRows, count("\"migration\""));
    const std::int64_t together = (theRows + coverRows * LibraryQueries::splitRankingCoverRowWeight) *
                                  LibraryQueries::splitRankingProbedShare;
    LibraryQueries queries(library.databasePath);
    auto hits = [&] {
        IDs found;
        for (const SearchHit& hit :
             queries.search(text, std::nullopt, 200, LibraryQueries::Snippets::omitted))
            found.push_back(hit.document.id);
        return found;
    };
    queries.setRankingParts(1, 0, 0);
    const IDs whole = hits();
    ASSERT_FALSE(whole.empty());
    for (const std::int64_t threshold : {together, together + 1}) {
        queries.setRankingParts(4, 0, threshold, std::chrono::hours(1));
        const std::uint64_t before = queries.searchesRankedInParts();
        EXPECT_EQ(hits(), whole) << "threshold " << threshold;
        EXPECT_EQ(queries.searchesRankedInParts() - before, threshold == together ? 1u : 0u)
            << "threshold " << threshold << ", the phrases' rows " << together;
    }
}

// Whole column weights are summed a column at a time, others an instance at a time: both give
// bm25()'s ranks to the last bit, for one phrase and for phrases joined by AND.
TEST(QueriesSearchEquivalence, AllRanksMatchBm25ForWholeAndFractionalWeights) {
    Library library(bench::generateCorpus({.documents = 300}), Library::Copies::none);
    Database db(library.databasePath, Database::Access::readOnly);
    FullTextRank::install(db);
    for (const std::string weights : {"10.0, 4.0, 1.0, 8.0", "2.5, 0.3, 0.1, 3.3", "3.0, 0.5, -1.0, 8.0"}) {
        for (const std::string match : {"\"the\"", "\"the\" AND \"and\"", "\"plan\" AND \"the\""}) {
            const Ranks expected = db.query(
                "SELECT rowid, bm25(documents_fts, " + weights +
                    ") FROM documents_fts WHERE documents_fts MATCH ? ORDER BY rowid",
                {match}, [](const Statement::Row& row) { return std::pair(row.integer(0), row.real(1)); });
            ASSERT_GT(expected.size(), 20u) << match;
            const auto all = db.queryOne(std::string("SELECT ") + FullTextRank::allRanksFunctionName +
                                             "(documents_fts, 0, " + weights +
                                             ") FROM documents_fts WHERE documents_fts MATCH ? LIMIT 1",
                                         {match},
                                         [](const Statement::Row& row) {
                                             return FullTextRank::rankedRows(row.blobView(0)).rows;
                                         })
                                 .value_or(std::vector<FullTextRank::RankedRow>());
            Ranks found;
            for (const FullTextRank::RankedRow& row : all)
                found.emplace_back(row.row, row.rank);
            EXPECT_EQ(found, expected) << match << " weighed " << weights;
        }
    }
}

// A phrase's instances are counted straight from its position list, where each is a varint of
// its distance from the one before and a varint of 1 starts a column: at distances of one, two
// and three bytes (among them two-byte ones ending in the byte 1), in the title, the path and
// the body, the ranks stay bm25()'s, and the check of the first rows found no disagreement.
TEST(QueriesSearchEquivalence, InstancesCountedFromPositionListsAtEveryDistanceAndColumn) {
    std::vector<bench::GeneratedDocument> documents;
    // Two instances `gap` characters apart are that many tokens plus three apart, stored as the
    // distance plus two; "zzzz" holds two a token apart, stored as 3, which read as a column's
    // number after a misread byte 1 would name a column of the table.
    int number = 0;
    for (const int stored : {5, 6, 127, 128, 129, 130, 255, 257, 385, 16383, 16384, 16385, 16513}) {
        const std::string gap(static_cast<std::size_t>(stored - 5), 'a');
        std::string body = "zzz" + gap + "zzzz";
        for (const bool inTitle : {false, true})
            for (const bool inPath : {false, true})
                documents.push_back({(inPath ? "zzz/" : "notes/") + std::to_string(number++) + ".md",
                                     (inTitle ? "# zzz and zzz\n\n" : "# note\n\n") + body + "\n"});
    }
    documents.push_back({"other.md", "# other\n\nnothing here\n"});
    Library library(std::move(documents), Library::Copies::none);
    Database db(library.databasePath, Database::Access::readOnly);
    FullTextRank::install(db);
    expectAllRanksOfBm25(db, {"\"zzz\""});
    expectAllRanksOfBm25(db, {"\"zzz\"", "\"note\""});
    EXPECT_TRUE(FullTextRank::countsPositionListsDirectly());
}

// A phrase of four characters or more found through its cover, the trigrams that pin each of
// its characters, has the rows and counts of its own query: where its instances overlap, where
// the cover's trigrams repeat, stand apart or in another order, or meet across two columns,
// beside other scripts and in other cases, and where it holds a quote, a space or a slash.
TEST(QueriesSearchEquivalence, PhrasesFoundThroughTheirCoverAsThroughTheirOwnQuery) {
    std::vector<bench::GeneratedDocument> documents = {
        {"notes/release.md", "# Release notes\n\nrelease RELEASE Release released prerelease\n"},
        {"notes/apart.md", "# rel\n\nrel eas ase relapse easel phase rel ease relea\n"},
        {"notes/rele.md", "# rele\n\nase and releas\n"},
        {"notes/rel.md", "xxxease, under a title from the name\n"},
        {"notes/runs.md", "# runs\n\naaaaaaaa aaaaa aaaa\n"},
        {"notes/repeats.md", "# abc\n\nabcabc abcabcabc abcabcabcabc abcab cabc\n"},
        {"release/notes.md", "# 发布\n\n发布release发布 中文RELEASE\n"},
        {"notes/quoted.md", "# quoted\n\nthey say \"hi\" then say \"hi there\"\n"},
        {"notes/other.md", "# other\n\nnothing here\n"},
    };
    using bench::reference::phrase;
    // Only a single phrase of four printable ASCII characters or more has a cover, whose
    // trigrams are quoted as the phrase's text is.
    for (const auto& [query, cover] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {phrase("release"), "\"rel\" AND \"eas\" AND \"ase\""},
             {phrase("index"), "\"ind\" AND \"dex\""},
             {phrase("say \"hi\""), "\"say\" AND \" \"\"h\" AND \"hi\"\"\""},
             {phrase("plan"), "\"pla\" AND \"lan\""},
             {phrase("the"), std::nullopt},
             {phrase("数据库系统"), std::nullopt},
             {phrase("café au lait"), std::nullopt},
             {phrase("release") + " AND " + phrase("notes"), std::nullopt},
             {"release", std::nullopt}})
        EXPECT_EQ(FullTextRank::coverQuery(query), cover) << query;

    Library library(std::move(documents), Library::Copies::none);
    Database db(library.databasePath, Database::Access::readOnly);
    FullTextRank::install(db);
    for (const std::vector<std::string>& phrases :
         std::vector<std::vector<std::string>>{{phrase("release")},
                                               {phrase("aaaaa")},
                                               {phrase("abcabcabc")},
                                               {phrase("abcab")},
                                               {phrase("rele")},
                                               {phrase("abca")},
                                               {phrase("aaaa")},
                                               {phrase("release/notes")},
                                               {phrase("say \"hi\"")},
                                               {phrase("rel eas")},
                                               {phrase("release"), phrase("notes")},
                                               {phrase("abcabcabc"), phrase("aaaaa")}}) {
        ASSERT_TRUE(FullTextRank::coverQuery(phrases.front())) << phrases.front();
        expectAllRanksOfBm25(db, phrases);
        // Counted through the cover, among the first rows and among all: the phrase's rows as its
        // own query counts them, and the cover's as the cover's query does.
        auto count = [&](const std::string& match, std::int64_t below) {
            return db
                .queryOne("SELECT count(*) FROM documents_fts WHERE documents_fts MATCH ?1 AND rowid < ?2",
                          {match, below}, [](const Statement::Row& row) { return row.integer(0); })
                .value_or(-1);
        };
        for (const std::int64_t below : {std::int64_t{4}, std::numeric_limits<std::int64_t>::max()}) {
            const std::optional<FullTextRank::CoverCount> counted =
                FullTextRank::countThroughCover(db, phrases.front(), below);
            ASSERT_TRUE(counted) << phrases.front();
            EXPECT_EQ(counted->phraseRows, count(phrases.front(), below)) << phrases.front();
            EXPECT_EQ(counted->coverRows, count(*FullTextRank::coverQuery(phrases.front()), below))
                << phrases.front();
        }
    }
    EXPECT_FALSE(FullTextRank::countThroughCover(db, phrase("the"), 100));
}

// The rows' sizes a query read are kept by the connection for later queries: they must be read
// again once another connection changed the rows, and must not stand for rows its own open
// write transaction changed. A commit that leaves the full-text table as it was (a document
// opened, a phrase kept) keeps them.
TEST(QueriesSearchEquivalence, RanksFollowRowSizesChangedSinceTheyWereRead) {
    Library library(bench::generateCorpus({.documents = 900}), Library::Copies::none);
    const std::string expression = "\"the\"";
    Database ranked(library.databasePath, Database::Access::readOnly);
    FullTextRank::install(ranked);
    const Ranks before = ranks(ranked, FullTextRank::functionName, expression, true);
    ASSERT_GT(before.size(), 600u);
    ASSERT_EQ(before, ranks(ranked, "bm25", expression, false));
    expectAllRanksOfBm25(ranked, {expression});

    Database writer(library.databasePath, Database::Access::readWrite);
    FullTextRank::install(writer);
    writer.execute("CREATE TABLE elsewhere (value INTEGER)");
    writer.run("INSERT INTO elsewhere (value) VALUES (?)", {std::int64_t{1}});
    const std::uint64_t sizesRead = FullTextRank::rowSizesRead();
    EXPECT_EQ(ranks(ranked, FullTextRank::functionName, expression, true), before);
    EXPECT_EQ(FullTextRank::rowSizesRead(), sizesRead) << "a commit elsewhere left every size as it was";

    // Rows grown by another connection: their sizes, and with them their ranks, change.
    const std::string grow = "UPDATE documents_fts SET body = body || ' ' || ? WHERE rowid IN (?, ?, ?)";
    const Database::Arguments grown{std::string(300, 'w') + " alpha beta gamma delta epsilon zeta eta theta",
                                    before[0].first, before[1].first, before[2].first};
    writer.run(grow, grown);
    const Ranks after = ranks(ranked, FullTextRank::functionName, expression, true);
    EXPECT_EQ(after, ranks(ranked, "bm25", expression, false));
    EXPECT_NE(after[0].second, before[0].second) << "a grown row must rank otherwise";
    expectAllRanksOfBm25(ranked, {expression});

    // The writer's own sizes, read before its transaction, are not those of the rows it changes,
    // and the instances it adds there count.
    ASSERT_EQ(ranks(writer, FullTextRank::functionName, expression, true),
              ranks(writer, "bm25", expression, false));
    expectAllRanksOfBm25(writer, {expression});
    writer.execute("BEGIN");
    writer.run(grow, {std::string("iota kappa the lambda mu the nu xi omicron the pi rho sigma tau"),
                      before[3].first, before[4].first, before[5].first});
    EXPECT_EQ(ranks(writer, FullTextRank::functionName, expression, true),
              ranks(writer, "bm25", expression, false));
    expectAllRanksOfBm25(writer, {expression});
    writer.execute("ROLLBACK");
    EXPECT_EQ(ranks(writer, FullTextRank::functionName, expression, true),
              ranks(writer, "bm25", expression, false));
}

// Every document the long terms find, with its rank: its own row's, or, sharing a body, the
// better of that and its holder's title and body.
std::map<std::int64_t, double> documentRanks(Database& db, const std::string& text) {
    const std::string match = bench::reference::longTermMatch(LibraryQueries::searchTerms(text));
    std::map<std::int64_t, double> rank;
    for (const auto& [id, value] : db.query(
             "WITH hit AS (\n"
             "    SELECT rowid AS id, bm25(documents_fts, 10.0, 4.0, 1.0, 8.0) AS rank FROM documents_fts\n"
             "    WHERE documents_fts MATCH ?1\n"
             "    UNION ALL\n"
             "    SELECT c.id, bm25(documents_fts, 10.0, 4.0, 1.0, 8.0) FROM documents_fts\n"
             "    JOIN documents c ON c.body_id = documents_fts.rowid AND c.id != c.body_id\n"
             "    WHERE documents_fts MATCH ?2\n"
             ")\n"
             "SELECT id, min(rank) FROM hit GROUP BY id",
             {match, "{title body} : (" + match + ")"},
             [](const Statement::Row& row) { return std::pair(row.integer(0), row.real(1)); }))
        rank[id] = value;
    return rank;
}

// Within a filter, the hits are the best ranked of the documents passing it. The filter is tried
// on a first slice of ranked documents as large as the limit, then on a second as large as what
// the first missed and a quarter more; after that, the documents passing it are met in rank
// order. A filter that few documents pass goes through all three, for a limit beyond what passes
// through every ranked document; one that most pass, through the second slice.
TEST(QueriesSearchEquivalence, AFilterKeepsTheRankOrderWhateverShareOfDocumentsPasses) {
    Library library(bench::generateCorpus({.documents = 3000, .duplicateShare = 0.05}));
    {
        Database writer(library.databasePath, Database::Access::readWrite);
        writer.execute(
            "UPDATE documents SET starred = 1 WHERE id % 37 = 0 OR (id % 11 = 0 AND body_id != id);"
            "UPDATE documents SET seen_hash = NULL WHERE id % 6 != 0");
    }
    LibraryQueries queries(library.databasePath);
    ASSERT_TRUE(queries.hasSharedBodies());
    Database reference(library.databasePath, Database::Access::readOnly);
    auto passingOf = [&](const char* sql) {
        const auto ids = reference.query(sql, {}, [](const Statement::Row& row) { return row.integer(0); });
        return std::set<std::int64_t>(ids.begin(), ids.end());
    };
    const struct {
        const char* name;
        DocumentFilter filter;
        std::set<std::int64_t> passing;
    } filters[] = {
        {"starred", DocumentFilter::starred(),
         passingOf("SELECT id FROM documents WHERE starred = 1 AND tier != 2")},
        {"unread", DocumentFilter::unread(),
         passingOf("SELECT id FROM documents WHERE seen_hash IS NULL AND tier = 0")},
    };
    ASSERT_GT(filters[0].passing.size(), 60u);
    ASSERT_LT(filters[0].passing.size(), 400u);
    ASSERT_GT(filters[1].passing.size(), 2000u);
    std::size_t sharersFound = 0;
    for (const std::string text :
         {"the", "index", "search index", "plan release", "中文笔记", "index 索引"}) {
        const std::map<std::int64_t, double> rank = documentRanks(reference, text);
        const IDs ranked = bench::referenceSearch(reference, text, 1'000'000);
        for (const auto& [name, filter, passing] : filters) {
            IDs all;
            for (std::int64_t id : ranked)
                if (passing.contains(id)) all.push_back(id);
            for (std::int64_t limit : {1000, 200, 20, 3}) {
                IDs found;
                for (const SearchHit& hit :
                     queries.search(text, filter, limit, LibraryQueries::Snippets::omitted)) {
                    found.push_back(hit.document.id);
                    sharersFound += hit.document.id % 37 != 0 && std::string_view(name) == "starred" ? 1 : 0;
                }
                const IDs expected(all.begin(),
                                   all.begin() + std::min<std::ptrdiff_t>(limit, std::ssize(all)));
                expectSameRanking(found, expected, rank,
                                  text + ", " + name + ", limit " + std::to_string(limit));
            }
        }
    }
    EXPECT_GT(sharersFound, 0u) << "some hits must be documents found through a shared body";
}

// Terms of one or two letters or digits, and pairs of CJK characters, are met through their
// tables: the same documents in the same order as the statement testing every row, with and
// without a filter few documents pass, where a tag alone holds the term, many titles hold it and
// many documents share a modification time, at limits that take both ways of ordering the
// documents found (by their own rows, and by a walk down the times).
TEST(QueriesSearchEquivalence, ShortTermsKeepTheStatementsOrder) {
    Library library(bench::generateCorpus({.documents = 2000, .duplicateShare = 0.05}));
    {
        Database writer(library.databasePath, Database::Access::readWrite);
        writer.execute("UPDATE documents SET starred = 1 WHERE id % 7 = 0 OR (id % 11 = 0 AND body_id != id);"
                       "UPDATE documents SET mtime = 1000 + id % 5 WHERE id % 3 = 0;"
                       "INSERT INTO tags (id, name, created_at) VALUES (900, '标签Q8', 0);"
                       "INSERT INTO document_tags (document_id, tag_id, source, created_at) "
                       "SELECT id, 900, 0, 0 FROM documents WHERE id % 13 = 0;");
    }
    LibraryQueries queries(library.databasePath);
    ASSERT_TRUE(queries.hasSharedBodies());
    Database reference(library.databasePath, Database::Access::readOnly);
    const auto ids = reference.query("SELECT id FROM documents WHERE starred = 1 AND tier != 2", {},
                                     [](const Statement::Row& row) { return row.integer(0); });
    const std::set<std::int64_t> starred(ids.begin(), ids.end());
    std::size_t found = 0;
    for (const std::string text :
         {"x", "Q", "e", "q8", "8", "io", "in", "ZZ", "中文", "笔记", "io 中文", "a x", "e 中文 q8"}) {
        const IDs all = bench::referenceSearch(reference, text, 1'000'000);
        IDs within;
        for (std::int64_t id : all)
            if (starred.contains(id)) within.push_back(id);
        for (std::int64_t limit : {1000, 200, 20, 3}) {
            const std::string label = text + ", limit " + std::to_string(limit);
            auto first = [&](const IDs& from) {
                return IDs(from.begin(), from.begin() + std::min<std::ptrdiff_t>(limit, std::ssize(from)));
            };
            IDs hits;
            for (const SearchHit& hit :
                 queries.search(text, std::nullopt, limit, LibraryQueries::Snippets::omitted))
                hits.push_back(hit.document.id);
            EXPECT_EQ(hits, first(all)) << label;
            IDs starredHits;
            for (const SearchHit& hit :
                 queries.search(text, DocumentFilter::starred(), limit, LibraryQueries::Snippets::omitted))
                starredHits.push_back(hit.document.id);
            EXPECT_EQ(starredHits, first(within)) << label << ", starred";
            EXPECT_EQ(queries.searchCount(text, std::nullopt, limit), std::ssize(first(all))) << label;
            EXPECT_EQ(queries.searchCount(text, DocumentFilter::starred(), limit), std::ssize(first(within)))
                << label << ", starred";
            found += hits.size();
        }
    }
    EXPECT_GT(found, 3000u) << "the comparison must rest on queries that find something";
}

// A reader at rest holds the order in which short terms' hits are met, the documents of the
// pairs of CJK characters it searched and the records it read; another connection's change of
// the modification times turns the order around and changes the records, its removal of
// documents takes them from the pairs, and every search after follows all of it.
TEST(QueriesSearchEquivalence, ShortTermsFollowTimesChangedByAnotherConnection) {
    Library library(bench::generateCorpus({.documents = 1500, .duplicateShare = 0.05}));
    LibraryQueries queries(library.databasePath);
    Database reference(library.databasePath, Database::Access::readOnly);
    const std::vector<std::string> texts = {"中文", "笔记", "x", "io", "io 中文", "plan 中文"};
    auto expectStatementsOrder = [&](const std::string& when) {
        std::size_t found = 0;
        // A reader opened now: the lasting one's hits, records and all, must be its hits.
        LibraryQueries fresh(library.databasePath);
        for (const std::string& text : texts)
            for (std::int64_t limit : {200, 20}) {
                const auto searched =
                    queries.search(text, std::nullopt, limit, LibraryQueries::Snippets::omitted);
                IDs hits;
                for (const SearchHit& hit : searched)
                    hits.push_back(hit.document.id);
                const IDs expected = bench::referenceSearch(reference, text, limit);
                EXPECT_EQ(hits, expected) << text << ", limit " << limit << ", " << when;
                EXPECT_EQ(searched,
                          fresh.search(text, std::nullopt, limit, LibraryQueries::Snippets::omitted))
                    << text << ", limit " << limit << ", " << when << ", against a reader opened now";
                found += expected.size();
            }
        EXPECT_GT(found, 100u) << when;
    };
    expectStatementsOrder("before any change");
    expectStatementsOrder("at rest");
    {
        // The oldest become the newest; a third of them share one time.
        Database writer(library.databasePath, Database::Access::readWrite);
        writer.execute("UPDATE documents SET mtime = CASE WHEN id % 3 = 0 THEN 5 ELSE -mtime END");
    }
    expectStatementsOrder("after the change");
    expectStatementsOrder("at rest after the change");
    {
        // Most documents gone: the ids left lie far apart.
        LibraryIndex index(library.databasePath);
        const auto paths = index.db().query("SELECT path FROM documents WHERE id % 40 NOT IN (0, 1)", {},
                                            [](const Statement::Row& row) { return row.text(0); });
        index.apply({}, paths);
    }
    expectStatementsOrder("after most documents went");
    expectStatementsOrder("at rest after most documents went");
    {
        // New documents holding the pairs and the short terms.
        LibraryIndex index(library.databasePath);
        std::vector<DocumentUpsert> added;
        for (int number = 0; number < 30; ++number) {
            const auto path = library.folder / "root" / "新来的" / (std::to_string(number) + ".md");
            bench::writeFile(path, "# 新的 " + std::to_string(number) + "\n\nplan 中文 笔记 io x\n");
            added.push_back(upsertOfFile(path));
        }
        index.apply(added, {});
    }
    expectStatementsOrder("after documents came");
}

TEST(QueriesSearchEquivalence, GeneratedLibraryWithSharedBodies) {
    Library library(bench::generateCorpus({.documents = 3000, .duplicateShare = 0.05}));
    expectSameHits(library, CorpusKind::generated);
}

// Without a shared body anywhere, search ranks the rows it finds directly; the hits, their
// order (equal ranks as sets), their snippets and their count stay those of the reference.
TEST(QueriesSearchEquivalence, GeneratedLibraryWithoutSharedBodies) {
    Library library(bench::generateCorpus({.documents = 3000}), Library::Copies::none);
    ASSERT_FALSE(LibraryQueries(library.databasePath).hasSharedBodies());
    expectSameHits(library, CorpusKind::generated);
}

// 3,000 documents cut from the real Markdown, every seventh with a Chinese note.
std::vector<bench::GeneratedDocument> realCorpus() {
    auto corpus = bench::realMarkdownCorpus(realMarkdownFolder, 3000);
    for (std::size_t index = 0; index < corpus.size(); index += 7)
        corpus[index].text += bench::chineseNoteFor(index);
    return corpus;
}

// The same, each text once: texts cut from the same pages may coincide.
std::vector<bench::GeneratedDocument> realCorpusOfDistinctTexts() {
    auto corpus = realCorpus();
    std::set<std::string> texts;
    std::erase_if(corpus, [&](const bench::GeneratedDocument& document) {
        return !texts.insert(document.text).second;
    });
    return corpus;
}

TEST(QueriesSearchEquivalence, RealMarkdownWithoutSharedBodies) {
    auto corpus = realCorpusOfDistinctTexts();
    ASSERT_FALSE(corpus.empty()) << "no Markdown under " << realMarkdownFolder;
    Library library(std::move(corpus), Library::Copies::none);
    ASSERT_FALSE(LibraryQueries(library.databasePath).hasSharedBodies());
    expectSameHits(library, CorpusKind::real);
}

TEST(QueriesSearchEquivalence, LibraryCutFromRealMarkdown) {
    auto corpus = realCorpus();
    ASSERT_FALSE(corpus.empty()) << "no Markdown under " << realMarkdownFolder;
    Library library(std::move(corpus));
    expectSameHits(library, CorpusKind::real);
}

// MARK: - Kept phrases

// The order a search of one phrase must give where no body is shared: the documents passing
// (`passing`) whose own rows hold the phrase, by ascending bm25() rank, equal ranks by id.
IDs rankedOrder(Database& reference, const std::string& match, const std::set<std::int64_t>& passing,
                std::int64_t limit) {
    Ranks all = ranks(reference, "bm25", match, false);
    std::erase_if(all, [&](const auto& row) { return !passing.contains(row.first); });
    std::sort(all.begin(), all.end(), [](const auto& left, const auto& right) {
        return left.second < right.second || (left.second == right.second && left.first < right.first);
    });
    IDs ordered;
    for (std::size_t index = 0; index < all.size() && std::ssize(ordered) < limit; ++index)
        ordered.push_back(all[index].first);
    return ordered;
}

// A kept phrase's rows as stored, and as the ranking function finds them afresh: the same rows
// with the same weighted counts and sizes, and the count of rows the phrase's weight is made of.
void expectKeptRowsOfTheTable(Database& db, const std::string& match, const std::string& label) {
    using Row = std::tuple<std::int64_t, double, double, std::int64_t>;
    const auto kept = db.query("SELECT r.document, r.frequency, r.title_body_frequency, r.size FROM "
                               "kept_phrase_rows r JOIN kept_phrases p "
                               "ON p.id = r.phrase_id WHERE p.phrase = ? ORDER BY r.document",
                               {match}, [](const Statement::Row& row) {
                                   return Row{row.integer(0), row.real(1), row.real(2), row.integer(3)};
                               });
    const auto counted =
        db.queryOne("SELECT rows, title_body_rows FROM kept_phrases WHERE phrase = ?", {match},
                    [](const Statement::Row& row) { return std::pair(row.integer(0), row.integer(1)); });
    std::vector<Row> fresh;
    std::int64_t inTitleOrBody = 0;
    if (const auto found = db.queryOne(
            std::string("SELECT ") + FullTextRank::phraseRowsFunctionName +
                "(documents_fts, 1, 10.0, 4.0, 1.0, 8.0) FROM documents_fts WHERE documents_fts MATCH ? "
                "LIMIT 1",
            {match}, [](const Statement::Row& row) { return FullTextRank::phraseRows(row.blobView(0)); }))
        for (const FullTextRank::PhraseRow& row : found->rows) {
            fresh.emplace_back(row.row, row.frequency, row.subsetFrequency, row.size);
            inTitleOrBody += row.subsetFrequency > 0 ? 1 : 0;
        }
    EXPECT_EQ(kept, fresh) << label;
    EXPECT_EQ(counted, std::pair(std::ssize(fresh), inTitleOrBody)) << label;
    // Which documents the phrase has rows for: exactly those.
    std::map<std::int64_t, std::int64_t> bits;
    for (const Row& row : fresh)
        bits[std::get<0>(row) / 64] |= static_cast<std::int64_t>(std::uint64_t{1} << (std::get<0>(row) % 64));
    std::map<std::int64_t, std::int64_t> stored;
    for (const auto& [chunk, value] : db.query(
             "SELECT d.chunk, d.bits FROM kept_phrase_documents d JOIN kept_phrases p ON p.id = d.phrase_id "
             "WHERE p.phrase = ? AND d.bits != 0",
             {match}, [](const Statement::Row& row) { return std::pair(row.integer(0), row.integer(1)); }))
        stored[chunk] = value;
    EXPECT_EQ(stored, bits) << label;
    // And, chunk by chunk, the same bits with exactly those rows' counts beside them, in bit order.
    stored.clear();
    std::vector<Row> chunked;
    db.forEach("SELECT c.key & 4294967295, c.bits, c.counts FROM kept_phrase_counts c JOIN kept_phrases p ON "
               "c.key >> 32 = p.id WHERE p.phrase = ? ORDER BY c.key",
               {match}, [&](const Statement::Row& row) {
                   KeptChunk chunk;
                   chunk.bits = static_cast<std::uint64_t>(row.integer(1));
                   chunk.counts = std::string(row.blobView(2));
                   EXPECT_TRUE(chunk.consistent()) << label << ": chunk " << row.integer(0);
                   if (chunk.bits != 0) stored[row.integer(0)] = row.integer(1);
                   for (unsigned bit = 0; bit < 64; ++bit)
                       if (const auto counts = chunk.find(bit))
                           chunked.emplace_back(row.integer(0) * 64 + bit, counts->frequency,
                                                counts->titleBodyFrequency, counts->size);
               });
    EXPECT_EQ(stored, bits) << label;
    EXPECT_EQ(chunked, fresh) << label;
}

struct KeptLibrary : Library {
    using Library::Library;
    std::vector<std::string> texts;
    // Readers opened at the first check and kept through every write after it: what they keep
    // between searches must follow each write. The first searches without a filter alone; the
    // other with and without one in turns.
    std::unique_ptr<LibraryQueries> lasting, alternating;

    // Every text's hits, kept or not, against the order the ranks define: no filter, and a filter
    // few documents pass, at limits that end within the first slice tested and beyond it.
    void expectRankedOrder(const std::string& when) {
        LibraryQueries queries(databasePath);
        const bool shared = queries.hasSharedBodies();
        if (!lasting) lasting = std::make_unique<LibraryQueries>(databasePath);
        if (!alternating) alternating = std::make_unique<LibraryQueries>(databasePath);
        Database reference(databasePath, Database::Access::readOnly);
        FullTextRank::install(reference);
        for (const std::string& text : texts) {
            const std::string match = bench::reference::longTermMatch(LibraryQueries::searchTerms(text));
            const auto all = bench::referenceSearch(reference, text, 1'000'000);
            const std::set<std::int64_t> passing(all.begin(), all.end());
            std::set<std::int64_t> starred;
            for (std::int64_t id : reference.query("SELECT id FROM documents WHERE starred = 1", {},
                                                   [](const Statement::Row& row) { return row.integer(0); }))
                if (passing.contains(id)) starred.insert(id);
            for (std::int64_t limit : {1000, 200, 20, 3}) {
                const std::string label = when + ": " + text + ", limit " + std::to_string(limit);
                IDs found, foundStarred;
                const auto hits =
                    queries.search(text, std::nullopt, limit, LibraryQueries::Snippets::omitted);
                for (const SearchHit& hit : hits)
                    found.push_back(hit.document.id);
                const auto starredHits =
                    queries.search(text, DocumentFilter::starred(), limit, LibraryQueries::Snippets::omitted);
                for (const SearchHit& hit : starredHits)
                    foundStarred.push_back(hit.document.id);
                // The very hits, records and all.
                EXPECT_EQ(lasting->search(text, std::nullopt, limit, LibraryQueries::Snippets::omitted), hits)
                    << label << ", by a reader kept through the writes";
                if (limit == 200) {
                    EXPECT_EQ(alternating->search(text, DocumentFilter::starred(), limit,
                                                  LibraryQueries::Snippets::omitted),
                              starredHits)
                        << label << ", starred, by a reader kept through the writes";
                    EXPECT_EQ(
                        alternating->search(text, std::nullopt, limit, LibraryQueries::Snippets::omitted),
                        hits)
                        << label << ", by a reader kept through the writes, after the starred";
                }
                if (shared) {
                    // Sharers rank through their holder's title and body: the reference statement's order.
                    EXPECT_EQ(found, bench::referenceSearch(reference, text, limit)) << label;
                    IDs within;
                    for (std::int64_t id : all)
                        if (starred.contains(id) && std::ssize(within) < limit) within.push_back(id);
                    EXPECT_EQ(foundStarred, within) << label << ", starred";
                } else {
                    EXPECT_EQ(found, rankedOrder(reference, match, passing, limit)) << label;
                    EXPECT_EQ(foundStarred, rankedOrder(reference, match, starred, limit))
                        << label << ", starred";
                }
            }
            const std::vector<std::string> phrases = phrasesOf(text);
            bool allKept = !phrases.empty();
            for (const std::string& phrase : phrases)
                if (reference.queryOne("SELECT 1 FROM kept_phrases WHERE phrase = ?", {phrase},
                                       [](const Statement::Row&) { return true; })) {
                    expectKeptRowsOfTheTable(reference, phrase, when + ": " + text);
                } else {
                    allKept = false;
                }
            if (allKept) expectWalksInRankOrder(reference, text, when);
        }
    }

    // The walk itself, read to its end for callers wanting few rows and many: every document
    // holding all the phrases, in the order of their ranks, equal ranks by id, whether it walks
    // by reach to the end or goes on to step through every row. Restricted to some documents
    // (those the text's pairs of CJK characters find, every second, every 97th, a sharer without
    // its holder and the reverse, none), those of them alone in the same order, whether it reads
    // by reach or looks each of them up.
    void expectWalksInRankOrder(Database& reference, const std::string& text, const std::string& when) {
        const std::string match = bench::reference::longTermMatch(LibraryQueries::searchTerms(text));
        std::vector<std::pair<double, std::int64_t>> ranked;
        for (const auto& [id, rank] : documentRanks(reference, text))
            ranked.emplace_back(rank, id);
        std::sort(ranked.begin(), ranked.end());
        IDs expected;
        for (const auto& [rank, id] : ranked)
            expected.push_back(id);
        const auto sharers = reference.query(
            "SELECT id, body_id FROM documents WHERE body_id != id", {},
            [](const Statement::Row& row) { return std::pair(row.integer(0), row.integer(1)); });
        const auto sharersByHolder = reference.query(
            "SELECT body_id, id FROM documents WHERE body_id != id ORDER BY body_id, id", {},
            [](const Statement::Row& row) { return std::pair(row.integer(0), row.integer(1)); });
        std::vector<std::pair<std::string, std::optional<IDs>>> amongs{{"", std::nullopt}};
        const IDs documents = reference.query("SELECT id FROM documents ORDER BY id", {},
                                              [](const Statement::Row& row) { return row.integer(0); });
        if (const auto pairs = pairDocuments(reference, text))
            amongs.emplace_back("the pairs' documents", pairs);
        for (std::size_t every : {std::size_t{2}, std::size_t{97}}) {
            IDs some;
            for (std::size_t index = 0; index < documents.size(); index += every)
                some.push_back(documents[index]);
            amongs.emplace_back("one document in " + std::to_string(every), some);
        }
        if (!sharers.empty()) {
            amongs.emplace_back("a sharer alone", IDs{sharers.front().first});
            amongs.emplace_back("a holder alone", IDs{sharers.front().second});
        }
        amongs.emplace_back("no document", IDs{});
        // The walks step through chunks kept from the walks before them on this connection.
        KeptPhrases::ChunkStore store;
        for (const auto& [name, among] : amongs)
            for (std::size_t wanted :
                 {std::size_t{1}, std::size_t{20}, std::size_t{233}, std::size_t{1'000'000}}) {
                auto walk = KeptPhrases::Walk::open(reference, phrasesOf(text), sharersByHolder, wanted,
                                                    among, &store);
                ASSERT_TRUE(walk) << text;
                IDs walked;
                while (const auto row = walk->next())
                    walked.push_back(*row);
                IDs within = expected;
                if (among)
                    std::erase_if(within, [&](std::int64_t id) {
                        return !std::binary_search(among->begin(), among->end(), id);
                    });
                EXPECT_EQ(walked, within) << when << ": " << text << ", " << wanted << " wanted"
                                          << (among ? ", among " + name : "");
                if (among && !among->empty())
                    ++(walk->lookedUpEachDocument() ? walksLookingUpEach : walksRestrictedByReach);
                else if (phrasesOf(text).size() > 1)
                    ++(!walk->steppedThroughEveryRow() ? walksByReach
                       : walk->steppedThroughChunks()  ? walksSteppedThroughChunks
                                                       : walksStepped);
            }
    }

    // The documents every pair of CJK characters of the text finds, ascending, as the reference
    // statement's condition finds them; nothing for a text without pairs.
    static std::optional<IDs> pairDocuments(Database& reference, const std::string& text) {
        std::optional<IDs> found;
        for (const std::string& term : LibraryQueries::searchTerms(text)) {
            if (!CJKBigrams::isPair(term)) continue;
            const std::string pair = bench::reference::phrase(term);
            const IDs these = reference.query(
                "SELECT id FROM documents d WHERE d.id IN (SELECT rowid FROM documents_cjk WHERE "
                "documents_cjk "
                "MATCH ?1) OR d.body_id IN (SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ?1) OR "
                "d.path LIKE ?2 ESCAPE '\\' ORDER BY id",
                {pair, bench::reference::likePattern(term)},
                [](const Statement::Row& row) { return row.integer(0); });
            if (!found) {
                found = these;
                continue;
            }
            IDs both;
            std::set_intersection(found->begin(), found->end(), these.begin(), these.end(),
                                  std::back_inserter(both));
            found = both;
        }
        return found;
    }

    static std::vector<std::string> phrasesOf(const std::string& text) {
        std::vector<std::string> phrases;
        for (const std::string& term : LibraryQueries::searchTerms(text))
            if (unicode::codePoints(term).size() >= 3) phrases.push_back(bench::reference::phrase(term));
        return phrases;
    }

    // Walks of several phrases compared to their end by reach alone, and by stepping through
    // every row, one by one or by chunks; walks restricted to some documents, by reach and looking
    // up each.
    int walksByReach = 0;
    int walksStepped = 0;
    int walksSteppedThroughChunks = 0;
    int walksRestrictedByReach = 0;
    int walksLookingUpEach = 0;

    void rewrite(LibraryIndex& index, const std::vector<std::size_t>& which, const std::string& extra) {
        std::vector<DocumentUpsert> batch;
        for (std::size_t at : which) {
            corpus[at].text += extra;
            const auto path = folder / "root" / corpus[at].relativePath;
            bench::writeFile(path, corpus[at].text);
            batch.push_back(upsertOfFile(path));
        }
        index.apply(batch, {});
    }
};

// A search of common phrases whose rows the index keeps, alone or joined, reads them in rank
// order instead of ranking every row: it must give the very documents, in the very order, the
// ranking gives, on a generated and on a real library, with and without a filter, after the
// phrases were kept, after documents were added, changed, tagged and removed, and once a phrase
// was let go to make room.
void expectKeptPhrasesRankAsTheTable(KeptLibrary& library) {
    std::mt19937 random(7);
    for (const char* common : {"the", "The", "link", "file", "data", "index", "and", "ing"})
        library.texts.emplace_back(common);
    while (library.texts.size() < 14)
        if (auto text = randomQuery(QueryClass::latinWord, library, random)) library.texts.push_back(*text);
    // Phrases joined: one that nearly every row holds beside rarer ones, both orders of a pair,
    // three at once, and pairs drawn from the documents.
    for (const char* joined :
         {"the link", "link the", "file data", "index and", "data index file", "ing The"})
        library.texts.emplace_back(joined);
    // No more phrases than are kept at once: the first are still kept when the search reads them.
    std::set<std::string> phrases;
    for (const std::string& text : library.texts)
        for (const std::string& phrase : KeptLibrary::phrasesOf(text))
            phrases.insert(phrase);
    for (int drawn = 0; drawn < 4;)
        if (auto text = randomQuery(QueryClass::twoLatinWords, library, random)) {
            const auto more = KeptLibrary::phrasesOf(*text);
            if (more.size() != 2 || std::ssize(phrases) + 2 > KeptPhrases::capacity) continue;
            phrases.insert(more.begin(), more.end());
            library.texts.push_back(*text);
            ++drawn;
        }
    // Phrases beside pairs of CJK characters: pairs of many documents and of few, of bodies and
    // of paths (a copy's path holds a pair its holder's lacks), two pairs, two phrases; and pairs
    // drawn from the documents beside a phrase kept already.
    for (const char* beside : {"the 笔记", "the 中文", "file 中文", "the 副本", "data 周报", "link the 中文",
                               "the 中文 目录", "index 索引"})
        library.texts.emplace_back(beside);
    for (int drawn = 0; drawn < 6;)
        if (auto text = randomQuery(QueryClass::latinAndTwoCJK, library, random)) {
            const auto more = KeptLibrary::phrasesOf(*text);
            if (more.size() != 1 || !phrases.contains(more.front())) continue;
            library.texts.push_back(*text);
            ++drawn;
        }
    {
        LibraryIndex index(library.databasePath);
        index.db().run("UPDATE documents SET starred = 1 WHERE id % 7 = 0");
        for (const std::string& phrase : phrases)
            index.keepPhrase(phrase);
    }
    library.expectRankedOrder("kept");
    {
        // A chunk whose counts do not match its bits has its rows sought one by one, and an index
        // of an earlier version, without the counts, steps through the rows themselves: the walks
        // keep their order either way.
        const std::string copy = (library.folder / "Copy.sqlite").string();
        Database(library.databasePath).run("VACUUM INTO ?", {copy});
        Database older(copy);
        FullTextRank::install(older);
        const std::vector<std::string> joined = {"the link", "link the", "file data", "data index file"};
        older.execute("UPDATE kept_phrase_counts SET counts = substr(counts, 21) WHERE key % 3 = 0");
        for (const std::string& text : joined)
            library.expectWalksInRankOrder(older, text, "with some chunks' counts cut short");
        older.execute("DROP TABLE kept_phrase_counts");
        for (const std::string& text : joined)
            library.expectWalksInRankOrder(older, text, "without the chunks' counts");
    }
    {
        // Every kept phrase's search reads the kept rows: without them it finds nothing, alone
        // or joined; and a phrase that nearly every row holds, joined to a rarer one, is not read
        // to its end for the first few rows.
        LibraryIndex index(library.databasePath);
        Database& db = index.db();
        for (const char* text : {"the", "link the", "the 中文"}) {
            const auto before = LibraryQueries(library.databasePath)
                                    .search(text, std::nullopt, 20, LibraryQueries::Snippets::omitted);
            ASSERT_FALSE(before.empty()) << text;
        }
        // So too from a connection's store, its rows read there, on the search that fills it and
        // on the next.
        KeptPhrases::ChunkStore store;
        for (KeptPhrases::ChunkStore* from :
             {static_cast<KeptPhrases::ChunkStore*>(nullptr), &store, &store}) {
            auto walk = KeptPhrases::Walk::open(db, {"\"the\"", "\"link\""}, {}, 5, std::nullopt, from);
            ASSERT_TRUE(walk);
            for (int row = 0; row < 5; ++row)
                ASSERT_TRUE(walk->next());
            EXPECT_FALSE(walk->steppedThroughEveryRow());
            EXPECT_FALSE(walk->steppedThroughChunks());
            EXPECT_LT(walk->rowsRead(), db.queryOne(
                                              "SELECT rows FROM kept_phrases WHERE phrase = '\"the\"'", {},
                                              [](const Statement::Row& row) {
                                                  return row.integer(0);
                                              }).value_or(0) /
                                            4);
        }
        // The kept rows of "the", and their counts by chunks of documents.
        const std::string id = "(SELECT id FROM kept_phrases WHERE phrase = '\"the\"')";
        const std::string rowsOfThe = " WHERE phrase_id = " + id;
        const std::string countsOfThe = " WHERE key >> 32 = " + id;
        db.execute("CREATE TEMP TABLE saved AS SELECT * FROM kept_phrase_rows" + rowsOfThe +
                   "; CREATE TEMP TABLE saved_counts AS SELECT * FROM kept_phrase_counts" + countsOfThe);
        db.execute("DELETE FROM kept_phrase_rows" + rowsOfThe + "; DELETE FROM kept_phrase_counts" +
                   countsOfThe);
        for (const char* text : {"the", "link the", "the 中文"})
            EXPECT_TRUE(LibraryQueries(library.databasePath)
                            .search(text, std::nullopt, 20, LibraryQueries::Snippets::omitted)
                            .empty())
                << text << ": the search must read the kept rows";
        db.execute("INSERT INTO kept_phrase_rows SELECT * FROM saved; DROP TABLE saved; INSERT INTO "
                   "kept_phrase_counts SELECT * FROM saved_counts; DROP TABLE saved_counts");
    }

    {
        LibraryIndex index(library.databasePath);
        // Changed bodies: the phrases added, overlapping themselves, in other letter cases and
        // beside accented letters; a new document; two removed; a tag on some.
        library.rewrite(index, {0, 3, 10, 11}, "\n\nTHE thethe linklink Thé data_file index.md the\n");
        library.rewrite(index, {5, 6}, "\n");
        const std::vector<std::int64_t> some = {1, 2, 3, 14, 21};
        index.addTag("the-data", some);
        library.corpus.push_back({"新/the index of data.md", "the file the link"});
        bench::writeFile(library.folder / "root" / library.corpus.back().relativePath,
                         library.corpus.back().text);
        library.rewrite(index, {library.corpus.size() - 1}, "");
        index.apply({}, {(library.folder / "root" / library.corpus[7].relativePath).string(),
                         (library.folder / "root" / library.corpus[8].relativePath).string()});
    }
    library.expectRankedOrder("after writes");

    {
        // A batch as large as a scan's lets every phrase go rather than pay for each on every row.
        LibraryIndex index(library.databasePath);
        std::vector<std::size_t> many;
        for (std::size_t at = 20; at < 20 + KeptPhrases::bulkRows; ++at)
            many.push_back(at);
        library.rewrite(index, many, "\nthe link\n");
        EXPECT_EQ(index.db().queryOne("SELECT count(*) FROM kept_phrases", {},
                                      [](const Statement::Row& row) { return row.integer(0); }),
                  0);
    }
    library.expectRankedOrder("after a large batch");

    {
        // Room for new phrases: the least recently searched go, and are ranked the slow way.
        double now = 1e9;
        LibraryIndex index(library.databasePath, [&] { return now += 1; });
        index.keepPhrase(bench::reference::phrase("the"));
        index.keepPhrase(bench::reference::phrase("link"));
        std::set<std::string> pieces;
        for (const auto& document : library.corpus)
            for (const std::string& word : latinWords(document.text))
                if (pieces.size() < KeptPhrases::capacity + 10) pieces.insert(word.substr(0, 3));
        for (const std::string& piece : pieces)
            if (piece != "the" && piece != "lin") index.keepPhrase(bench::reference::phrase(piece));
        index.keepPhrase(bench::reference::phrase("link")); // used again: stays
        auto kept = [&](const std::string& text) {
            return index.db()
                .queryOne("SELECT 1 FROM kept_phrases WHERE phrase = ?", {bench::reference::phrase(text)},
                          [](const Statement::Row&) { return true; })
                .value_or(false);
        };
        EXPECT_EQ(index.db().queryOne("SELECT count(*) FROM kept_phrases", {},
                                      [](const Statement::Row& row) { return row.integer(0); }),
                  KeptPhrases::capacity);
        EXPECT_FALSE(kept("the"));
        EXPECT_TRUE(kept("link"));
        EXPECT_EQ(
            index.db().queryOne("SELECT count(*) FROM kept_phrase_rows WHERE phrase_id NOT IN (SELECT id "
                                "FROM kept_phrases)",
                                {}, [](const Statement::Row& row) { return row.integer(0); }),
            0);
    }
    library.expectRankedOrder("after the phrases were let go");
    EXPECT_GT(library.walksByReach, 0) << "some walks of joined phrases must go by reach to their end";
    EXPECT_GT(library.walksStepped, 0) << "some must go on to step through every row";
    EXPECT_GT(library.walksSteppedThroughChunks, 0) << "some must step through every chunk of their rows";
    EXPECT_GT(library.walksRestrictedByReach, 0) << "some restricted walks must go by reach";
    EXPECT_GT(library.walksLookingUpEach, 0) << "some must look up each document";
}

TEST(QueriesSearchEquivalence, KeptPhrasesRankAsTheTableInAGeneratedLibrary) {
    KeptLibrary library(bench::generateCorpus({.documents = 3000}), Library::Copies::none);
    expectKeptPhrasesRankAsTheTable(library);
}

TEST(QueriesSearchEquivalence, KeptPhrasesRankAsTheTableWithSharedBodies) {
    KeptLibrary library(bench::generateCorpus({.documents = 3000, .duplicateShare = 0.05}));
    ASSERT_TRUE(LibraryQueries(library.databasePath).hasSharedBodies());
    expectKeptPhrasesRankAsTheTable(library);
}

TEST(QueriesSearchEquivalence, KeptPhrasesRankAsTheTableInRealMarkdownWithSharedBodies) {
    auto corpus = realCorpus();
    ASSERT_FALSE(corpus.empty()) << "no Markdown under " << realMarkdownFolder;
    KeptLibrary library(std::move(corpus));
    expectKeptPhrasesRankAsTheTable(library);
}

TEST(QueriesSearchEquivalence, KeptPhrasesRankAsTheTableInRealMarkdown) {
    auto corpus = realCorpusOfDistinctTexts();
    ASSERT_FALSE(corpus.empty()) << "no Markdown under " << realMarkdownFolder;
    KeptLibrary library(std::move(corpus), Library::Copies::none);
    expectKeptPhrasesRankAsTheTable(library);
}

// The kept rows are ordered by their rank part under the average row size of the day the phrase
// was kept; the search must still give the ranking's order once that average moved far: here
// five-fold up with long documents that lack the phrase, then back down when they go, for a
// phrase alone and joined to one kept on a day of another average.
TEST(QueriesSearchEquivalence, KeptPhrasesKeepTheOrderWhenTheAverageSizeMoves) {
    std::mt19937 random(11);
    std::vector<bench::GeneratedDocument> corpus;
    for (int document = 0; document < 400; ++document) {
        std::string text;
        const int words = 5 + static_cast<int>(random() % 600);
        for (int word = 0; word < words; ++word)
            text += random() % 9 == 0 ? "the " : "word ";
        corpus.push_back(
            {"notes/" + std::to_string(document) + ".md", text + "the " + std::to_string(document)});
    }
    KeptLibrary library(std::move(corpus), Library::Copies::none);
    library.texts = {"the", "word the", "the 中文"};
    {
        LibraryIndex index(library.databasePath);
        index.db().run("UPDATE documents SET starred = 1 WHERE id % 7 = 0");
        index.keepPhrase(bench::reference::phrase("the"));
    }
    {
        // Kept on a day of another average size than the first.
        LibraryIndex index(library.databasePath);
        library.rewrite(index, {0, 1, 2, 3, 4, 5}, std::string(3000, 'y') + " word");
        index.keepPhrase(bench::reference::phrase("word"));
    }
    std::vector<std::size_t> added;
    std::vector<std::string> addedPaths;
    for (int document = 0; document < 400; ++document) {
        library.corpus.push_back(
            {"long/" + std::to_string(document) + ".md", std::string(20000, 'x') + std::to_string(document)});
        bench::writeFile(library.folder / "root" / library.corpus.back().relativePath,
                         library.corpus.back().text);
        added.push_back(library.corpus.size() - 1);
        addedPaths.push_back((library.folder / "root" / library.corpus.back().relativePath).string());
    }
    {
        LibraryIndex index(library.databasePath);
        library.rewrite(index, added, "");
    }
    library.expectRankedOrder("average up");
    {
        LibraryIndex index(library.databasePath);
        index.apply({}, addedPaths);
        // Shorter rows with the phrase than any before.
        library.rewrite(index, {1, 2, 3}, "");
    }
    library.expectRankedOrder("average down");
}

} // namespace
} // namespace quillet