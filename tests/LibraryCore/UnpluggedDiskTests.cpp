// A disk mounted below a root and unplugged while the library is closed leaves only the empty
// folder it was mounted on. Its documents are away, not gone: the scans after it keep them with
// their stars and tags until the disk returns, on real mounts (in a mount namespace of the
// test's own). A plain folder that is emptied still loses its documents.
#include "../Support/OwnMounts.hpp"
#include "ServiceSupport.hpp"

using namespace quillet;
using namespace quillet::testing;

namespace {

struct Kept {
    std::int64_t id;
    bool starred;
    std::vector<std::string> tags;
    bool operator==(const Kept&) const = default;
};

std::optional<Kept> keptOf(ServiceHarness& h, const std::string& path) {
    const auto id = h.idOf(path);
    if (!id) return std::nullopt;
    Kept kept{*id, h.record(*id).isStarred, {}};
    for (const DocumentTag& tag : h.service().queries([&](LibraryQueries& q) { return q.documentTags(*id); }))
        kept.tags.push_back(tag.tag.name);
    return kept;
}

} // namespace

TEST(UnpluggedDisk, KeepsTheDocumentsOfADiskThatIsAwayUntilItReturns) {
    runWithOwnMounts([] {
        ServiceHarness h;
        const std::string disk = (h.temp() / "disk").string();
        h.temp().write("disk/trip.md", "# Trip\n\nferryboat notes\n");
        h.temp().write("disk/sub/plan.md", "# Plan\n\nharbour plan\n");
        const std::string mountPoint = h.path("Documents/disk");
        std::filesystem::create_directories(mountPoint);
        const std::string plain = h.write("Documents/plain/draft.md", "# Draft\n").string();
        bindMount(disk, mountPoint);

        const std::string trip = mountPoint + "/trip.md", plan = mountPoint + "/sub/plan.md";
        h.open().start();
        h.scan(ScanMode::full);
        ASSERT_TRUE(h.idOf(trip) && h.idOf(plan) && h.idOf(plain));
        h.service().setStarred(*h.idOf(trip), true);
        h.service().addTag("旅行", {*h.idOf(trip), *h.idOf(plan)});
        const auto tripBefore = keptOf(h, trip), planBefore = keptOf(h, plan);
        ASSERT_TRUE(tripBefore && tripBefore->starred && tripBefore->tags.size() == 1);
        h.close();

        // Unplugged while the library is closed; a plain folder is emptied meanwhile.
        unmount(mountPoint);
        ASSERT_TRUE(std::filesystem::is_empty(mountPoint));
        std::filesystem::remove(plain);
        h.open().start();
        for (ScanMode mode : {ScanMode::changesOnly, ScanMode::full}) {
            h.scan(mode);
            EXPECT_EQ(keptOf(h, trip), tripBefore) << "after a scan while the disk is away";
            EXPECT_EQ(keptOf(h, plan), planBefore);
        }
        EXPECT_FALSE(h.idOf(plain)) << "an emptied plain folder's documents are gone";
        // Closed and opened again, the library still knows the disk was mounted there.
        h.open().start();
        h.scan(ScanMode::changesOnly);
        EXPECT_EQ(keptOf(h, trip), tripBefore);

        // Plugged in again: the same documents, ids, star and tags.
        bindMount(disk, mountPoint);
        h.scan(ScanMode::full);
        EXPECT_EQ(keptOf(h, trip), tripBefore);
        EXPECT_EQ(keptOf(h, plan), planBefore);

        // A file deleted from the mounted disk is gone like any other.
        std::filesystem::remove(plan);
        h.scan(ScanMode::full);
        EXPECT_FALSE(h.idOf(plan));
        h.close();
        unmount(mountPoint);
    });
}
