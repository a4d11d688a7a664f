// The one-off maintenance passes as the service runs them at start: the metadata backfill in
// batches with a cursor that survives a restart, the sort under new source rules and the test
// of stored bodies for secrets, both with reads in between, and the full-text deduplication
// that ends in a vacuum, and the merging of the full-text index's segments after a scan. Each
// works on a real library scanned from files.
#include "LibraryCore/Index/KeptPhrases.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"
#include "LibraryCore/Store/FullTextSegments.hpp"
#include "ServiceSupport.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

using namespace quillet;
using namespace quillet::testing;

namespace {

std::int64_t count(ServiceHarness& h, const std::string& sql, const Database::Arguments& arguments = {}) {
    Database db = h.reader();
    return *db.queryOne(sql, arguments, [](const Statement::Row& row) { return row.integer(0); });
}

// Empty announcements (the backfill's) until nothing arrived for a while.
int emptyAnnouncements(ServiceHarness& h) {
    int empty = 0;
    for (const auto& change : h.changesSoFar(300ms))
        if (change.changed.empty() && change.contentChanged.empty()) ++empty;
    return empty;
}

class ServiceMaintenance : public ::testing::Test {
protected:
    // 650 notes, each linking to the next.
    void SetUp() override {
        for (int i = 1; i <= 650; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "n/%03d.md", i);
            h.write(name, "# Note " + std::to_string(i) + "\nsee [[" + std::to_string(i + 1) + "]]\n");
        }
        h.open().start();
        h.scan(ScanMode::full);
        h.close();
        ids = Database(h.databasePath())
                  .query("SELECT id FROM documents ORDER BY id", {},
                         [](const Statement::Row& row) { return row.integer(0); });
        ASSERT_EQ(ids.size(), 650u);
    }
    // The state a migration leaves: links to be built again from the stored bodies.
    void requestBackfill() {
        Database db(h.databasePath());
        db.run("DELETE FROM links");
        db.run("INSERT OR REPLACE INTO meta (key, value) VALUES ('metadata.backfill', '1')");
        db.run("DELETE FROM meta WHERE key = 'metadata.backfillCursor'");
    }
    std::int64_t linkSources() { return count(h, "SELECT COUNT(DISTINCT source_id) FROM links"); }

    ServiceHarness h;
    std::vector<std::int64_t> ids;
};

TEST_F(ServiceMaintenance, TheBackfillRebuildsEveryDocumentsLinksAndAnnouncesOnce) {
    requestBackfill();
    LogCapture log;
    LibraryService& service = h.open();
    service.start();
    // A save while the pass runs is answered.
    const auto loaded = DocumentWriter::load(h.path("n/001.md"));
    ASSERT_TRUE(loaded);
    EXPECT_NE(
        service.saveDocument(h.path("n/001.md"), loaded->text + "saved\n", loaded->format, loaded->hash),
        loaded->hash);

    ASSERT_TRUE(eventually([&] { return log.contains("已为 650 篇文档补建链接与标签"); })) << log.text();
    EXPECT_EQ(linkSources(), 650);
    EXPECT_EQ(h.meta("metadata.backfill"), std::nullopt);
    EXPECT_EQ(h.meta("metadata.backfillCursor"), std::nullopt);
    EXPECT_EQ(emptyAnnouncements(h), 1);

    // Without the flag nothing runs at the next start.
    h.close();
    LogCapture quiet;
    h.open().start();
    EXPECT_EQ(emptyAnnouncements(h), 0);
    EXPECT_FALSE(quiet.contains("补建链接"));
}

TEST_F(ServiceMaintenance, AFailedBatchKeepsTheFlagAndTheNextStartResumesAtTheCursor) {
    requestBackfill();
    {
        // Links of documents past the first batch cannot be written.
        Database db(h.databasePath());
        db.execute("CREATE TRIGGER refuse_late_links BEFORE INSERT ON links WHEN NEW.source_id > " +
                   std::to_string(ids[299]) + " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    {
        LogCapture log;
        h.open().start();
        ASSERT_TRUE(eventually([&] { return log.contains("已为 300 篇文档补建链接与标签"); }));
        EXPECT_TRUE(log.contains("操作失败："));
        EXPECT_EQ(emptyAnnouncements(h), 1) << "the batches that succeeded are announced";
        h.close();
    }
    EXPECT_EQ(h.meta("metadata.backfill"), "1");
    EXPECT_EQ(h.meta("metadata.backfillCursor"), std::to_string(ids[299]));
    EXPECT_EQ(linkSources(), 300);

    Database(h.databasePath()).execute("DROP TRIGGER refuse_late_links");
    LogCapture log;
    h.open().start();
    ASSERT_TRUE(eventually([&] { return log.contains("已为 350 篇文档补建链接与标签"); }));
    EXPECT_EQ(linkSources(), 650);
    EXPECT_EQ(h.meta("metadata.backfill"), std::nullopt);
}

// An index sorted under older source rules is sorted again at start. The list and every other
// read come in between its writes: a read made meanwhile may see part of the library sorted
// anew, and no read waits for the whole pass.
TEST_F(ServiceMaintenance, ReadsComeInBetweenTheWritesOfASortUnderNewSourceRules) {
    const std::string sorted = Database(h.databasePath())
                                   .queryOne("SELECT source FROM documents LIMIT 1", {},
                                             [](const Statement::Row& row) { return row.text(0); })
                                   .value_or("");
    const DocumentSource stale =
        sorted == storedName(DocumentSource::downloads) ? DocumentSource::desktop : DocumentSource::downloads;
    {
        Database db(h.databasePath());
        db.run("UPDATE documents SET source = ?", {std::string(storedName(stale))});
    }
    h.setMeta("classifier.sourceVersion", std::nullopt);

    LibraryService& service = h.open();
    service.start();
    // Read after read with no pause, each on the service's executor as the list's are: each
    // waits behind whatever the executor holds.
    const std::string staleCount = "SELECT COUNT(*) FROM documents WHERE source = ?";
    std::set<std::int64_t> staleCounts;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!staleCounts.contains(0) && std::chrono::steady_clock::now() < deadline)
        staleCounts.insert(service.queries(
            [&](LibraryQueries&) { return count(h, staleCount, {std::string(storedName(stale))}); }));
    ASSERT_TRUE(staleCounts.contains(0)) << "the documents were never sorted anew";
    EXPECT_TRUE(std::any_of(staleCounts.begin(), staleCounts.end(), [](std::int64_t count) {
        return count > 0 && count < 650;
    })) << "no read came in while the documents were being sorted";
    EXPECT_TRUE(
        eventually([&] { return h.meta("classifier.sourceVersion") == LibraryService::sourceRuleVersion; }));
    EXPECT_EQ(count(h, "SELECT COUNT(*) FROM documents WHERE source = ?", {sorted}), 650);
}

// An index from before the secret flag opens without reading every stored body; a pass at start
// tests them, and until it has, a document's flag is tested when it is asked for.
TEST_F(ServiceMaintenance, TheBodiesAnOlderIndexStoredUntestedAreTestedAtStart) {
    h.write("keys.md", "# Keys\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
    h.open().start();
    h.scan(ScanMode::changesOnly);
    h.close();
    const auto keys = h.idOf(h.path("keys.md"));
    ASSERT_TRUE(keys);
    {
        Database db(h.databasePath());
        db.run("UPDATE documents SET holds_secret = NULL");
    }
    h.setMeta(LibraryIndex::secretFlagsKey, "1");

    LibraryService& service = h.open();
    const auto holding = service.queries([&](LibraryQueries& q) {
        return q.documentsHoldingSecrets({*keys, ids[0]});
    });
    EXPECT_EQ(holding, std::set<std::int64_t>{*keys});
    service.start();
    ASSERT_TRUE(eventually([&] { return !h.meta(LibraryIndex::secretFlagsKey); }));
    EXPECT_EQ(count(h, "SELECT COUNT(*) FROM documents WHERE holds_secret IS NULL"), 0);
    EXPECT_EQ(count(h, "SELECT COUNT(*) FROM documents WHERE holds_secret = 1"), 1);
    EXPECT_EQ(count(h, "SELECT holds_secret FROM documents WHERE id = ?", {*keys}), 1);
}

TEST(ServiceMaintenanceDedupe, CopiesShareOneBodyAndTheFileShrinks) {
    ServiceHarness h;
    for (const char* name : {"a.md", "b.md", "c.md"})
        h.write(std::string("dup/") + name, "# Same\nidentical words in every copy\n");
    h.write("other.md", "# Other\nsomething else\n");
    h.open().start();
    h.scan(ScanMode::full);
    h.close();
    // The copy that holds the shared body, and the two that use it.
    const auto holder = count(h, "SELECT body_id FROM documents WHERE path = ?", {h.path("dup/a.md")});
    std::vector<std::int64_t> copies;
    for (const char* name : {"dup/a.md", "dup/b.md", "dup/c.md"})
        if (*h.idOf(h.path(name)) != holder) copies.push_back(*h.idOf(h.path(name)));
    ASSERT_EQ(copies.size(), 2u);
    const auto b = copies[0];
    const auto c = copies[1];
    {
        // The state of a library written before copies shared their body, with free pages.
        LibraryIndex index(h.databasePath());
        for (const auto id : {b, c})
            index.replaceFullText(id, "Same", h.path("dup/x.md"), "# Same\nidentical words in every copy\n");
        Database db(h.databasePath());
        db.run("UPDATE documents SET body_id = id WHERE id IN (?, ?)", {b, c});
        index.setMeta("ballast", std::string(4'000'000, 'x'));
        index.setMeta("ballast", std::nullopt);
        index.setMeta("fulltext.dedupe", "1");
    }
    ASSERT_GT(count(h, "PRAGMA freelist_count"), 0);

    LogCapture log;
    LibraryService& service = h.open();
    service.start();
    ASSERT_TRUE(eventually([&] { return log.contains("已去掉 2 份副本里重复存的正文"); })) << log.text();
    ASSERT_TRUE(eventually([&] { return !h.meta("fulltext.dedupe"); }));
    EXPECT_EQ(count(h, "SELECT body_id FROM documents WHERE id = ?", {b}), holder);
    EXPECT_EQ(count(h, "SELECT body_id FROM documents WHERE id = ?", {c}), holder);
    EXPECT_EQ(count(h, "PRAGMA freelist_count"), 0) << "vacuumed";
    EXPECT_EQ(emptyAnnouncements(h), 0) << "the deduplication announces nothing";

    const auto hits = service.queries([](LibraryQueries& q) {
        return q.search("identical words", std::nullopt, 10, LibraryQueries::Snippets::omitted);
    });
    EXPECT_EQ(hits.size(), 3u) << "every copy is still found by its words";
}

// The leaf pages of each of the full-text index's segments, as the file holds them now.
std::vector<std::int64_t> fullTextSegments(ServiceHarness& h) {
    Database db = h.reader();
    const auto structure =
        db.queryOne("SELECT block FROM documents_fts_data WHERE id = ?", {FullTextSegments::structureRow},
                    [](const Statement::Row& row) { return std::string(row.blobView(0)); });
    return FullTextSegments::segmentPages(structure.value_or("")).value_or(std::vector<std::int64_t>{});
}

TEST(ServiceMaintenanceCompaction, WorthItOnceTheSegmentsBesidesTheLargestHoldAQuarter) {
    const struct {
        std::vector<std::int64_t> pages;
        bool worth;
    } cases[] = {
        {{}, false},
        {{5000}, false},
        {{3001, 1000}, false},
        {{3000, 1000}, true},
        {{1, 1}, true},
        {{10, 10, 10}, true},
        {{24660, 2, 3, 9}, false},
        {{459, 2325, 2375, 2353, 2358, 23, 1656, 116, 1639, 1546, 17225, 24922, 24660}, true},
    };
    for (const auto& example : cases)
        EXPECT_EQ(LibraryIndex::fullTextWorthCompacting(example.pages), example.worth)
            << ::testing::PrintToString(example.pages);
}

// Two scans of 300 notes each leave the full-text index in two segments of like size; the
// service then merges them into one, a step at a time, and the search finds every note as before.
// A scan that writes one note leaves its small segment to the table's own merging; a merge asked
// for and cut short is taken up at the next start.
TEST(ServiceMaintenanceCompaction, ScansLeavingSegmentsOfLikeSizeAreFollowedByTheirMerging) {
    ServiceHarness h;
    auto writeNotes = [&](const std::string& folder) {
        for (int i = 1; i <= 300; ++i) // fewer than a held project's count in each folder
            h.write(folder + std::to_string(i % 30) + "/" + std::to_string(i) + ".md",
                    "# Note " + std::to_string(i) + "\nwords of the note in " + folder + "\n");
    };
    writeNotes("alpha");
    LogCapture log;
    LibraryService* service = &h.open();
    service->start();
    h.scan(ScanMode::full);
    // The scan's end announces it and then queues the step that asks for the merging: a step
    // queued once one queued on hearing the announcement has run comes after it.
    auto stepsAfterTheScan = [&] {
        service->currentConfiguration();
        service->currentConfiguration();
    };
    stepsAfterTheScan();
    EXPECT_EQ(fullTextSegments(h).size(), 1u);
    EXPECT_FALSE(h.meta(LibraryIndex::fullTextCompactionKey));

    // Written while the service is closed, the notes are found by one scan: written under a
    // running service, its watcher rescanned their folders one at a time, in small writes.
    h.close();
    writeNotes("beta");
    service = &h.open();
    service->start();
    h.scan(ScanMode::changesOnly);
    ASSERT_TRUE(eventually([&] { return log.contains("全文索引已合为一段"); }))
        << log.text() << ::testing::PrintToString(fullTextSegments(h));
    ASSERT_TRUE(eventually([&] { return !h.meta(LibraryIndex::fullTextCompactionKey); }));
    EXPECT_EQ(fullTextSegments(h).size(), 1u);
    auto hits = [&](const char* text) {
        std::vector<std::int64_t> ids;
        for (const SearchHit& hit : h.service().queries([&](LibraryQueries& q) {
                 return q.search(text, std::nullopt, 1000, LibraryQueries::Snippets::omitted);
             }))
            ids.push_back(hit.document.id);
        return ids;
    };
    EXPECT_EQ(hits("words of the note").size(), 600u);
    EXPECT_EQ(hits("note in beta").size(), 300u);

    h.write("alpha7/7.md", "# Note 7\nother words now\n");
    h.scan(ScanMode::changesOnly);
    stepsAfterTheScan();
    EXPECT_EQ(fullTextSegments(h).size(), 2u);
    EXPECT_FALSE(h.meta(LibraryIndex::fullTextCompactionKey));
    EXPECT_EQ(hits("other words").size(), 1u);
    const std::vector<std::int64_t> ranked = hits("words");
    EXPECT_EQ(ranked.size(), 600u);

    h.close();
    h.setMeta(LibraryIndex::fullTextCompactionKey, "1");
    h.open().start();
    ASSERT_TRUE(eventually([&] { return !h.meta(LibraryIndex::fullTextCompactionKey); }));
    EXPECT_EQ(fullTextSegments(h).size(), 1u);
    EXPECT_EQ(hits("words"), ranked);
    EXPECT_EQ(hits("other words").size(), 1u);
}

// A started service over notes that more rows than a common phrase needs hold "the plan" in,
// every tenth of them "a budget" too; `search` gives the first 20 hits, read on the service.
class ServiceMaintenanceKeptPhrases : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::int64_t note = 0; note <= KeptPhrases::commonRows; ++note)
            // Fewer than a held project's count in each folder.
            h.write("notes" + std::to_string(note % 30) + "/" + std::to_string(note) + ".md",
                    "# Note " + std::to_string(note) + "\nthe plan of " + std::to_string(note * 7) +
                        (note % 10 == 0 ? " with a budget" : "") + "\n");
        service = &h.open();
        service->start();
        h.scan(ScanMode::full);
    }
    std::vector<std::int64_t> search(const char* text) {
        std::vector<std::int64_t> ids;
        for (const SearchHit& hit : service->queries([&](LibraryQueries& q) {
                 return q.search(text, std::nullopt, 20, LibraryQueries::Snippets::omitted);
             }))
            ids.push_back(hit.document.id);
        return ids;
    }
    std::int64_t keptRows(const char* phrase) {
        return count(h, "SELECT rows FROM kept_phrases WHERE phrase = ?", {std::string(phrase)});
    }

    ServiceHarness h;
    LibraryService* service = nullptr;
};

// A phrase searched alone that more rows hold than a common phrase needs is kept once it is
// searched a second time, by a step of the writer after the read; a phrase searched once is not.
// Read from the kept rows, the search gives what it gave before. A large batch lets it go, and it
// is kept again when searched again.
TEST_F(ServiceMaintenanceKeptPhrases, ACommonPhraseSearchedAgainIsKept) {
    const auto ranked = search("plan");
    ASSERT_EQ(ranked.size(), 20u);
    search("note");
    EXPECT_EQ(count(h, "SELECT count(*) FROM kept_phrases"), 0) << "searched once";
    EXPECT_EQ(search("plan"), ranked);
    ASSERT_TRUE(eventually([&] { return count(h, "SELECT count(*) FROM kept_phrases") == 1; }));
    EXPECT_EQ(keptRows("\"plan\""), KeptPhrases::commonRows + 1);
    EXPECT_EQ(search("plan"), ranked);

    // A batch as large as a scan's lets it go; searched again, it is kept again. The batch is
    // handed to the service's writer directly, of notes outside the roots that no watcher sees.
    std::vector<DocumentUpsert> batch;
    for (std::int64_t note = 0; note < KeptPhrases::bulkRows; ++note) {
        const auto file = FileStat::read(
            h.temp()
                .write("outside/" + std::to_string(note) + ".md",
                       "# More " + std::to_string(note) + "\nthe plan " + std::to_string(note) + "\n")
                .string());
        ASSERT_TRUE(file);
        batch.push_back(DocumentUpsert{*file, DocumentReader::read(*file), DocumentClassification{}, false});
    }
    ASSERT_TRUE(service->apply(batch, {}));
    ASSERT_EQ(count(h, "SELECT count(*) FROM kept_phrases"), 0);
    const auto again = search("plan");
    EXPECT_EQ(again.size(), 20u);
    ASSERT_TRUE(eventually([&] { return count(h, "SELECT count(*) FROM kept_phrases") == 1; }));
    EXPECT_EQ(keptRows("\"plan\""), KeptPhrases::commonRows + 1 + KeptPhrases::bulkRows);
    EXPECT_EQ(search("plan"), again);
}

// The phrases of a search of several whose ranking read more rows of them than a common phrase
// needs are kept once that search comes a second time, each with its own rows, a rare one too; the
// search then reads them joined, and gives what it gave before.
TEST_F(ServiceMaintenanceKeptPhrases, ThePhrasesOfASearchOfSeveralSearchedAgainAreKept) {
    const auto ranked = search("budget plan");
    ASSERT_EQ(ranked.size(), 20u);
    search("note");
    EXPECT_EQ(count(h, "SELECT count(*) FROM kept_phrases"), 0) << "searched once";
    EXPECT_EQ(search("budget plan"), ranked);
    ASSERT_TRUE(eventually([&] { return count(h, "SELECT count(*) FROM kept_phrases") == 2; }));
    EXPECT_EQ(keptRows("\"plan\""), KeptPhrases::commonRows + 1);
    EXPECT_EQ(keptRows("\"budget\""), KeptPhrases::commonRows / 10 + 1);
    EXPECT_EQ(search("budget plan"), ranked);
}

// The phrases taken are those of the last search alone: a rare phrase searched after a common
// one that nobody took leaves none to keep.
TEST_F(ServiceMaintenanceKeptPhrases, OnlyTheLastSearchsCommonPhrasesAreTaken) {
    service->queries([&](LibraryQueries& queries) {
        queries.search("plan", std::nullopt, 20, LibraryQueries::Snippets::omitted);
        queries.search("budget", std::nullopt, 20, LibraryQueries::Snippets::omitted);
        EXPECT_EQ(queries.takeCommonPhrases(), std::vector<std::string>{}) << "a rare phrase last";
        queries.search("plan", std::nullopt, 20, LibraryQueries::Snippets::omitted);
        EXPECT_EQ(queries.takeCommonPhrases(), std::vector<std::string>{"\"plan\""});
        return true;
    });
}

// A phrase searched all along stays kept while the phrases of other searches fill the room, and a
// phrase let go to make room is kept again when searched again. Marked used only the first time
// in a run, the phrase searched all along went as if never searched since, and the service,
// counting it kept, never kept either phrase again.
TEST_F(ServiceMaintenanceKeptPhrases, APhraseSearchedAllAlongStaysKeptAndOneLetGoForRoomComesBack) {
    for (int twice = 0; twice < 2; ++twice)
        search("the");
    ASSERT_TRUE(eventually([&] { return keptRows("\"the\"") > 0; }));
    // Each "plan N" twice: N and "plan" kept, "the" let go once the room is full.
    for (std::int64_t note = 100; note < 100 + KeptPhrases::capacity; ++note) {
        const std::string number = std::to_string(note * 7);
        for (int twice = 0; twice < 2; ++twice)
            ASSERT_FALSE(search(("plan " + number).c_str()).empty()) << number;
        ASSERT_TRUE(eventually([&] { return keptRows(("\"" + number + "\"").c_str()) > 0; })) << number;
    }
    EXPECT_EQ(count(h, "SELECT count(*) FROM kept_phrases"), KeptPhrases::capacity);
    EXPECT_EQ(keptRows("\"the\""), 0) << "the least recently searched made room";
    EXPECT_EQ(keptRows("\"plan\""), KeptPhrases::commonRows + 1) << "searched by every search";
    const auto ranked = search("the");
    EXPECT_EQ(ranked.size(), 20u);
    search("the");
    ASSERT_TRUE(eventually([&] { return keptRows("\"the\"") > 0; })) << "searched again";
    EXPECT_EQ(search("the"), ranked);
}

} // namespace
