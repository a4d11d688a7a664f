/*
 * Runs whole scans over a small home folder and compares the report with what ended up in the
 * index, which is read over a separate connection. The usual path is to write files, open and
 * start the service, scan, and wait for the scanFinished event that carries the report. Tests
 * about changes made while nothing runs close the service first and open a new one on the same
 * database. Where a scan has to be caught halfway, a gated pre-scan holds it until the test calls
 * release, so the order of steps does not depend on timing.
 */
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "ServiceSupport.hpp"

#include <thread>

using namespace quillet;
using namespace quillet::testing;

TEST(ServiceScan, FullScanClassifiesIndexesAndRecordsItsBaseline) {
    ServiceHarness h;
    h.write("notes/plan.md", "# 计划\n");
    h.write(".claude/CLAUDE.md", "# Agent rules\n");
    h.write("proj/README.md", "# Project\n");
    h.write("proj/node_modules/dep/README.md", "# dependency\n");
    h.write("proj/build/out.md", "# generated\n");
    h.write("proj/notes.txt", "not markdown");
    // An empty .git folder is enough to make proj a project root, which gives README.md its source
    // and its project_root below.
    std::filesystem::create_directories(h.temp() / "home/proj/.git");
    LibraryService& service = h.open();
    // On a fresh database nothing is stored yet, so start returns a default state.
    EXPECT_EQ(service.start(), LibraryState{});

    const ScanReport report = h.scan(ScanMode::full);
    EXPECT_FALSE(report.cancelled);
    // Three of the six files count: plan.md, CLAUDE.md and the project's README.md. The ones under
    // node_modules and build are excluded by folder, notes.txt by its extension.
    EXPECT_EQ(report.inserted, 3);
    EXPECT_EQ(report.crawlFound, 3);
    // There is no pre-scan source here: the crawl finds everything and no pre-scan count or
    // coverage difference is reported as if one had run.
    EXPECT_EQ(report.spotlightTotal, std::nullopt);
    EXPECT_EQ(report.spotlightAccepted, std::nullopt);
    EXPECT_EQ(report.spotlightOnly, std::nullopt);
    EXPECT_EQ(report.crawlOnly, std::nullopt);
    // A completed scan sets this even when nothing was filtered out; an empty map is not the same
    // as no value, which a cancelled scan reports.
    ASSERT_TRUE(report.outOfScope);
    EXPECT_TRUE(report.outOfScope->empty());

    EXPECT_EQ(h.column(h.path(".claude/CLAUDE.md"), "source"), "claudeCode");
    EXPECT_EQ(h.column(h.path("proj/README.md"), "source"), "codeRepo");
    EXPECT_EQ(h.column(h.path("proj/README.md"), "project_root"), h.path("proj"));
    EXPECT_FALSE(h.idOf(h.path("proj/node_modules/dep/README.md")));
    EXPECT_FALSE(h.idOf(h.path("proj/build/out.md")));
    EXPECT_EQ(h.documentCount(), 3);
    const auto plan = service.queries([&](LibraryQueries& q) { return q.document(h.path("notes/plan.md")); });
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->title, "计划");

    EXPECT_EQ(h.meta("scan.scannedRoots"), JSON(std::vector<std::string>{h.home()}).dump());
    ASSERT_TRUE(h.meta("scan.lastReport"));
    // Reading the stored JSON back and comparing the whole report shows that no compared field is
    // lost on the way to the database.
    EXPECT_EQ(JSON::parse(*h.meta("scan.lastReport")).get<ScanReport>(), report);
    EXPECT_FALSE(service.isScanning());

    // An unchanged tree: nothing read, nothing written.
    const ScanReport again = h.scan(ScanMode::changesOnly);
    EXPECT_EQ(again.inserted, 0);
    EXPECT_EQ(again.updated, 0);
    EXPECT_EQ(again.removed, 0);
    EXPECT_FALSE(again.spotlightTotal);
}

TEST(ServiceScan, ChangesOnlyScanRereadsChangedFilesAndCleansWhatIsGoneOrExcluded) {
    ServiceHarness h;
    h.write("a.md", "# a\n");
    h.write("b.md", "# b\n");
    h.write("c.md", "# c\n");
    h.write("keep/d.md", "# d\n");
    h.open().start();
    h.scan(ScanMode::full);
    // The service has to be down while the files change, or its watcher could pick the changes up
    // before the scan does.
    h.close();
    // Changed while nobody watched, and no catching up at the next start: only the scan sees it.
    h.setMeta("fsevents.lastEventId", std::nullopt);

    // Same size, new modification time: read again.
    h.write("a.md", "# A\n");
    const auto later = std::filesystem::last_write_time(h.path("a.md")) + std::chrono::seconds(5);
    // Moves the time five seconds ahead, so it differs even where the file system stores times
    // coarsely.
    std::filesystem::last_write_time(h.path("a.md"), later);
    std::filesystem::remove(h.path("b.md"));
    LibraryService& service = h.open();
    service.start();
    LibraryConfiguration excluding = h.configuration();
    excluding.rules.excluded.push_back("keep");
    service.update(excluding); // rules only: no scan of its own

    const ScanReport report = h.scan(ScanMode::changesOnly);
    // Only a.md is read again; c.md is unchanged and does not count.
    EXPECT_EQ(report.updated, 1);
    // One removal is b.md, gone from disk, the other is keep/d.md, which still exists but is now
    // excluded by the rules.
    EXPECT_EQ(report.removed, 2);
    EXPECT_FALSE(h.idOf(h.path("b.md")));
    EXPECT_FALSE(h.idOf(h.path("keep/d.md")));
    EXPECT_TRUE(h.idOf(h.path("c.md")));
}

TEST(ServiceScan, PreScanResultsAreFilteredAndAFileFoundTwiceIsReadOnce) {
    ServiceHarness h;
    h.write("UPPER.MD", "# upper\n");
    h.write("both.md", "# both\n");
    h.write("node_modules/x.md", "# excluded folder\n");
    h.write("folder.md/inside", "x");
    h.temp().write("elsewhere/out.md", "# outside every root\n");
    // Two of these six paths pass: UPPER.MD, since the extension is matched in any case, and
    // both.md. The others fall out for an excluded folder, a name without a Markdown extension
    // inside a folder called folder.md, a place outside the root, and a file that does not exist.
    auto preScan = std::make_shared<GatedPreScan>(std::vector<std::string>{
        h.path("UPPER.MD"), h.path("both.md"), h.path("node_modules/x.md"), h.path("folder.md/inside"),
        (h.temp() / "elsewhere/out.md").string(), h.path("missing.md")});
    // Opened beforehand, so the pre-scan returns at once; this test needs its paths and not its
    // gate.
    preScan->release();
    LibraryService& service = h.open({.preScan = preScan});
    service.start();

    const ScanReport report = h.scan(ScanMode::full);
    EXPECT_EQ(report.spotlightTotal, 6);
    EXPECT_EQ(report.spotlightAccepted, 2);
    // The crawl meets the same two files, so neither side has one to itself and two are inserted,
    // not four.
    EXPECT_EQ(report.crawlFound, 2);
    EXPECT_EQ(report.spotlightOnly, 0);
    EXPECT_EQ(report.crawlOnly, 0);
    EXPECT_EQ(report.inserted, 2);
}

TEST(ServiceScan, CancellingGivesACancelledReportThatRemovesNothing) {
    ServiceHarness h;
    h.write("gone.md", "# gone\n");
    h.write("stays.md", "# stays\n");
    h.open().start();
    h.scan(ScanMode::full);
    // Kept for comparison: a cancelled scan must not touch the roots recorded by the last complete
    // one.
    const auto roots = h.meta("scan.scannedRoots");
    h.close();
    h.setMeta("fsevents.lastEventId", std::nullopt); // no catching up at the next start
    std::filesystem::remove(h.path("gone.md"));
    h.write("new.md", "# new\n");

    auto preScan = std::make_shared<GatedPreScan>(std::vector<std::string>{h.path("new.md")});
    LibraryService& service = h.open({.preScan = preScan});
    service.start();
    service.scan(ScanMode::full);
    // Without this wait the cancel could arrive before the scan has reached the pre-scan.
    preScan->waitUntilEntered();
    service.cancelScan();
    EXPECT_TRUE(service.isScanning()); // until the scan has wound down
    preScan->release();

    const auto report = h.waitForScanFinished();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->cancelled);
    EXPECT_EQ(report->removed, 0);
    EXPECT_EQ(report->inserted, 0);
    // No value here, since a scan that stopped early cannot say what is out of scope.
    EXPECT_FALSE(report->outOfScope);
    // The file is gone but its row stays: a scan that did not finish cannot tell a missing file
    // from one it has not reached.
    EXPECT_TRUE(h.idOf(h.path("gone.md")));
    EXPECT_FALSE(h.idOf(h.path("new.md")));
    EXPECT_EQ(h.meta("scan.scannedRoots"), roots);
    EXPECT_EQ(JSON::parse(*h.meta("scan.lastReport")).get<ScanReport>(), *report);
    // Polled, because the finished event may arrive a moment before the flag is cleared.
    EXPECT_TRUE(eventually([&] { return !service.isScanning(); }));
    // The scan's tuning of the full-text table ends with the scan, cancelled or not.
    EXPECT_EQ(h.reader().queryOne("SELECT group_concat(k) FROM documents_fts_config", {},
                                  [](const Statement::Row& row) { return row.text(0); }),
              "version");
}

TEST(ServiceScan, ALargeNewProjectFolderIsHeldUntilAccepted) {
    // Declared before the harness so that it is destroyed after it; the service may still log
    // while it closes.
    LogCapture log;
    ServiceHarness h;
    std::filesystem::create_directories(h.temp() / "home/big/.git");
    // 101 documents here against 100 in small put the two projects on either side of the limit:
    // the first is held, the second is not.
    for (int k = 0; k < 101; ++k)
        h.write("big/doc-" + std::to_string(k) + ".md", "# doc " + std::to_string(k) + "\n");
    std::filesystem::create_directories(h.temp() / "home/small/.git");
    for (int k = 0; k < 100; ++k)
        h.write("small/doc-" + std::to_string(k) + ".md", "# small " + std::to_string(k) + "\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);

    EXPECT_TRUE(log.contains("新出现的大文件夹先待确认：1 个"));
    EXPECT_EQ(h.column(h.path("big/doc-0.md"), "tier"), "3");
    EXPECT_EQ(h.column(h.path("small/doc-0.md"), "tier"), "0");
    // Returns how many documents were released, here all 101 of the folder, and their tier goes
    // from 3 back to 0.
    EXPECT_EQ(service.acceptHeldProjects({h.path("big")}), 101);
    EXPECT_EQ(h.column(h.path("big/doc-0.md"), "tier"), "0");
}

TEST(ServiceScan, AFilterChangeDuringAScanStartsAChangesOnlyScanRightAfterIt) {
    ServiceHarness h;
    h.write("a.md", "# a\n");
    h.open().start();
    h.scan(ScanMode::full);
    // Given no paths, it adds nothing to the scan and serves only to hold it open.
    auto preScan = std::make_shared<GatedPreScan>();
    LibraryService& service = h.open({.preScan = preScan});
    service.start();
    service.scan(ScanMode::full);
    preScan->waitUntilEntered();
    LibraryConfiguration changed = h.configuration();
    changed.filter.maximumAge = ImportFilter::MaximumAge::oneYear;
    service.update(changed);
    // Were this request queued, the second report below could be a full scan instead of the one
    // the filter change asks for.
    service.scan(ScanMode::full); // ignored: one scan at a time
    preScan->release();

    const auto first = h.waitForScanFinished();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mode, ScanMode::full);
    const auto second = h.waitForScanFinished();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->mode, ScanMode::changesOnly);
}

TEST(ServiceScan, AFilterChangeRemovesExcludedDocumentsUnlessTheUserKeptThem) {
    ServiceHarness h;
    h.write(".claude/plans/one.md", "# one\n");
    h.write(".claude/plans/two.md", "# two\n");
    h.write("notes/keep.md", "# note\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    // The star counts as the user's wish to keep the document and has to be set before the filter
    // changes.
    service.setStarred(*h.idOf(h.path(".claude/plans/two.md")), true);

    LibraryConfiguration changed = h.configuration();
    changed.filter.excludedSources.insert(DocumentSource::claudeCode);
    service.update(changed);
    // Already gone when update returns, before the follow-up scan has been waited for.
    EXPECT_FALSE(h.idOf(h.path(".claude/plans/one.md")));
    EXPECT_TRUE(h.idOf(h.path(".claude/plans/two.md")));

    const auto report = h.waitForScanFinished();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->mode, ScanMode::changesOnly);
    ASSERT_TRUE(report->outOfScope);
    // Two files belong to the excluded source but one is counted; the starred one stays in the
    // index.
    EXPECT_EQ(report->outOfScope->at(DocumentSource::claudeCode), 1);
    EXPECT_TRUE(h.idOf(h.path(".claude/plans/two.md")));
    EXPECT_TRUE(h.idOf(h.path("notes/keep.md")));
}
