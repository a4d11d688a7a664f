// The mirror sync over a synthetic container: debounced passes on real inotify events, the
// change filter, missing permission (through an injected open probe: the tests run as root,
// so file modes cannot refuse the open), damaged databases, and stopping.
#include "../Support/TemporaryDirectory.hpp"
#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "LibraryCore/Service/AppleNotesSync.hpp"
#include "NoteStoreBuilder.hpp"
#include "ServiceSupport.hpp"

#include <atomic>
#include <gtest/gtest.h>

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::NoteStoreBuilder;
using testing::TemporaryDirectory;

class SyncTest : public ::testing::Test {
protected:
    TemporaryDirectory temp;
    std::filesystem::path container = temp / "container";
    std::string mirror = AppleNotesMirror::directory((temp / "home").string());
    std::unique_ptr<NoteStoreBuilder> db = std::make_unique<NoteStoreBuilder>(container);
    std::mutex mutex;
    std::vector<std::pair<std::chrono::steady_clock::time_point, AppleNotesReport>> reports;
    std::atomic<int> probeError{0};

    SyncTest() {
        db->database().execute("PRAGMA journal_mode = WAL");
        db->note({.id = "N1", .body = testing::storedBody(testing::noteMessage("第一篇\n", {}))});
    }

    std::unique_ptr<AppleNotesSync> sync(std::chrono::milliseconds debounce = 2000ms) {
        AppleNotesSync::Options options;
        options.debounce = debounce;
        options.latency = 0.1;
        options.probe = [this](const std::string& path) {
            if (const int error = probeError.load()) return error;
            return std::filesystem::exists(path) ? 0 : ENOENT;
        };
        return std::make_unique<AppleNotesSync>(
            mirror, container.string(),
            [this](const AppleNotesReport& report) {
                std::lock_guard<std::mutex> guard(mutex);
                reports.emplace_back(std::chrono::steady_clock::now(), report);
            },
            options);
    }
    std::size_t reportCount() {
        std::lock_guard<std::mutex> guard(mutex);
        return reports.size();
    }
    void touch(const std::string& name) { temp.write("container/" + name, std::to_string(reportCount())); }
    // A write of the database (through its write-ahead log).
    void change() { db->note({.id = "X" + std::to_string(++changes)}); }
    int changes = 0;
};

TEST_F(SyncTest, ChangesCloseTogetherGiveOnePassAfterTheLast) {
    auto notes = sync(1000ms);
    notes->start();
    ASSERT_EQ(reportCount(), 1u);
    EXPECT_TRUE(std::filesystem::exists(mirror + "/N1.md"));

    // Changes of other files of the container do nothing.
    touch("other.txt");
    std::this_thread::sleep_for(1800ms);
    EXPECT_EQ(reportCount(), 1u);

    db->note({.id = "N2", .body = testing::storedBody(testing::noteMessage("第二篇\n", {}))});
    auto lastChange = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(400ms);
        change();
        lastChange = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(testing::eventually([&] { return reportCount() >= 2; }, 10s));
    // The pass's own reading of the database starts no further pass.
    std::this_thread::sleep_for(2500ms);
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].second.notes, 6);
    // About one debounce interval after the last change (plus the stream's latency).
    EXPECT_GE(reports[1].first - lastChange, 800ms);
    EXPECT_TRUE(std::filesystem::exists(mirror + "/N2.md"));
}

TEST_F(SyncTest, NoAccessIsLoggedAndTheNextGoodPassRebuildsTheWatch) {
    testing::LogCapture log;
    auto notes = sync();
    probeError = EACCES;
    EXPECT_EQ(notes->syncNow(), (AppleNotesReport{0, 0, 0, AppleNotesReport::Failure::noAccess}));
    EXPECT_TRUE(log.contains("读不到备忘录的数据库：errno 13")) << log.text();
    EXPECT_FALSE(notes->isWatching());
    probeError = EPERM;
    EXPECT_EQ(notes->syncNow().failure, AppleNotesReport::Failure::noAccess);
    probeError = 0;
    EXPECT_EQ(notes->syncNow(), (AppleNotesReport{1, 0, 0, std::nullopt}));
    EXPECT_TRUE(log.contains("备忘录同步：1 篇，加锁 0 篇，只收摘要 0 篇")) << log.text();
    EXPECT_TRUE(notes->isWatching());
    EXPECT_EQ(reportCount(), 3u);
}

TEST_F(SyncTest, FailuresKeepTheLastGoodMirror) {
    testing::LogCapture log;
    auto notes = sync();
    EXPECT_EQ(notes->syncNow().failure, std::nullopt); // never started: no watch
    EXPECT_FALSE(notes->isWatching());
    const std::string manifest = TemporaryDirectory::read(mirror + "/.manifest.json");

    // Opens, but is no notes database any more.
    db->database().execute("DROP TABLE ZICCLOUDSYNCINGOBJECT");
    EXPECT_EQ(notes->syncNow(), (AppleNotesReport{0, 0, 0, AppleNotesReport::Failure::unavailable}));
    EXPECT_TRUE(log.contains("备忘录同步失败：")) << log.text();
    // Not a database at all.
    db.reset();
    temp.write("container/NoteStore.sqlite", std::string(8192, 'x'));
    EXPECT_EQ(notes->syncNow().failure, AppleNotesReport::Failure::unavailable);
    // Missing.
    std::filesystem::remove(container / "NoteStore.sqlite");
    EXPECT_EQ(notes->syncNow().failure, AppleNotesReport::Failure::unavailable);
    EXPECT_TRUE(log.contains("读不到备忘录的数据库：errno 2")) << log.text();

    EXPECT_TRUE(std::filesystem::exists(mirror + "/N1.md"));
    EXPECT_EQ(TemporaryDirectory::read(mirror + "/.manifest.json"), manifest);
}

TEST_F(SyncTest, StopDeletesTheMirrorAndShutdownKeepsIt) {
    auto kept = sync(300ms);
    kept->start();
    kept->shutdown();
    change();
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(reportCount(), 1u); // no pass after shutdown
    EXPECT_TRUE(std::filesystem::exists(mirror + "/N1.md"));
    kept.reset();

    auto removed = sync(300ms);
    removed->start();
    change();
    removed->stop(); // also cancels the pass that change would have started
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(reportCount(), 2u);
    EXPECT_FALSE(std::filesystem::exists(mirror));

    // A new sync rebuilds everything.
    auto again = sync();
    again->start();
    EXPECT_TRUE(std::filesystem::exists(mirror + "/N1.md"));
}

} // namespace
} // namespace quillet
