#include "../Support/ChildProgram.hpp"
#include "../Support/ScopedVariable.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "ServiceSupport.hpp"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillet;
using namespace quillet::testing;

TEST(ServiceLife, ConstructionFailsWhenTheIndexCannotBeOpened) {
    TemporaryDirectory temp;
    temp.write("file", "x");
    const auto configuration =
        LibraryConfiguration{{temp.string()}, ScanRules::defaultRules(), ImportFilter::defaultFilter()};
    EXPECT_ANY_THROW(LibraryService((temp / "file/Index.sqlite").string(), configuration, temp.string(), ""));
    temp.write("garbage.sqlite", std::string(4096, 'x'));
    EXPECT_ANY_THROW(LibraryService((temp / "garbage.sqlite").string(), configuration, temp.string(), ""));
}

TEST(ServiceLife, TheNotesMirrorFolderIsTheLastRootOnlyWhileNotesAreImported) {
    ServiceHarness h;
    LibraryConfiguration configuration = h.configuration();
    const std::string mirror = ScanRuleMatcher::notesMirrorPath(h.home());
    const std::string container = (h.temp() / "notes").string();
    h.temp().write("notes/NoteStore.sqlite", "");

    EXPECT_EQ(LibraryService::effective(configuration, h.home(), container).roots,
              std::vector<std::string>{h.home()});
    EXPECT_FALSE(std::filesystem::exists(mirror));

    // Imported: created owner-only, but dropped because the home root already holds it.
    configuration.filter.excludedSources.erase(DocumentSource::appleNotes);
    EXPECT_EQ(LibraryService::effective(configuration, h.home(), container).roots,
              std::vector<std::string>{h.home()});
    struct stat info {};
    ASSERT_EQ(::stat(mirror.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    configuration.roots = {(h.temp() / "elsewhere").string()};
    std::filesystem::create_directories(h.temp() / "elsewhere");
    const auto roots = LibraryService::effective(configuration, h.home(), container).roots;
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots.back(), mirror);
}

TEST(ServiceLife, StartReadsTheStoredStateAndTreatsUnreadableValuesAsAbsent) {
    struct Case {
        const char* name;
        std::optional<std::string> roots;
        std::optional<std::string> skipped;
        bool hasBaseline;
        bool hasSkipped;
    };
    const Case cases[] = {
        {"new index", std::nullopt, std::nullopt, false, false},
        {"roots stored", "[\"/somewhere\"]", "1", true, true},
        {"roots not JSON", "not json", "yes", false, false},
        {"roots of the wrong type", "{\"a\": 1}", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHarness h;
        h.open();
        h.close();
        h.setMeta("scan.scannedRoots", c.roots);
        h.setMeta("welcome.skippedInitialScan", c.skipped);
        h.setMeta("fsevents.lastEventId", "-12");
        h.setMeta("scan.lastReport", "{\"mode\": \"sideways\"}");
        const LibraryState state = h.open().start();
        EXPECT_EQ(state.hasBaseline, c.hasBaseline);
        EXPECT_EQ(state.hasSkippedInitialScan, c.hasSkipped);
        EXPECT_FALSE(state.lastReport);
    }
}

TEST(ServiceLife, StartRemovesOnlyVanishedDocumentsOutsideEveryRoot) {
    ServiceHarness h;
    h.write("inside-gone.md", "# a\n");
    h.temp().write("second/outside-gone.md", "# b\n");
    h.temp().write("second/outside-kept.md", "# c\n");
    LibraryConfiguration both = h.configuration();
    both.roots.push_back((h.temp() / "second").string());
    h.open(both).start();
    h.scan(ScanMode::full);
    h.close();
    ASSERT_EQ(h.documentCount(), 3);

    std::filesystem::remove(h.path("inside-gone.md"));
    std::filesystem::remove(h.temp() / "second/outside-gone.md");
    h.setMeta("fsevents.lastEventId", std::nullopt); // watch from now: no catching up
    h.open().start();
    EXPECT_TRUE(h.idOf(h.path("inside-gone.md")));
    EXPECT_FALSE(h.idOf((h.temp() / "second/outside-gone.md").string()));
    EXPECT_TRUE(h.idOf((h.temp() / "second/outside-kept.md").string()));
}

TEST(ServiceLife, StartStoresTheSourceRuleVersionAndSkippingTheFirstScanIsRemembered) {
    ServiceHarness h;
    LibraryService& service = h.open();
    service.start();
    EXPECT_TRUE(eventually([&] { return h.meta("classifier.sourceVersion") == "5"; }));
    service.skipInitialScan();
    EXPECT_EQ(h.meta("welcome.skippedInitialScan"), "1");
    EXPECT_TRUE(h.open().start().hasSkippedInitialScan);
}

TEST(ServiceLife, ShutdownSavesTheEventIdAndEndsEveryThreadPromptly) {
    ServiceHarness h;
    for (int k = 0; k < 600; ++k)
        h.write("n/" + std::to_string(k) + ".md", "# n\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::changesOnly);
    h.setMeta("fsevents.lastEventId", std::nullopt);
    service.scan(ScanMode::full);
    const auto started = std::chrono::steady_clock::now();
    service.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(h.meta("fsevents.lastEventId"));
    const auto report = h.waitForScanFinished(1s);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->cancelled);
}

TEST(ServiceLife, EveryConsumerOfTheEventStreamSeesEveryEventInOrder) {
    LibraryEventStream stream;
    auto first = stream.subscribe();
    int wakes = 0;
    auto second = stream.subscribe([&] { ++wakes; });
    for (std::int64_t id = 1; id <= 3; ++id)
        stream.yield(LibraryEvent::documentsChanged({id}, {}));
    for (auto* subscription : {first.get(), second.get()}) {
        const auto events = subscription->drain();
        ASSERT_EQ(events.size(), 3u);
        for (std::int64_t id = 1; id <= 3; ++id)
            EXPECT_EQ(events[id - 1].as<LibraryEvent::DocumentsChanged>()->changed,
                      std::set<std::int64_t>{id});
    }
    EXPECT_EQ(wakes, 3);
    second.reset();
    stream.yield(LibraryEvent::semanticProgress(1, 2));
    EXPECT_TRUE(first->next(std::chrono::milliseconds(0)));
}

TEST(ServiceLife, WithoutANotesDatabaseOneReportSaysSoAndNothingIsMirrored) {
    ServiceHarness h;
    std::filesystem::create_directories(h.temp() / "docs");
    LibraryConfiguration importing{
        {(h.temp() / "docs").string()}, ScanRules::defaultRules(), ImportFilter::defaultFilter()};
    importing.filter.excludedSources.erase(DocumentSource::appleNotes);
    const std::string mirror = ScanRuleMatcher::notesMirrorPath(h.home());

    for (const std::string& container : {std::string(), (h.temp() / "empty-container").string()}) {
        std::filesystem::create_directories(h.temp() / "empty-container");
        h.notesContainer = container;
        LibraryService& service = h.open(importing);
        EXPECT_EQ(service.currentConfiguration().roots,
                  std::vector<std::string>{(h.temp() / "docs").string()});
        service.start();
        const auto synced = h.waitForEvent(
            [](const LibraryEvent& e) { return e.kind() == LibraryEvent::Kind::appleNotesSynced; }, 5s);
        ASSERT_TRUE(synced) << container;
        EXPECT_EQ(*synced->as<AppleNotesReport>(),
                  (AppleNotesReport{0, 0, 0, AppleNotesReport::Failure::unavailable}));
        service.update(importing); // no second report for the same state
        EXPECT_FALSE(h.waitForEvent(
            [](const LibraryEvent& e) { return e.kind() == LibraryEvent::Kind::appleNotesSynced; }, 300ms));
        EXPECT_FALSE(std::filesystem::exists(mirror)) << container;
        h.close();
    }
}

TEST(ServiceLife, TheEmbeddingLoopRunsFromStartToShutdown) {
    TemporaryDirectory temp;
    // The loop keeps its word vectors in the data folder; keep them in the test's own.
    const ScopedVariable dataHome("XDG_DATA_HOME", (temp / "data").string());
    temp.write("home/a.md", "# 索引\n\n文档搜索\n");
    temp.write("home/b.md", "# Index\n\nsearch the library\n");
    const LibraryConfiguration configuration{
        {(temp / "home").string()}, ScanRules::defaultRules(), ImportFilter::defaultFilter()};
    LibraryService service((temp / "support/Index.sqlite").string(), configuration, (temp / "home").string(),
                           "");
    auto events = service.events().subscribe();
    service.start();
    service.scan(ScanMode::full);

    bool embedded = false;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!embedded && std::chrono::steady_clock::now() < deadline) {
        const auto event = events->next(200ms);
        if (const auto* progress = event ? event->as<LibraryEvent::SemanticProgress>() : nullptr)
            embedded = progress->total == 2 && progress->done == 2;
    }
    EXPECT_TRUE(embedded);
    const auto stopping = std::chrono::steady_clock::now();
    service.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
}

// The index holds the text of documents from folders only their owner may read (~/.ssh,
// ~/.claude), so the support folder is the owner's alone: created so, and made so on opening
// when an earlier version left it readable by every local user.
TEST(ServiceLife, TheSupportFolderAndEverythingInItAreTheOwnersAlone) {
    namespace fs = std::filesystem;
    TemporaryDirectory temp;
    ASSERT_EQ(::chmod(temp.string().c_str(), 0755), 0); // a home others may pass through
    const auto configuration =
        LibraryConfiguration{{temp.string()}, ScanRules::defaultRules(), ImportFilter::defaultFilter()};
    auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    // As another local user, with a home folder others may pass through.
    auto readableByOthers = [&](const fs::path& path) {
        const fs::path out = temp / "out.txt";
        return runChildProgram(
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "cat", path.string()},
                   {out, out}) == 0;
    };

    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "left by an earlier version" : "new");
        const fs::path support = temp / (earlier ? "earlier" : "new") / "cn.ferrow.quillet";
        const std::string database = (support / "Index.sqlite").string();
        if (earlier) {
            fs::create_directories(support / "Recovery");
            Database(database).execute("PRAGMA journal_mode = WAL; CREATE TABLE t (x)");
            std::ofstream(support / "Recovery/笔记 2024-01-01.md") << "恢复的正文";
            for (const fs::path& folder : {support.parent_path(), support, support / "Recovery"})
                ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
            for (const fs::path& file : {support / "Index.sqlite", support / "Recovery/笔记 2024-01-01.md"})
                ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        } else {
            fs::create_directories(support.parent_path());
            ASSERT_EQ(::chmod(support.parent_path().c_str(), 0755), 0);
        }
        LibraryService service(database, configuration, temp.string(), "");
        ASSERT_TRUE(fs::exists(database + "-wal"));
        ASSERT_TRUE(fs::exists(database + "-shm"));
        EXPECT_EQ(mode(support), 0700u);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(support))
            EXPECT_EQ(mode(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
        if (::geteuid() == 0) {
            for (const std::string& file : {database, database + "-wal", database + "-shm"})
                EXPECT_FALSE(readableByOthers(file)) << file;
            if (earlier) {
                EXPECT_FALSE(readableByOthers(support / "Recovery/笔记 2024-01-01.md"));
            }
            // The same command reads a file that is meant for everyone.
            temp.write("public.txt", "x");
            ASSERT_EQ(::chmod((temp / "public.txt").c_str(), 0644), 0);
            EXPECT_TRUE(readableByOthers(temp / "public.txt"));
        }
    }
}
