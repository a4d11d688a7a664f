// A file the library may not read for a while (its permissions taken away, then given back),
// on real files with real scans. Nothing the index holds about it may be lost during that
// spell, and it is read again once it can be, even when giving the permission back changes
// no modification time.
#include "../Support/Unprivileged.hpp"
#include "ServiceSupport.hpp"

#include <fcntl.h>
#include <sys/stat.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// Moves the file's modification time forward, as an edit would, without touching its bytes.
void touchLater(const std::string& path, int seconds) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::int64_t> hits(LibraryService& service, const std::string& word) {
    const auto found = service.queries([&](LibraryQueries& q) {
        return q.search(word, std::nullopt, 20, LibraryQueries::Snippets::omitted);
    });
    std::vector<std::int64_t> ids;
    for (const SearchHit& hit : found)
        ids.push_back(hit.id());
    return ids;
}

std::int64_t snapshotCount(const ServiceHarness& h) {
    Database db = h.reader();
    return *db.queryOne("SELECT COUNT(*) FROM snapshots", {},
                        [](const Statement::Row& r) { return r.integer(0); });
}

} // namespace

TEST(UnreadableFile, KeepsItsContentWhileUnreadableAndIsReadAgainAfterwards) {
    runUnprivileged([] {
        ServiceHarness h;
        const std::string kept = h.write("notes/kept.md", "# Kept\n\nkestrelwing nests here.\n").string();
        const std::string edited = h.write("notes/edited.md", "# Edited\n\nmarshwren at first.\n").string();
        LibraryService& service = h.open();
        service.start();
        h.scan(ScanMode::full);
        const auto keptID = h.idOf(kept), editedID = h.idOf(edited);
        ASSERT_TRUE(keptID && editedID);
        ASSERT_EQ(hits(service, "kestrelwing"), std::vector<std::int64_t>{*keptID});
        const auto keptHash = h.column(kept, "content_hash");
        const auto keptChanged = h.column(kept, "changed_at");

        // The spell: both unreadable; one merely touched, the other really edited meanwhile.
        h.write("notes/edited.md", "# Edited\n\nosprey instead.\n");
        ASSERT_EQ(::chmod(kept.c_str(), 0), 0);
        ASSERT_EQ(::chmod(edited.c_str(), 0), 0);
        touchLater(kept, 10);
        touchLater(edited, 10);
        for (const ScanMode mode : {ScanMode::changesOnly, ScanMode::full}) {
            h.scan(mode);
            EXPECT_EQ(hits(service, "kestrelwing"), std::vector<std::int64_t>{*keptID}) << storedName(mode);
            EXPECT_EQ(hits(service, "marshwren"), std::vector<std::int64_t>{*editedID}) << storedName(mode);
            EXPECT_TRUE(hits(service, "osprey").empty());
            EXPECT_EQ(h.column(kept, "content_hash"), keptHash);
            EXPECT_EQ(h.column(kept, "changed_at"), keptChanged);
            EXPECT_EQ(h.column(edited, "title"), "Edited");
            EXPECT_EQ(snapshotCount(h), 0) << "a failed read is no new version";
        }

        // Readable again; a chmod moves no modification time, yet both are read again.
        ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(edited.c_str(), 0644), 0);
        h.scan(ScanMode::changesOnly);
        EXPECT_EQ(hits(service, "kestrelwing"), std::vector<std::int64_t>{*keptID});
        EXPECT_EQ(h.column(kept, "content_hash"), keptHash);
        EXPECT_EQ(snapshotCount(h), 1) << "the real edit keeps the version before it";
        EXPECT_EQ(hits(service, "osprey"), std::vector<std::int64_t>{*editedID});
        EXPECT_TRUE(hits(service, "marshwren").empty());
        EXPECT_EQ(h.idOf(kept), keptID);
        EXPECT_EQ(h.idOf(edited), editedID);

        const ScanReport settled = h.scan(ScanMode::changesOnly);
        EXPECT_EQ(settled.updated, 0) << "once read, the files look unchanged again";
    });
}

TEST(UnreadableFile, AFileUnreadableWhenFirstFoundIsReadOnceItCanBe) {
    runUnprivileged([] {
        ServiceHarness h;
        const std::string late = h.write("late.md", "# Late\n\nploverbank inside.\n").string();
        ASSERT_EQ(::chmod(late.c_str(), 0), 0);
        LibraryService& service = h.open();
        service.start();
        h.scan(ScanMode::full);
        const auto id = h.idOf(late);
        ASSERT_TRUE(id) << "an unreadable file is still listed by its name";
        EXPECT_TRUE(hits(service, "ploverbank").empty());
        EXPECT_EQ(h.scan(ScanMode::changesOnly).updated, 1) << "each scan tries the read again";

        // The watcher sees the permission change; no scan is needed.
        ASSERT_EQ(::chmod(late.c_str(), 0644), 0);
        EXPECT_TRUE(
            eventually([&] { return hits(service, "ploverbank") == std::vector<std::int64_t>{*id}; }));
        EXPECT_EQ(h.column(late, "title"), "Late");
        EXPECT_EQ(h.scan(ScanMode::changesOnly).updated, 0);
    });
}
