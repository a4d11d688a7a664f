#include "LibraryCore/Index/LibraryIndex.hpp"
#include "ServiceSupport.hpp"

using namespace quillet;
using namespace quillet::testing;

namespace {

bool isChangeOf(const LibraryEvent& event, std::int64_t id, bool content) {
    const auto* changed = event.as<LibraryEvent::DocumentsChanged>();
    return changed && changed->changed.contains(id) && (!content || changed->contentChanged.contains(id));
}

} // namespace

TEST(ServiceWatch, EditingAWatchedFileAnnouncesItsIdAsChangedInContent) {
    ServiceHarness h;
    h.write("notes/a.md", "# a\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    const auto id = h.idOf(h.path("notes/a.md"));
    ASSERT_TRUE(id);

    h.write("notes/a.md", "# a\n\nmore text\n");
    EXPECT_TRUE(h.waitForEvent([&](const LibraryEvent& e) { return isChangeOf(e, *id, true); }, 5s));
    EXPECT_EQ(h.column(h.path("notes/a.md"), "title"), "a");
}

TEST(ServiceWatch, RenamesKeepTheDocumentAndAnotherExtensionRemovesIt) {
    ServiceHarness h;
    h.write("notes/a.md", "# a\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    const auto id = h.idOf(h.path("notes/a.md"));
    ASSERT_TRUE(id);
    service.setStarred(*id, true);
    {
        LibraryIndex tagger(h.databasePath());
        tagger.addTag("工作", {*id});
    }

    std::filesystem::rename(h.path("notes/a.md"), h.path("notes/b.md"));
    ASSERT_TRUE(eventually([&] { return h.idOf(h.path("notes/b.md")).has_value(); }));
    EXPECT_EQ(h.idOf(h.path("notes/b.md")), id);
    EXPECT_FALSE(h.idOf(h.path("notes/a.md")));
    EXPECT_EQ(h.column(h.path("notes/b.md"), "starred"), "1");
    Database db = h.reader();
    EXPECT_EQ(db.queryOne("SELECT COUNT(*) FROM document_tags WHERE document_id = ?", {*id},
                          [](const Statement::Row& row) { return row.integer(0); }),
              1);

    h.dropEvents();
    std::filesystem::rename(h.path("notes/b.md"), h.path("notes/b.txt"));
    // The removal itself is waited for: an announcement of the rename before it may still be on
    // its way on a busy machine.
    EXPECT_TRUE(eventually([&] { return h.documentCount() == 0; }));
    EXPECT_TRUE(h.waitForEvent([&](const LibraryEvent& e) { return isChangeOf(e, *id, false); }, 5s));
}

TEST(ServiceWatch, FoldersMovedInAreIndexedAndFoldersMovedOutLeave) {
    ServiceHarness h;
    h.write("notes/a.md", "# a\n");
    h.temp().write("outside/pack/one.md", "# one\n");
    h.temp().write("outside/pack/deeper/two.md", "# two\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);

    std::filesystem::rename(h.temp() / "outside/pack", h.path("pack"));
    EXPECT_TRUE(eventually([&] { return h.idOf(h.path("pack/deeper/two.md")).has_value(); }));
    EXPECT_TRUE(h.idOf(h.path("pack/one.md")));

    std::filesystem::rename(h.path("pack"), h.temp() / "gone");
    EXPECT_TRUE(eventually([&] { return h.documentCount() == 1; }));
}

TEST(ServiceWatch, AChangeMadeWhileTheServiceWasStoppedIsIndexedAtTheNextStart) {
    ServiceHarness h;
    h.write("a.md", "# a\n");
    h.write("b.md", "# b\n");
    h.open().start();
    h.scan(ScanMode::full);
    h.close();
    ASSERT_TRUE(h.meta("fsevents.lastEventId"));

    h.write("a.md", "# a, edited while nobody watched\n");
    std::filesystem::remove(h.path("b.md"));
    h.write("sub/c.md", "# c\n");

    LibraryService& service = h.open();
    const LibraryState state = service.start();
    EXPECT_TRUE(state.hasBaseline);
    EXPECT_TRUE(eventually([&] {
        return h.idOf(h.path("sub/c.md")) && !h.idOf(h.path("b.md")) &&
               h.column(h.path("a.md"), "title") == "a, edited while nobody watched";
    }));
}

TEST(ServiceWatch, WithoutEnoughWatchesTheLibraryFallsBackToPeriodicScans) {
    LogCapture log;
    ServiceHarness h;
    h.write("one/a.md", "# a\n");
    h.write("two/b.md", "# b\n");
    LibraryService::Options options;
    options.watchLimit = 1;
    options.fallbackScanInterval = std::chrono::milliseconds(200);
    LibraryService& service = h.open(options);
    service.start();
    h.scan(ScanMode::full);
    EXPECT_TRUE(log.contains("无法开始监听文件变化"));

    h.write("two/c.md", "# c\n");
    EXPECT_TRUE(eventually([&] { return h.idOf(h.path("two/c.md")).has_value(); }));
}

TEST(ServiceWatch, AMovedRootStartsAChangesOnlyScan) {
    ServiceHarness h;
    std::filesystem::create_directories(h.temp() / "second");
    h.temp().write("second/x.md", "# x\n");
    h.write("a.md", "# a\n");
    LibraryConfiguration configuration = h.configuration();
    configuration.roots.push_back((h.temp() / "second").string());
    LibraryService& service = h.open(configuration);
    service.start();
    h.scan(ScanMode::full);
    ASSERT_EQ(h.documentCount(), 2);

    std::filesystem::rename(h.temp() / "second", h.temp() / "moved");
    const auto report = h.waitForScanFinished(5s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->mode, ScanMode::changesOnly);
    // A root that is missing as a whole (renamed away, an unmounted drive) keeps its documents.
    EXPECT_EQ(report->removed, 0);
    EXPECT_EQ(h.documentCount(), 2);
}

TEST(ServiceWatch, ARulesChangeRestartsWatchingWithoutScanningOrRemoving) {
    ServiceHarness h;
    h.write("notes/a.md", "# a\n");
    h.write("other/b.md", "# b\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    h.write("notes/a.md", "# a, seen by the first watches\n");
    ASSERT_TRUE(eventually(
        [&] { return h.column(h.path("notes/a.md"), "title") == "a, seen by the first watches"; }));

    LibraryConfiguration changed = h.configuration();
    changed.rules.excluded.push_back("notes");
    service.update(changed);
    EXPECT_FALSE(h.waitForScanFinished(500ms));
    EXPECT_TRUE(h.idOf(h.path("notes/a.md")));
    EXPECT_FALSE(service.isScanning());

    // The restarted watches follow the new rules.
    h.write("other/c.md", "# c\n");
    EXPECT_TRUE(eventually([&] { return h.idOf(h.path("other/c.md")).has_value(); }));
}

// A file the user brings in by hand where it lies (opens it, imports it, drops it on a tag),
// though the import filter leaves its source out, stays in the library when the watcher looks at
// it afterwards and after the next scan: it is kept from the step that indexes it. Indexed alone,
// the watcher's look took it out again before the reader's own step marked it opened, while the
// reader went on showing it (a recording exported to a folder of its own on a busy machine), and
// an imported one was taken out after the import had reported it in. A file of that source that
// nobody brought in stays out.
TEST(ServiceWatch, AFileBroughtInByHandOutsideTheImportFilterStaysWhenTheWatcherSeesItAfterwards) {
    ServiceHarness h;
    LibraryConfiguration configuration = h.configuration();
    configuration.filter.excludedSources.insert(DocumentSource::claudeCode);
    h.write("notes/a.md", "# a\n");
    LibraryService& service = h.open(configuration);
    service.start();
    h.scan(ScanMode::full);

    struct Case {
        const char* name;
        std::function<std::optional<DocumentRecord>(const std::string&)> index;
    };
    const std::vector<Case> cases{
        {"opened", [&](const std::string& path) { return service.openFile(path); }},
        {"imported", [&](const std::string& path) { return service.indexFile(path); }},
    };
    for (const Case& each : cases) {
        const std::string file = std::string(".claude/plans/") + each.name + ".md";
        h.write(file, "# plan\n");
        const auto indexed = each.index(h.path(file));
        ASSERT_TRUE(indexed) << each.name;
        // Written again after the step: the watcher's look at it certainly comes later.
        h.write(file, "# plan\n\nthe second step\n");
        ASSERT_TRUE(eventually([&] {
            const auto size = h.column(h.path(file), "size");
            return !size || *size != std::to_string(std::string("# plan\n").size());
        })) << each.name;
        EXPECT_TRUE(h.idOf(h.path(file))) << each.name;
    }
    h.write(".claude/plans/unasked.md", "# plan\n");
    h.scan(ScanMode::full);
    for (const Case& each : cases)
        EXPECT_TRUE(h.idOf(h.path(std::string(".claude/plans/") + each.name + ".md"))) << each.name;
    EXPECT_FALSE(h.idOf(h.path(".claude/plans/unasked.md")));
}
