/*
 * Checks what user actions do to documents: marking, ignoring, trashing, indexing on demand and
 * resetting the library. Most tests scan a few files, call the service and then compare three
 * things: the returned result, the announced events and the rows in the database. Moving to the
 * trash is done by a callback the test supplies, so it can record each path, refuse one by
 * throwing, or really remove the file. An event stream is read in order, so leftovers are dropped
 * before a test looks for a particular change.
 */
#include "ServiceSupport.hpp"

#include <stdexcept>
#include <sys/xattr.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// Other kinds of event are dropped on the way, and nothing within five seconds gives an empty
// result. The kind is checked by the predicate, which is what allows the pointer from as() to be
// dereferenced.
std::optional<LibraryEvent::DocumentsChanged> nextChange(ServiceHarness& h) {
    auto event = h.waitForEvent(
        [](const LibraryEvent& e) { return e.kind() == LibraryEvent::Kind::documentsChanged; }, 5s);
    if (!event) return std::nullopt;
    return *event->as<LibraryEvent::DocumentsChanged>();
}

} // namespace

TEST(ServiceState, MarksAnnounceTheirIdsEvenForUnknownDocuments) {
    ServiceHarness h;
    h.write("a.md", "# a\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    const std::int64_t id = *h.idOf(h.path("a.md"));
    h.dropEvents();

    // The cases run in order on one document and their effects add up; the tier and star checked
    // after the loop are what they leave behind.
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::set<std::int64_t> announced;
    };
    // An empty set still means an event: marking all as read, holding and including name no single
    // ids, yet listeners have to hear of them.
    const Case cases[] = {
        {"open", [&] { service.markOpened(id); }, {id}},
        {"open unknown", [&] { service.markOpened(9999); }, {9999}},
        {"unread", [&] { service.markUnread(id); }, {id}},
        {"read", [&] { service.markRead({id}); }, {id}},
        {"all read", [&] { service.markAllRead(); }, {}},
        {"star", [&] { service.setStarred(id, true); }, {id}},
        {"ignore",
         [&] {
             service.setIgnored({id, 9999}, true);
         },
         {id, 9999}},
        {"hold", [&] { service.holdProjects({h.path("x")}); }, {}},
        {"include", [&] { service.include(h.path("x")); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.operation();
        const auto change = nextChange(h);
        // Stops the test at once, since a missing event would shift every later case onto the
        // wrong one.
        ASSERT_TRUE(change);
        EXPECT_EQ(change->changed, c.announced);
        EXPECT_TRUE(change->contentChanged.empty());
    }
    // Tier 2 is the ignored state; the unknown id in the same call did not keep the known one from
    // being changed.
    EXPECT_EQ(h.column(h.path("a.md"), "tier"), "2");
    EXPECT_EQ(h.column(h.path("a.md"), "starred"), "1");
}

// Two groups of equal files: keep.md with two copies, and x.md with one. One file of each group is
// kept, and just before a copy is moved its content on disk has to match still.
TEST(ServiceState, DuplicateCopiesAreIgnoredOrTrashedOnlyWhileStillIdentical) {
    ServiceHarness h;
    h.write("notes/keep.md", "# same\n");
    h.write("notes/copy 1.md", "# same\n");
    h.write("notes/copy 2.md", "# same\n");
    h.write("other/x.md", "# pair\n");
    h.write("other/x copy.md", "# pair\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);

    // The second copy changes on disk after the scan: it is left and read again.
    h.write("notes/copy 2.md", "# edited since\n");
    std::vector<std::string> trashed;
    const auto result = service.trashDuplicateCopies([&](const std::string& path) {
        if (path.ends_with("x copy.md")) throw std::runtime_error("permission denied");
        trashed.push_back(path);
        std::filesystem::remove(path);
    });
    // One copy was moved and two were not: "copy 2" because its text changed, "x copy" because the
    // callback threw.
    EXPECT_EQ(result, (LibraryService::TrashResult{1, 2}));
    EXPECT_EQ(trashed, std::vector<std::string>{h.path("notes/copy 1.md")});
    EXPECT_FALSE(h.idOf(h.path("notes/copy 1.md")));
    // A failed move leaves the row in place, so the copy can be dealt with later, as happens
    // below.
    EXPECT_TRUE(h.idOf(h.path("other/x copy.md")));
    EXPECT_EQ(h.column(h.path("notes/copy 2.md"), "title"), "edited since");

    // What is left: one pair.
    EXPECT_EQ(service.ignoreDuplicateCopies(), 1);
    // The pair is already ignored, so a second call finds nothing left to do.
    EXPECT_EQ(service.ignoreDuplicateCopies(), 0);
}

TEST(ServiceState, AGroupWhoseKeeperIsGoneIsSkippedWhole) {
    ServiceHarness h;
    h.write("a.md", "# same\n");
    h.write("a copy.md", "# same\n");
    h.write("a copy 2.md", "# same\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    service.shutdown(); // no watcher removes the keeper behind the test's back
    std::filesystem::remove(h.path("a.md"));
    const auto result =
        service.trashDuplicateCopies([](const std::string&) { FAIL() << "nothing is moved"; });
    // Both copies count as not moved. With a.md gone they are the last ones holding this text, and
    // trashing them would lose it.
    EXPECT_EQ(result, (LibraryService::TrashResult{0, 2}));
}

TEST(ServiceState, MovingToTheTrashCountsFailuresAndTakesAnImportedNotesAssetsAlong) {
    ServiceHarness h;
    h.write("imported.md", "# imported\n");
    h.write("imported.assets/image.png", "png");
    h.write("plain.md", "# plain\n");
    h.write("plain.assets/image.png", "png");
    h.write("fails.md", "# fails\n");
    ImportOrigin{h.path("imported.docx"), "source hash", "note hash", Date::now()}.write(
        h.path("imported.md"));
    // Confirms that the origin can be read back, as the expectation about the assets folder rests
    // on it.
    ASSERT_TRUE(ImportOrigin::read(h.path("imported.md")));
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);

    std::vector<std::string> trashed;
    // Both imported.md and plain.md have an assets folder beside them, but only the first carries
    // an import origin, so only its folder goes along.
    const auto result = service.moveToTrash({h.path("imported.md"), h.path("plain.md"), h.path("fails.md")},
                                            [&](const std::string& path) {
                                                if (path.ends_with("fails.md"))
                                                    throw std::runtime_error("no trash here");
                                                trashed.push_back(path);
                                            });
    // Documents are counted, not paths: three paths were moved, yet the result says two, plus one
    // failure.
    EXPECT_EQ(result, (LibraryService::TrashResult{2, 1}));
    const std::vector<std::string> expected{h.path("imported.md"), h.path("imported.assets"),
                                            h.path("plain.md")};
    EXPECT_EQ(trashed, expected);
    EXPECT_FALSE(h.idOf(h.path("imported.md")));
    EXPECT_FALSE(h.idOf(h.path("plain.md")));
    EXPECT_TRUE(h.idOf(h.path("fails.md")));
}

TEST(ServiceState, IndexingAFileOnDemandFollowsLinksAndRefusesFolders) {
    ServiceHarness h;
    h.temp().write("elsewhere/readme.txt", "# Opened from the file manager\n");
    // Both the link and its target lie outside the home folder, so no scan of the root would find
    // them.
    std::filesystem::create_symlink(h.temp() / "elsewhere/readme.txt", h.temp() / "link.txt");
    LibraryService& service = h.open();
    service.start();

    const auto record = service.indexFile((h.temp() / "link.txt").string());
    ASSERT_TRUE(record);
    // The record is stored under the target's path and not the link's. The .txt extension is
    // accepted here, although a scan passes such files over.
    EXPECT_EQ(record->path, (h.temp() / "elsewhere/readme.txt").string());
    EXPECT_EQ(record->title, "Opened from the file manager");
    EXPECT_FALSE(service.indexFile((h.temp() / "elsewhere").string()));
    EXPECT_FALSE(service.indexFile((h.temp() / "missing.md").string()));
}

TEST(ServiceState, ResetDuringAScanLeavesAnEmptyIndex) {
    ServiceHarness h;
    for (int k = 0; k < 40; ++k)
        h.write("notes/n" + std::to_string(k) + ".md", "# note " + std::to_string(k) + "\n");
    h.open().start();
    h.scan(ScanMode::full);
    ASSERT_EQ(h.documentCount(), 40);

    auto preScan = std::make_shared<GatedPreScan>(std::vector<std::string>{h.path("notes/n1.md")});
    LibraryService& service = h.open({.preScan = preScan});
    service.start();
    service.scan(ScanMode::full);
    preScan->waitUntilEntered();
    // Work that would otherwise run when the scan ends: a follow-up scan and a parked rescan.
    LibraryConfiguration changed = h.configuration();
    changed.filter.maximumAge = ImportFilter::MaximumAge::oneYear;
    service.update(changed);
    h.write("fresh/new.md", "# new\n");

    // Runs on its own thread because reset may wait for the held scan, and this thread has to stay
    // free to open the gate.
    std::thread resetting([&] { service.reset(); });
    std::this_thread::sleep_for(100ms); // the reset asked for while the scan is held (either order must hold)
    preScan->release();
    resetting.join();

    EXPECT_FALSE(service.isScanning());
    // The reset wins over the scan: neither its documents nor its report and roots may be written
    // afterwards.
    EXPECT_EQ(h.documentCount(), 0);
    EXPECT_FALSE(h.meta("scan.lastReport"));
    EXPECT_FALSE(h.meta("scan.scannedRoots"));
    std::this_thread::sleep_for(500ms); // whatever was left over would have written by now
    EXPECT_EQ(h.documentCount(), 0);
    EXPECT_FALSE(service.isScanning());

    // The library starts over from the first scan.
    h.dropEvents();
    // The gate stays open once released, so this scan passes the pre-scan without waiting.
    h.scan(ScanMode::full);
    // The 40 notes plus fresh/new.md; all were written just now, so the one-year limit drops none.
    EXPECT_EQ(h.documentCount(), 41);
}
