// Keyword search: terms, the index each term goes to, ranking, literal matching and snippets.
#include "LibraryCore/Index/ShortTerms.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "LibraryCore/Store/Schema.hpp"
#include "Platform/Unicode.hpp"
#include "QueriesFixture.hpp"
#include "ReferenceSearch.hpp"
#include "Support/EverySequence.hpp"

#include <span>
#include <string_view>
#include <utility>

namespace quillet {
namespace {

using testing::TestDocument;
using Strings = std::vector<std::string>;
using Snippets = LibraryQueries::Snippets;

class QueriesSearchTest : public testing::QueriesTest {
protected:
    Strings found(const std::string& text, std::optional<DocumentFilter> within = std::nullopt) {
        return titles(queries.search(text, within, 200, Snippets::omitted));
    }
    std::string snippetFor(const std::string& text) {
        const auto hits = queries.search(text, std::nullopt, 10, Snippets::included);
        return hits.empty() ? "<no hit>" : hits.front().snippet;
    }
};

TEST(QueriesSearchTermsTest, TermsAreSplitUnquotedDeduplicatedAndCapped) {
    struct Case {
        std::string query;
        Strings terms;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"", {}, "empty"},
        {"  \" “” \t\n", {}, "only white space and quotes"},
        {"Plan plan PLAN", {"Plan"}, "first spelling of a case-insensitive duplicate"},
        {"“中文”  \"exact\"", {"中文", "exact"}, "straight and curly quotes trimmed at both ends"},
        {"say\"hi\"", {"say\"hi"}, "inner quotes stay"},
        {"ÉTÉ été", {"ÉTÉ"}, "lower-casing beyond ASCII"},
        {"a\u3000b\u00a0c", {"a", "b", "c"}, "ideographic and no-break spaces split"},
        {"1 2 3 4 5 6 7 8 9 10", {"1", "2", "3", "4", "5", "6", "7", "8"}, "at most eight"},
        {std::string("plan\0migration\x01x\x7f\u0085y", 20),
         {"plan", "migration", "x", "y"},
         "control characters, U+0000 included, separate terms"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibraryQueries::searchTerms(c.query), c.terms) << c.what;
}

TEST_F(QueriesSearchTest, QueryWithoutTermsFindsNothing) {
    add({.path = "/n/a.md", .title = "a", .body = "anything"});
    EXPECT_TRUE(found("").empty());
    EXPECT_TRUE(found(" “” \"\" ").empty());
}

TEST_F(QueriesSearchTest, LongTermsUseTheFullTextIndexAndAllMustMatch) {
    add({.path = "/n/both.md", .title = "both", .body = "the schema migration runs"});
    add({.path = "/n/one.md", .title = "one", .body = "only the schema here"});
    add({.path = "/n/none.md", .title = "none", .body = "nothing"});
    EXPECT_EQ(sorted(found("schema")), (Strings{"both", "one"}));
    EXPECT_EQ(found("SCHEMA migration"), (Strings{"both"}));
    const auto hits = queries.search("Schema schema", std::nullopt, 10, Snippets::omitted);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].terms, (Strings{"Schema"}));
}

TEST_F(QueriesSearchTest, TitleMatchesOutrankBodyMatches) {
    add({.path = "/n/body.md", .title = "notes", .body = "about the release process"});
    add({.path = "/n/title.md", .title = "release", .body = "about the process"});
    EXPECT_EQ(found("release"), (Strings{"release", "notes"}));
}

TEST_F(QueriesSearchTest, TwoCharacterChineseTermsAreFoundThroughTheBigramTable) {
    add({.path = "/n/zh.md", .title = "甲", .body = "这是一段中文笔记"});
    add({.path = "/n/apart.md", .title = "乙", .body = "中间的文字"});
    add({.path = "/n/中文/path.md", .title = "丙", .body = "路径里"});
    add({.path = "/n/en.md", .title = "丁", .body = "English only"});
    EXPECT_EQ(sorted(found("中文")), sorted({"甲", "丙"})) << "an adjacent pair in the body, or in the path";
    EXPECT_EQ(sorted(found("中")), sorted({"甲", "乙", "丙"})) << "one character scans with LIKE";
    EXPECT_EQ(found("文字"), (Strings{"乙"}));
    EXPECT_EQ(found("中文笔记"), (Strings{"甲"})) << "four characters go to the trigram index";
    EXPECT_EQ(found("中文 English"), Strings{}) << "a short term and a long term must both match";
    // One Chinese character and a Latin letter are not a bigram: LIKE over title, path, body.
    add({.path = "/n/mixed.md", .title = "戊", .body = "版本v2"});
    EXPECT_EQ(found("本v"), (Strings{"戊"}));
}

// A path's pairs are written, rewritten and removed with its document, and belong to that
// document alone: a copy found through the body it shares is not found through the path of
// the document that holds the body.
TEST_F(QueriesSearchTest, TwoChineseCharactersInAPathFollowTheDocument) {
    const TestDocument holder{.path = "/n/周报/one.md", .title = "one", .body = "shared words"};
    add(holder);
    add({.path = "/n/月报/two.md", .title = "two", .body = "shared words"});
    EXPECT_EQ(found("周报"), (Strings{"one"}));
    EXPECT_EQ(found("月报"), (Strings{"two"}));

    edit(holder, "new words");
    EXPECT_EQ(found("周报"), (Strings{"one"})) << "rewritten with the body";
    index.apply({}, {holder.path});
    EXPECT_EQ(found("周报"), Strings{}) << "removed with the document";
    add({.path = "/n/年报/one.md", .title = "one again", .body = "new words"});
    EXPECT_EQ(found("年报"), (Strings{"one again"}));
    EXPECT_EQ(found("月报"), (Strings{"two"}));
}

TEST_F(QueriesSearchTest, ShortLatinTermsPutTitleHitsFirstThenNewest) {
    const double base = 1'700'000'000;
    add({.path = "/n/1.md", .title = "old title ab", .body = "x", .modifiedAt = base});
    add({.path = "/n/2.md", .title = "body", .body = "contains AB here", .modifiedAt = base + 30});
    add({.path = "/n/ab/3.md", .title = "path", .body = "y", .modifiedAt = base + 20});
    const std::int64_t tagged =
        add({.path = "/n/4.md", .title = "tag", .body = "z", .modifiedAt = base + 10});
    add({.path = "/n/5.md", .title = "new title AB", .body = "w", .modifiedAt = base + 5});
    add({.path = "/n/6.md", .title = "miss", .body = "a b", .modifiedAt = base + 40});
    index.addTag("lab", {tagged});
    EXPECT_EQ(found("ab"), (Strings{"new title AB", "old title ab", "body", "path", "tag"}));
}

TEST_F(QueriesSearchTest, WildcardsAndQuotesInTermsMatchLiterally) {
    add({.path = "/n/1.md", .title = "percent", .body = "done 100% now, 5% left"});
    add({.path = "/n/2.md", .title = "digits", .body = "done 1000 now, 50 left"});
    add({.path = "/n/3.md", .title = "underscore", .body = "call a_b here, x_ too"});
    add({.path = "/n/4.md", .title = "letters", .body = "call axb here, xy too"});
    add({.path = "/n/5.md", .title = "quoted", .body = "he said \"hi\" twice, a\\b"});
    add({.path = "/n/6.md", .title = "backslash", .body = "path ab and a\\xb"});
    struct Case {
        std::string query;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"100%", {"percent"}},   {"5%", {"percent"}},
        {"a_b", {"underscore"}}, {"x_", {"underscore"}},
        {"%", {"percent"}},      {"_", {"underscore"}},
        {"said\"hi\"", {}},      {"\"hi\"", {"quoted"}},
        {"a\\b", {"quoted"}},    {"\\", {"quoted", "backslash"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(found(c.query)), sorted(c.expected)) << c.query;
}

TEST_F(QueriesSearchTest, LongAndShortTermsTogetherRankByRelevance) {
    add({.path = "/n/1.md", .title = "vector notes", .body = "ab vector"});
    add({.path = "/n/2.md", .title = "other", .body = "ab vector"});
    add({.path = "/n/3.md", .title = "vector without", .body = "no short term"});
    add({.path = "/n/4.md", .title = "ab only", .body = "nothing long"});
    EXPECT_EQ(found("vector ab"), (Strings{"vector notes", "other"}));
}

TEST_F(QueriesSearchTest, DocumentsWithIdenticalContentAreBothFound) {
    const std::int64_t first =
        add({.path = "/n/first.md", .title = "first", .body = "shared body of kittens"});
    const std::int64_t second =
        add({.path = "/n/second.md", .title = "second", .body = "shared body of kittens"});
    ASSERT_EQ(sorted(found("kittens")), (Strings{"first", "second"}));
    EXPECT_EQ(sorted(found("kit")), (Strings{"first", "second"}));
    EXPECT_EQ(sorted(found("of")), (Strings{"first", "second"}));
    for (const SearchHit& hit : queries.search("kittens", std::nullopt, 10, Snippets::included))
        EXPECT_EQ(hit.snippet, "shared body of kittens")
            << hit.document.id << " of " << first << ", " << second;
}

TEST_F(QueriesSearchTest, WithinFilterRestrictsHitsAndCountsTheUnimported) {
    add({.path = "/n/primary.md", .title = "primary", .body = "budget"});
    add({.path = "/d/dep.md", .title = "dependency", .body = "budget", .tier = DocumentTier::dependency});
    const std::int64_t ignored = add({.path = "/n/ignored.md", .title = "ignored", .body = "budget"});
    add({.path = "/h/p/held.md",
         .title = "held",
         .body = "budget",
         .projectRoot = "/h/p",
         .projectName = "p"});
    index.setIgnored({ignored}, true);
    index.holdProjects({"/h/p"});
    EXPECT_EQ(found("budget"), (Strings{"primary"})) << "no filter means the primary documents";
    EXPECT_EQ(sorted(found("budget", DocumentFilter::unimported())), (Strings{"dependency", "held"}));
    EXPECT_EQ(found("bu", DocumentFilter::ignored()), (Strings{"ignored"}));
    const std::int64_t folder = index.createCollection("f", std::nullopt, SmartQuery{.onlyUnread = true});
    EXPECT_EQ(found("budget", DocumentFilter::collection(folder)), (Strings{"primary"}));
    EXPECT_EQ(queries.search("budget", DocumentFilter::unimported(), 1, Snippets::omitted).size(), 1u);
    // Counted without ranking: the documents the search finds, up to the limit. The four share
    // one body, held by "primary": a copy is found by that body and title, not its own title.
    for (const auto& [text, limit, count] :
         std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{"budget", 1000, 2},
                                                                          {"budget", 1, 1},
                                                                          {"bu", 1000, 2},
                                                                          {"budget held", 1000, 0},
                                                                          {"budget primary", 1000, 2},
                                                                          {"nothing", 1000, 0}}) {
        EXPECT_EQ(queries.searchCount(text, DocumentFilter::unimported(), limit), count)
            << text << ", " << limit;
        EXPECT_EQ(std::ssize(queries.search(text, DocumentFilter::unimported(), limit, Snippets::omitted)),
                  count)
            << text << ", " << limit;
    }
    EXPECT_EQ(queries.searchCount("budget", std::nullopt, 1000), 1);
    EXPECT_EQ(queries.searchCount("  ", std::nullopt, 1000), 0);
}

// Whether any body is shared is looked up once per change of the index: a copy written after a
// search is found by the next one, and a copy that stops being one is no longer found through
// the body it left.
// A process that asks once starts with nothing cached: finding which documents share a body
// reads the index of the documents that share one, not every row of the documents, whose paths,
// titles and summaries make the table many times larger.
TEST_F(QueriesSearchTest, AFreshReaderFindsTheSharedBodiesWithoutReadingEveryDocument) {
    std::vector<DocumentUpsert> upserts;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = std::to_string(i);
        upserts.push_back(
            upsert({.path = "/library/" + std::string(120, 'p') + "/" + name + ".md",
                    .title = "a title long enough to fill the row " + std::string(80, 't') + name,
                    .body = i % 10 == 0            ? "a body that many notes share"
                            : i > 1500 && i < 1504 ? "the quokka shared by three"
                                                   : "note " + name}));
    }
    index.apply(upserts, {});
    const std::int64_t tableBytes =
        Database(databasePath)
            .queryOne("SELECT sum(pgsize) FROM dbstat WHERE name = 'documents'", {},
                      [](const Statement::Row& row) { return row.integer(0); })
            .value_or(0);
    ASSERT_GT(tableBytes, 1'000'000);

    LibraryQueries fresh(databasePath, LibraryQueries::FileReads::copied);
    ASSERT_EQ(fresh.schemaVersion(), Schema::version); // the schema is read before measuring
    const std::int64_t before = testing::bytesRead();
    const auto hits = fresh.search("quokka", std::nullopt, 500, Snippets::omitted);
    const std::int64_t read = testing::bytesRead() - before;
    EXPECT_EQ(hits.size(), 3u);
    EXPECT_EQ(titles(hits), titles(queries.search("quokka", std::nullopt, 500, Snippets::omitted)));
    EXPECT_LT(read, tableBytes / 4);

    // Nor every entry of the index of bodies: the documents that share one have an index of their
    // own.
    const std::int64_t bodyIndexBytes =
        Database(databasePath)
            .queryOne("SELECT sum(pgsize) FROM dbstat WHERE name = 'documents_body'", {},
                      [](const Statement::Row& row) { return row.integer(0); })
            .value_or(0);
    LibraryQueries another(databasePath, LibraryQueries::FileReads::copied);
    another.sharedExcludedPatterns(); // reads the schema, as the tool's reader does first
    const std::int64_t beforeSharers = testing::bytesRead();
    EXPECT_TRUE(another.hasSharedBodies());
    EXPECT_LT(testing::bytesRead() - beforeSharers, bodyIndexBytes / 3);
}

TEST_F(QueriesSearchTest, SharedBodiesAreFollowedAcrossChangesOfTheIndex) {
    add({.path = "/n/first.md", .title = "first", .body = "shared body of kittens"});
    EXPECT_FALSE(queries.hasSharedBodies());
    EXPECT_EQ(found("kittens"), (Strings{"first"}));
    const TestDocument copy{.path = "/n/second.md", .title = "second", .body = "shared body of kittens"};
    add(copy);
    EXPECT_TRUE(queries.hasSharedBodies());
    EXPECT_EQ(sorted(found("kittens")), (Strings{"first", "second"}));
    EXPECT_EQ(queries.searchCount("kittens", std::nullopt, 1000), 2);
    edit(copy, "a body of its own about puppies");
    EXPECT_FALSE(queries.hasSharedBodies());
    EXPECT_EQ(found("kittens"), (Strings{"first"}));
    EXPECT_EQ(found("puppies"), (Strings{"second"}));
}

TEST_F(QueriesSearchTest, SnippetStartsFortyCharactersBeforeTheHitAndMarksACutStart) {
    const std::string tail = " and the rest of the line";
    add({.path = "/n/40.md", .title = "t40", .body = std::string(40, 'x') + "needle40" + tail});
    add({.path = "/n/41.md", .title = "t41", .body = std::string(41, 'x') + "needle41" + tail});
    add({.path = "/n/title.md", .title = "needle in title", .body = "Body\n\nstarts\there  and   spaces  "});
    // Position 41: the excerpt still begins at the first character.
    EXPECT_EQ(snippetFor("needle40"), std::string(40, 'x') + "needle40" + tail);
    // Position 42: one character is cut, and the cut is marked.
    EXPECT_EQ(snippetFor("NEEDLE41"), "\u2026" + std::string(40, 'x') + "needle41" + tail);
    // No occurrence in the body: its beginning, lines joined, double spaces halved, trimmed.
    EXPECT_EQ(snippetFor("title"), "Body starts here and  spaces");

    const std::string longBody = "head " + std::string(300, 'y') + " marker " + std::string(300, 'z');
    add({.path = "/n/long.md", .title = "long", .body = longBody});
    const std::string excerpt = snippetFor("marker");
    EXPECT_EQ(excerpt, "\u2026" + std::string(40 - 1, 'y') + " marker " + std::string(160 - 39 - 8, 'z'))
        << "160 characters, the end never marked";

    for (const SearchHit& hit : queries.search("needle40", std::nullopt, 10, Snippets::omitted))
        EXPECT_TRUE(hit.snippet.empty());
}

// The excerpt is found without lowering whole bodies in SQL, and must stay what the SQL
// statement gave: letters A-Z alone compared without case, positions and lengths counted in
// characters, the text ending at a NUL. Snippets asked for some hits after a search without
// them are those of a search with them.
TEST_F(QueriesSearchTest, SnippetsOfSomeHitsAreThoseOfTheStatementOverTheWholeBody) {
    const std::string pad(45, 'x');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {pad + "NeEdLe here", "needle"},
        {"ÄRGER " + pad + " ärger later", "ärger"},
        {"ärger " + pad + " ÄRGER later", "ÄRGER"},
        {std::string(60, 'a') + "中文" + std::string(30, 'b') + "关键词" + std::string(200, 'c'), "关键词"},
        {"😀😀 emoji " + pad + "🎉target🎉 " + std::string(200, 'd'), "target"},
        {"é" + std::string(41, 'x') + "needle" + std::string(200, 'e'), "needle"},
        {std::string("before") + '\0' + "after needle" + std::string(100, 'f'), "needle"},
        {"no match at all " + std::string(300, 'g'), "absent"},
        {pad + "TITLE-ONLY", "titlecase"},
        // Terms without a letter A-Z, after bytes that begin no character or end none.
        {"\x80\x80" + std::string(50, 'h') + "\xE4\xB8 " + "关键词" + std::string(200, 'c'), "关键词"},
        {"\xBF" + std::string(45, 'k') + "\xE5中文 2024-01-02 " + std::string(200, 'i'), "2024-01-02"},
        {"关键" + pad + "关键词 and 关键词", "关键词"},
        // Letters after bytes that begin no character, a first byte found in either case where
        // the rest does not follow, and a needle begun too near the end.
        {"\xC3" + pad + "\xE4\xB8\xAD\x80NEEDLE" + std::string(200, 'j'), "needle"},
        {"Needlx nEEDLx " + std::string(90, 'm') + "中文中文中文中文中文中文中文中文中文中文 nEEDLE end" +
             std::string(200, 'z'),
         "needle"},
        {pad + "needl", "needle"},
    };
    std::vector<std::int64_t> ids;
    for (std::size_t index = 0; index < cases.size(); ++index)
        ids.push_back(add({.path = "/n/s" + std::to_string(index) + ".md",
                           .title = "titlecase " + std::to_string(index),
                           .body = cases[index].first}));
    Database reference(databasePath, Database::Access::readOnly);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& [body, term] = cases[index];
        std::vector<SearchHit> hits{{*queries.document(ids[index]), "", {term}}};
        queries.attachSnippets(hits);
        EXPECT_EQ(hits[0].snippet, bench::referenceSnippet(reference, ids[index], term)) << index;
    }
    auto all = queries.search("titlecase", std::nullopt, 20, Snippets::omitted);
    ASSERT_EQ(all.size(), cases.size());
    const auto withSnippets = queries.search("titlecase", std::nullopt, 20, Snippets::included);
    queries.attachSnippets(std::span(all).subspan(3, 4));
    for (std::size_t index = 0; index < all.size(); ++index)
        EXPECT_EQ(all[index].snippet, index >= 3 && index < 7 ? withSnippets[index].snippet : "") << index;
}

// The ids a full-text table's own statement finds for a phrase are those listed in one call,
// in the same order, for each table a search reads: over several segments of each, with rows
// changed and removed since they were written.
TEST_F(QueriesSearchTest, RowsListedInOneCallAreThoseTheTableFinds) {
    std::vector<TestDocument> written;
    for (int batch = 0; batch < 5; ++batch) {
        std::vector<DocumentUpsert> upserts;
        for (int index = 0; index < 40; ++index) {
            const int number = batch * 40 + index;
            TestDocument sample{.path =
                                    "/n/" + std::to_string(number) + (number % 7 == 0 ? "中文.md" : ".md"),
                                .title = number % 5 == 0 ? "os notes" : "notes " + std::to_string(number),
                                .body = std::string(number % 3 == 0 ? "the os module" : "a module") +
                                        (number % 4 == 0 ? " 中文笔记" : "") + (number % 2 == 0 ? " x" : "")};
            upserts.push_back(upsert(sample));
            written.push_back(sample);
        }
        index.apply(upserts, {});
    }
    for (std::size_t number = 0; number < written.size(); number += 9)
        edit(written[number], "nothing of the kind");
    std::vector<std::string> removed;
    for (std::size_t number = 4; number < written.size(); number += 11)
        removed.push_back(written[number].path);
    index.apply({}, removed);

    Database reference(databasePath, Database::Access::readOnly);
    FullTextRank::install(reference);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"documents_short", *ShortTerms::token("os")},
        {"documents_short", *ShortTerms::titleToken("os")},
        {"documents_short", *ShortTerms::token("x")},
        {"documents_short", *ShortTerms::token("qz")},
        {"documents_cjk", "中文"},
        {"documents_cjk", "笔记"},
        {"documents_path_cjk", "中文"},
        {"documents_fts", "module"},
        {"documents_fts", "absent"},
    };
    for (const auto& [table, term] : cases) {
        const std::string quoted = "\"" + term + "\"";
        const auto expected =
            reference.query("SELECT rowid FROM " + table + " WHERE " + table + " MATCH ? ORDER BY rowid",
                            {quoted}, [](const Statement::Row& row) { return row.integer(0); });
        const auto listed =
            reference
                .queryOne("SELECT full_text_matching_rows(" + table + ") FROM " + table + " WHERE " + table +
                              " MATCH ? LIMIT 1",
                          {quoted},
                          [](const Statement::Row& row) { return FullTextRank::rowIDs(row.blobView(0)); })
                .value_or(std::vector<std::int64_t>());
        EXPECT_EQ(listed, expected) << table << " " << term;
        EXPECT_EQ(expected.empty(), term == *ShortTerms::token("qz") || term == "absent")
            << table << " " << term;
    }
}

// A search knows which tables the index has from its schema: a table gone since the last search
// (an index of an earlier version put back in place) is no longer read, nor one created missed.
TEST_F(QueriesSearchTest, TablesChangedSinceTheLastSearchAreSeen) {
    add({.path = "/n/os.md", .title = "os notes", .body = "the os module"});
    add({.path = "/n/other.md", .title = "other", .body = "an os call"});
    add({.path = "/n/none.md", .title = "none", .body = "nothing"});
    const Strings before = sorted(found("os"));
    ASSERT_EQ(before, (Strings{"os notes", "other"}));
    {
        Database other(databasePath);
        other.execute("ALTER TABLE documents_short RENAME TO saved_short");
    }
    EXPECT_EQ(sorted(found("os")), before) << "without the table of short tokens";
    {
        Database other(databasePath);
        other.execute("ALTER TABLE saved_short RENAME TO documents_short");
    }
    EXPECT_EQ(sorted(found("os")), before) << "with it back";
}

// The snippet's cleaning read as it is described, one code point at a time: lines and tabs
// split the excerpt into pieces, the pieces not empty are joined by single spaces, each pair of
// spaces in a row becomes one, space separators at both ends go.
std::string cleanedCodePointByCodePoint(std::string_view excerpt, bool truncatedStart) {
    std::string joinedText, piece;
    auto flush = [&] {
        if (piece.empty()) return;
        if (!joinedText.empty()) joinedText += ' ';
        joinedText += std::exchange(piece, {});
    };
    for (const char32_t scalar : unicode::codePoints(excerpt))
        if (scalar == U'\t' || unicode::isNewline(scalar))
            flush();
        else
            unicode::appendCodePoint(piece, scalar);
    flush();
    std::string halved;
    for (std::size_t index = 0; index < joinedText.size(); ++index) {
        halved += joinedText[index];
        if (joinedText[index] == ' ' && index + 1 < joinedText.size() && joinedText[index + 1] == ' ')
            ++index;
    }
    const std::u32string scalars = unicode::codePoints(halved);
    std::size_t first = 0, last = scalars.size();
    while (first < last && unicode::isSpaceOrTab(scalars[first]))
        ++first;
    while (last > first && unicode::isSpaceOrTab(scalars[last - 1]))
        --last;
    std::string cleaned = truncatedStart ? "\u2026" : "";
    for (std::size_t index = first; index < last; ++index)
        unicode::appendCodePoint(cleaned, scalars[index]);
    return cleaned;
}

// Every excerpt of up to four pieces drawn from the bytes that matter: each line separator,
// tab, ASCII and other space separators, letters, and sequences that are not UTF-8 (a cut
// sequence, a lone lead or trailing byte, an encoded surrogate, a byte never used), at a cut
// start and not.
TEST(QueriesSnippetCleaningTest, CleaningAgreesWithReadingCodePointByCodePoint) {
    const std::vector<std::string> pieces = {"a",
                                             " ",
                                             "\t",
                                             "\n",
                                             "\r",
                                             "\x0B",
                                             "\x0C",
                                             "\xC2\x85",
                                             "\xE2\x80\xA8",
                                             "\xE2\x80\xA9",
                                             "\xC2\xA0",
                                             "\xE3\x80\x80",
                                             "\xE2\x80\x89",
                                             "中",
                                             "\xE2\x80",
                                             "\xC2",
                                             "\x80",
                                             "\xED\xA0\x80",
                                             "\xFF",
                                             std::string(1, '\0')};
    const std::size_t excerpts =
        testing::forEverySequence(pieces.size(), 0, 4, [&](const std::vector<std::size_t>& picks) {
            if (::testing::Test::HasFailure()) return; // the first disagreement is enough
            std::string excerpt;
            for (const std::size_t index : picks)
                excerpt += pieces[index];
            for (const bool cut : {false, true})
                ASSERT_EQ(LibraryQueries::cleanSnippet(excerpt, cut),
                          cleanedCodePointByCodePoint(excerpt, cut))
                    << ::testing::PrintToString(excerpt) << (cut ? " cut" : "");
        });
    EXPECT_EQ(excerpts, 1u + 20 + 400 + 8000 + 160000);
}

} // namespace
} // namespace quillet
