// The rows and instances read straight from the full-text index's segments against the table's
// own interface (its instance list, read through an auxiliary function of the test's), over
// tables whose lists run across many pages, whose rows were written again or deleted after
// earlier commits, and whose segments are partly merged.
#include "LibraryCore/Store/Database.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "LibraryCore/Store/FullTextSegments.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace quillet {
namespace {

using testing::TemporaryDirectory;
using Counts = FullTextSegments::Counts;
using Found = std::map<std::int64_t, Counts>;

struct Connection {
    sqlite3* handle = nullptr;
    explicit Connection(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
    }
    ~Connection() { sqlite3_close(handle); }
    void run(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
    }
    void write(std::int64_t row, const std::vector<std::string>& columns) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(handle,
                                     "INSERT OR REPLACE INTO documents_fts(rowid, title, path, body, tags) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5)",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        sqlite3_bind_int64(statement, 1, row);
        for (int column = 0; column < 4; ++column)
            sqlite3_bind_text(statement, column + 2, columns[static_cast<std::size_t>(column)].c_str(), -1,
                              SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(handle);
        sqlite3_finalize(statement);
    }
    void remove(std::int64_t row) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(handle, "DELETE FROM documents_fts WHERE rowid = ?1", -1, &statement, nullptr),
            SQLITE_OK);
        sqlite3_bind_int64(statement, 1, row);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }
};

// Each instance the table lists for the current row, counted by column, as a blob of Counts.
void listedInstances(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result, int,
                     sqlite3_value**) {
    Counts counts{};
    int instances = 0;
    int code = api->xInstCount(context, &instances);
    for (int index = 0; code == SQLITE_OK && index < instances; ++index) {
        int phrase = 0, column = 0, offset = 0;
        code = api->xInst(context, index, &phrase, &column, &offset);
        if (code == SQLITE_OK) ++counts[static_cast<std::size_t>(column)];
    }
    if (code != SQLITE_OK) return sqlite3_result_error_code(result, code);
    sqlite3_result_blob(result, counts.data(), sizeof counts, SQLITE_TRANSIENT);
}

void installListedInstances(sqlite3* handle) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->xCreateFunction(api, "listed_instances", nullptr, listedInstances, nullptr), SQLITE_OK);
}

// A statement of the table's rows in [from, to) that MATCH `match`, bound and ready to step.
sqlite3_stmt* inRange(sqlite3* handle, const char* sql, const std::string& match, std::int64_t from,
                      std::int64_t to) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
    sqlite3_bind_text(statement, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 2, from);
    sqlite3_bind_int64(statement, 3, to);
    return statement;
}

// The rows in [from, to) the table's phrase query finds, with their instances.
Found tableRows(sqlite3* handle, const std::string& phrase, std::int64_t from, std::int64_t to) {
    sqlite3_stmt* statement =
        inRange(handle,
                "SELECT rowid, listed_instances(documents_fts) FROM documents_fts "
                "WHERE documents_fts MATCH ?1 AND rowid >= ?2 AND rowid < ?3 ORDER BY rowid",
                FullTextRank::quotedPhrase(phrase), from, to);
    Found found;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        Counts counts{};
        std::memcpy(counts.data(), sqlite3_column_blob(statement, 1), sizeof counts);
        found[sqlite3_column_int64(statement, 0)] = counts;
    }
    sqlite3_finalize(statement);
    return found;
}

// The rows in [from, to) the table's query finds.
std::int64_t tableCount(sqlite3* handle, const std::string& match, std::int64_t from, std::int64_t to) {
    sqlite3_stmt* statement = inRange(handle,
                                      "SELECT count(*) FROM documents_fts WHERE documents_fts MATCH ?1 "
                                      "AND rowid >= ?2 AND rowid < ?3",
                                      match, from, to);
    const std::int64_t rows = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return rows;
}

// The rows in [from, to) holding every trigram of the phrase's cover.
std::int64_t tableCoverRows(sqlite3* handle, const std::string& phrase, std::int64_t from, std::int64_t to) {
    const std::optional<std::string> cover = FullTextRank::coverQuery(FullTextRank::quotedPhrase(phrase));
    EXPECT_TRUE(cover) << phrase;
    return tableCount(handle, cover.value_or(""), from, to);
}

// The rows in [from, to) holding every trigram of the phrase.
std::int64_t tableTrigramRows(sqlite3* handle, const std::string& phrase, std::int64_t from,
                              std::int64_t to) {
    std::string every;
    for (std::size_t offset = 0; offset + 3 <= phrase.size(); ++offset)
        every += (every.empty() ? "" : " AND ") + FullTextRank::quotedPhrase(phrase.substr(offset, 3));
    return tableCount(handle, every, from, to);
}

// The rows a reader gave, which must come in ascending order.
Found orderedRows(const std::vector<FullTextSegments::Row>& rows, const std::string& phrase) {
    Found found;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const FullTextSegments::Row& row : rows) {
        EXPECT_GT(row.row, last) << phrase << ": rows out of order";
        last = row.row;
        found[row.row] = row.counts;
    }
    return found;
}

Found segmentRows(sqlite3* handle, const std::string& phrase, std::int64_t from, std::int64_t to) {
    std::optional<FullTextSegments> segments = FullTextSegments::open(handle);
    EXPECT_TRUE(segments);
    if (!segments) return {};
    const std::optional<std::vector<FullTextSegments::Row>> rows = segments->phraseRows(phrase, from, to);
    EXPECT_TRUE(rows) << phrase;
    return orderedRows(rows.value_or(std::vector<FullTextSegments::Row>()), phrase);
}

// The rows the segments give for a phrase through its cover, and how many hold every list read.
std::pair<Found, std::int64_t>
segmentCoverRows(sqlite3* handle, const std::string& phrase, std::int64_t from, std::int64_t to,
                 FullTextSegments::Lists lists = FullTextSegments::Lists::cover) {
    std::optional<FullTextSegments> segments = FullTextSegments::open(handle);
    EXPECT_TRUE(segments);
    if (!segments) return {};
    const std::optional<FullTextSegments::CoverRows> cover = segments->coverRows(phrase, from, to, lists);
    EXPECT_TRUE(cover) << phrase;
    if (!cover) return {};
    return {orderedRows(cover->rows, phrase), cover->holdingCover};
}

// Random words of a few letters, so that trigrams repeat within and across rows; every 17th
// row repeats "the" thousands of times, its list longer than a page.
std::string randomText(std::mt19937& random, std::size_t words) {
    static const std::vector<std::string> pool = {"the",     "The", "other",   "then",   "aaaa",
                                                  "aaaaaa",  "fox", "THE FOX", "a\"b c", "index",
                                                  "indexes", "x",   "zz"};
    std::string text;
    for (std::size_t word = 0; word < words; ++word)
        text += pool[random() % pool.size()] + (random() % 5 == 0 ? "\n" : " ");
    return text;
}

struct Shape {
    const char* name;
    int pageSize; // 0: the table's own
    // The pages of the 'merge' left where it stopped: a merge of the first level's segments, or
    // with a negative number of every level's into one; 0 for none.
    int merge;
};
constexpr int whole = -1'000'000; // every segment merged into one

TEST(FullTextSegments, RowsAndInstancesAsTheTableListsThem) {
    const std::vector<std::string> phrases = {"the", "The", "THE", "aaa", "a\"b", "zzz", "e f",
                                              "oth", "x t", "dex", "fox", ".md",  "s/1"};
    // Read through their covers: instances that overlap ("aaaaa" in "aaaaaa"), trigrams of the
    // cover that repeat ("aaaaaaa") or stand in the row apart or out of order ("then the",
    // "the fox"), a cover over a quote, covers some rows hold without the phrase, and phrases of
    // four characters, covered by both their trigrams.
    const std::vector<std::string> covered = {"other",    "OTHER",   "index",    "indexes", "aaaaa",
                                              "aaaaaaa",  "the fox", "THE FOX",  "a\"b c",  "then the",
                                              "x the zz", "dexes",   "notes/17", "s/1.md",  "aaaab",
                                              "aaaa",     "then",    "Then",     "x th",    "dexe"};
    for (const Shape shape :
         {Shape{"default pages", 0, 0}, Shape{"small pages", 64, 0}, Shape{"small pages, merging", 64, 3},
          Shape{"default pages, merging", 0, 3}, Shape{"small pages, merging into one", 64, -3},
          Shape{"small pages, merged into one", 64, whole},
          Shape{"default pages, merged into one", 0, whole}}) {
        TemporaryDirectory folder;
        Connection db((folder / "index.sqlite").string());
        installListedInstances(db.handle);
        db.run(
            "CREATE VIRTUAL TABLE documents_fts USING fts5(title, path, body, tags, tokenize = 'trigram')");
        db.run("INSERT INTO documents_fts(documents_fts, rank) VALUES ('automerge', 0)");
        if (shape.pageSize != 0)
            db.run("INSERT INTO documents_fts(documents_fts, rank) VALUES ('pgsz', " +
                   std::to_string(shape.pageSize) + ")");
        std::mt19937 random(7);
        // Six commits, each a segment: rows written, then some written again or deleted.
        for (int commit = 0; commit < 6; ++commit) {
            db.run("BEGIN");
            for (int index = 0; index < 40; ++index) {
                const std::int64_t row = commit < 3 ? commit * 40 + index + 1 : 1 + random() % 120;
                if (commit >= 3 && random() % 4 == 0) {
                    db.remove(row);
                    continue;
                }
                std::string body = randomText(random, 30);
                if (row % 17 == 0)
                    for (int repeat = 0; repeat < 1500; ++repeat)
                        body += repeat % 100 == 0 ? "The\nthe " : "the ";
                db.write(row, {randomText(random, 3), "notes/" + std::to_string(row) + ".md", body,
                               random() % 3 == 0 ? "the fox" : ""});
            }
            db.run("COMMIT");
        }
        if (shape.merge != 0)
            db.run("INSERT INTO documents_fts(documents_fts, rank) VALUES ('merge', " +
                   std::to_string(shape.merge) + ")");

        const std::int64_t none = std::numeric_limits<std::int64_t>::min(),
                           all = std::numeric_limits<std::int64_t>::max();
        for (const std::string& phrase : phrases)
            for (const auto& [from, to] : std::vector<std::pair<std::int64_t, std::int64_t>>{
                     {none, all}, {none, 34}, {34, 35}, {35, 81}, {81, all}, {200, all}}) {
                const Found expected = tableRows(db.handle, phrase, from, to);
                EXPECT_EQ(segmentRows(db.handle, phrase, from, to), expected)
                    << shape.name << ": \"" << phrase << "\" in [" << from << ", " << to << ")";
            }
        for (const std::string& phrase : covered)
            for (const auto& [from, to] : std::vector<std::pair<std::int64_t, std::int64_t>>{
                     {none, all}, {none, 34}, {34, 35}, {35, 81}, {81, all}, {200, all}}) {
                const Found expected = tableRows(db.handle, phrase, from, to);
                const auto [found, holdingCover] = segmentCoverRows(db.handle, phrase, from, to);
                EXPECT_EQ(found, expected)
                    << shape.name << ": \"" << phrase << "\" in [" << from << ", " << to << ")";
                EXPECT_EQ(holdingCover, tableCoverRows(db.handle, phrase, from, to))
                    << shape.name << ": \"" << phrase << "\" in [" << from << ", " << to << ")";
                // Through every trigram, the rows holding them all (the table's count of them).
                const auto [throughEvery, holdingEvery] =
                    segmentCoverRows(db.handle, phrase, from, to, FullTextSegments::Lists::everyTrigram);
                EXPECT_EQ(throughEvery, expected) << shape.name << ": \"" << phrase << "\" in [" << from
                                                  << ", " << to << "), every trigram";
                EXPECT_EQ(holdingEvery, tableTrigramRows(db.handle, phrase, from, to))
                    << shape.name << ": \"" << phrase << "\" in [" << from << ", " << to
                    << "), every trigram";
            }
        // A long list was read across pages, and some rows hold a cover without its phrase.
        EXPECT_GT(tableRows(db.handle, "the", none, all).at(17)[2], 1500u) << shape.name;
        for (const std::string phrase : {"x the zz", "s/1.md", "aaaaaaa"})
            EXPECT_GT(tableCoverRows(db.handle, phrase, none, all),
                      static_cast<std::int64_t>(tableRows(db.handle, phrase, none, all).size()))
                << shape.name << ": " << phrase;
        EXPECT_GT(tableRows(db.handle, "aaaaa", none, all).size(), 0u) << shape.name;
    }
}

// Readers sharing a connection's kept statements, at once and one after another, read the index
// as it is when each opens, after rows were written and deleted between them.
TEST(FullTextSegments, ReadersSharingKeptStatementsReadTheIndexAsItIsNow) {
    TemporaryDirectory folder;
    Connection db((folder / "index.sqlite").string());
    installListedInstances(db.handle);
    db.run("CREATE VIRTUAL TABLE documents_fts USING fts5(title, path, body, tags, tokenize = 'trigram')");
    db.run("INSERT INTO documents_fts(documents_fts, rank) VALUES ('pgsz', 64)");
    std::mt19937 random(11);
    auto writeRows = [&](std::int64_t first) {
        db.run("BEGIN");
        for (std::int64_t row = first; row < first + 60; ++row)
            db.write(row, {randomText(random, 3), "notes/a.md", randomText(random, 120), ""});
        db.run("COMMIT");
    };
    constexpr std::int64_t everyRow = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t noRow = std::numeric_limits<std::int64_t>::max();
    auto readsAsTheTable = [&](FullTextSegments& reader, const std::string& when) {
        const std::optional<std::vector<FullTextSegments::Row>> rows = reader.phraseRows("the");
        ASSERT_TRUE(rows) << when;
        EXPECT_EQ(orderedRows(*rows, "the"), tableRows(db.handle, "the", everyRow, noRow)) << when;
        // From the middle of the list, which looks up where its pages end.
        const std::optional<FullTextSegments::CoverRows> cover = reader.coverRows("index", 30, noRow);
        ASSERT_TRUE(cover) << when;
        EXPECT_EQ(orderedRows(cover->rows, "index"), tableRows(db.handle, "index", 30, noRow)) << when;
    };
    auto statements = std::make_unique<FullTextSegments::Statements>(db.handle);
    writeRows(1);
    {
        std::optional<FullTextSegments> first = FullTextSegments::open(db.handle, statements.get());
        std::optional<FullTextSegments> second = FullTextSegments::open(db.handle, statements.get());
        ASSERT_TRUE(first && second);
        readsAsTheTable(*first, "the first of two readers");
        readsAsTheTable(*second, "the second of two readers");
        readsAsTheTable(*first, "the first again");
    }
    writeRows(61);
    db.remove(5);
    db.remove(70);
    for (const char* when : {"a reader after the index changed", "one more"}) {
        std::optional<FullTextSegments> reader = FullTextSegments::open(db.handle, statements.get());
        ASSERT_TRUE(reader) << when;
        readsAsTheTable(*reader, when);
    }
    statements.reset(); // before the connection closes
}

// The statements the ranking functions keep on a connection go before it closes: a connection
// whose statements outlived it would stay open, its file with it, for as long as the process.
TEST(FullTextSegments, StatementsKeptForTheRankingFunctionsLetTheConnectionClose) {
    TemporaryDirectory folder;
    const std::string path = (folder / "index.sqlite").string();
    auto filesOpen = [&] {
        int open = 0;
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) == path) ++open;
        }
        return open;
    };
    {
        Database db(path);
        db.execute(
            "CREATE VIRTUAL TABLE documents_fts USING fts5(title, path, body, tags, tokenize = 'trigram')");
        for (int row = 1; row <= 20; ++row)
            db.run("INSERT INTO documents_fts(rowid, title, path, body, tags) VALUES (?, 'the note', 'a.md', "
                   "?, '')",
                   {row, "the index of the notes " + std::to_string(row)});
        FullTextRank::install(db);
        const std::optional<std::int64_t> rows =
            db.queryOne("SELECT length(documents_fts_ranks(documents_fts, 0, 10.0, 4.0, 1.0, 8.0, ?1)) FROM "
                        "documents_fts "
                        "WHERE documents_fts MATCH ?1 LIMIT 1",
                        {"\"the\""}, [](const Statement::Row& row) { return row.integer(0); });
        ASSERT_TRUE(rows && *rows > 0);
        ASSERT_GT(filesOpen(), 0);
    }
    EXPECT_EQ(filesOpen(), 0);
}

TEST(FullTextSegments, CoversPhrasesOfFourOrMorePrintableAsciiCharacters) {
    for (const auto& [phrase, offsets] :
         std::vector<std::pair<std::string, std::vector<int>>>{{"index", {0, 2}},
                                                               {"search", {0, 3}},
                                                               {"migration", {0, 3, 6}},
                                                               {"release", {0, 3, 4}},
                                                               {"a\"b c", {0, 2}},
                                                               {"abcd", {0, 1}},
                                                               {"the", {}},
                                                               {"中文字词", {}},
                                                               {"caf\xc3\xa9s", {}},
                                                               {"tab\there", {}}})
        EXPECT_EQ(FullTextSegments::coverOffsets(phrase), offsets) << phrase;
}

TEST(FullTextSegments, ReadsOnlyPhrasesOfThreePrintableAsciiCharacters) {
    for (const auto& [phrase, readable] : std::vector<std::pair<std::string, bool>>{{"the", true},
                                                                                    {"a\"b", true},
                                                                                    {"~ }", true},
                                                                                    {"ab", false},
                                                                                    {"", false},
                                                                                    {"index", false},
                                                                                    {"中文字", false},
                                                                                    {"\xc3\xa9"
                                                                                     "a",
                                                                                     false},
                                                                                    {"a\tb", false}}) {
        EXPECT_EQ(FullTextSegments::readable(phrase), readable) << phrase;
    }
}

} // namespace
} // namespace quillet
