#include "../Support/Eventually.hpp"
#include "../Support/TemporaryDirectory.hpp"
#include "Platform/FileEventStream.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace quillet;
using quillet::testing::TemporaryDirectory;
using Flag = FileEventStream::Flag;
using namespace std::chrono_literals;

namespace {

// Collects every batch the stream delivers, with its arrival time.
class Recorder {
public:
    FileEventStream::Handler handler() {
        return [this](std::vector<FileEventStream::Event> batch) {
            std::lock_guard<std::mutex> guard(mutex_);
            batches_.push_back({std::chrono::steady_clock::now(), std::move(batch)});
            changed_.notify_all();
        };
    }

    // Waits until some event for `path` carries all of `flags`; returns its flags (0 on time-out).
    // The default limit leaves a busy machine room: an event that comes ends the wait at once.
    std::uint32_t waitFor(const std::string& path, std::uint32_t flags,
                          std::chrono::milliseconds limit = 30s) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::uint32_t found = 0;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& batch : batches_)
                for (const auto& event : batch.events)
                    if (event.path == path && (event.flags & flags) == flags) found = event.flags;
            return found != 0;
        });
        return found;
    }

    // Every event delivered so far, one line each, for a failure's message.
    std::string described() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string text;
        for (const auto& batch : batches_)
            for (const auto& event : batch.events)
                text += event.path + " flags " + std::to_string(event.flags) + "\n";
        return text.empty() ? "no events" : text;
    }

    bool sawPath(const std::string& path) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& batch : batches_)
            for (const auto& event : batch.events)
                if (event.path == path) return true;
        return false;
    }

    std::vector<std::vector<FileEventStream::Event>> batches() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::vector<FileEventStream::Event>> result;
        for (const auto& batch : batches_)
            result.push_back(batch.events);
        return result;
    }

    std::vector<std::chrono::steady_clock::time_point> arrivals() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::chrono::steady_clock::time_point> result;
        for (const auto& batch : batches_)
            result.push_back(batch.at);
        return result;
    }

private:
    struct Batch {
        std::chrono::steady_clock::time_point at;
        std::vector<FileEventStream::Event> events;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Batch> batches_;
};

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

TEST(FileEventStream, WatchesExistingNewAndMovedInFoldersAtOnce) {
    TemporaryDirectory temp;
    std::filesystem::create_directories(temp / "root/deep/er");
    std::filesystem::create_directories(temp / "outside/inner");
    Recorder recorder;
    FileEventStream stream(recorder.handler());
    ASSERT_TRUE(stream.start({(temp / "root").string()}, std::nullopt, 0.05));

    const std::string existing = (temp / "root/deep/er/a.md").string();
    writeFile(existing, "# a");
    EXPECT_TRUE(recorder.waitFor(existing, Flag::itemIsFile | Flag::itemCreated));

    // A new folder is watched as soon as its creation is read, so a file made in it right
    // after is seen without any rescan.
    std::filesystem::create_directories(temp / "root/new");
    ASSERT_TRUE(recorder.waitFor((temp / "root/new").string(), Flag::itemIsDir | Flag::itemCreated));
    const std::string inNew = (temp / "root/new/b.md").string();
    writeFile(inNew, "# b");
    EXPECT_TRUE(recorder.waitFor(inNew, Flag::itemIsFile | Flag::itemModified));

    // A folder tree moved in from outside is watched down to its deepest folder.
    std::filesystem::rename(temp / "outside", temp / "root/moved");
    ASSERT_TRUE(recorder.waitFor((temp / "root/moved").string(), Flag::itemIsDir | Flag::itemRenamed));
    const std::string inMoved = (temp / "root/moved/inner/c.md").string();
    writeFile(inMoved, "# c");
    EXPECT_TRUE(recorder.waitFor(inMoved, Flag::itemIsFile));

    // A folder moved within the tree reports under its new path, not its old one.
    std::filesystem::rename(temp / "root/deep", temp / "root/shallow");
    ASSERT_TRUE(recorder.waitFor((temp / "root/shallow").string(), Flag::itemIsDir | Flag::itemRenamed));
    const std::string renamed = (temp / "root/shallow/er/d.md").string();
    writeFile(renamed, "# d");
    EXPECT_TRUE(recorder.waitFor(renamed, Flag::itemIsFile));
    EXPECT_FALSE(recorder.sawPath((temp / "root/deep/er/d.md").string()));
}

TEST(FileEventStream, FolderFilterKeepsWatchesOutOfSkippedFolders) {
    TemporaryDirectory temp;
    std::filesystem::create_directories(temp / "root/node_modules/dep");
    std::filesystem::create_directories(temp / "root/notes");
    Recorder recorder;
    FileEventStream::Options options;
    options.shouldWatch = [](std::string_view folder) { return !folder.ends_with("/node_modules"); };
    FileEventStream stream(recorder.handler(), options);
    ASSERT_TRUE(stream.start({(temp / "root").string()}, std::nullopt, 0.05));
    EXPECT_EQ(stream.watchCount(), 2u); // root and notes

    writeFile(temp / "root/node_modules/dep/README.md", "x");
    const std::string note = (temp / "root/notes/a.md").string();
    writeFile(note, "x");
    EXPECT_TRUE(recorder.waitFor(note, Flag::itemIsFile));
    EXPECT_FALSE(recorder.sawPath((temp / "root/node_modules/dep/README.md").string()));
}

TEST(FileEventStream, CoalescesAPathWithinTheLatencyAndDeliversAQuietPeriodsFirstEventAtOnce) {
    TemporaryDirectory temp;
    std::filesystem::create_directories(temp / "root");
    Recorder recorder;
    FileEventStream stream(recorder.handler());
    // A latency well above what a loaded machine adds to a delivery, so that a first batch held
    // back for the latency cannot pass for one delivered at once.
    constexpr auto latency = 1000ms;
    ASSERT_TRUE(stream.start({(temp / "root").string()}, std::nullopt, 1.0));
    const std::string file = (temp / "root/a.md").string();
    const auto firstWrite = std::chrono::steady_clock::now();
    for (int k = 0; k < 30; ++k) {
        writeFile(file, "version " + std::to_string(k));
        std::this_thread::sleep_for(5ms);
    }
    const auto lastWrite = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder.waitFor(file, Flag::itemModified));
    std::this_thread::sleep_for(latency * 3 / 2); // time for a further batch, held to the latency

    const auto batches = recorder.batches();
    const auto arrivals = recorder.arrivals();
    ASSERT_GE(batches.size(), 1u);
    // The first batch does not wait for the latency; later ones come at most once per latency,
    // each naming the file once however often it changed.
    EXPECT_LT(arrivals.front() - firstWrite, latency);
    const auto writing = std::chrono::duration<double>(lastWrite - firstWrite).count();
    EXPECT_LE(batches.size(), 2u + static_cast<std::size_t>(writing / 1.0));
    for (std::size_t k = 1; k < arrivals.size(); ++k)
        EXPECT_GE(arrivals[k] - arrivals[k - 1], latency - 20ms);
    for (const auto& batch : batches) {
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_EQ(batch.front().path, file);
    }
}

TEST(FileEventStream, RootMovedOrDeletedIsReportedAndARecreatedRootIsWatchedAgain) {
    TemporaryDirectory temp;
    std::filesystem::create_directories(temp / "root/sub");
    const std::string root = (temp / "root").string();
    Recorder recorder;
    FileEventStream stream(recorder.handler());
    ASSERT_TRUE(stream.start({root}, std::nullopt, 0.05));

    std::filesystem::rename(root, temp / "elsewhere");
    ASSERT_TRUE(recorder.waitFor(root, Flag::rootChanged));
    // Nothing under the moved tree is reported under the old name any more.
    writeFile(temp / "elsewhere/sub/x.md", "x");
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(recorder.sawPath(root + "/sub/x.md"));

    // Once the stream has taken up the recreated root, a file written into it is reported.
    std::filesystem::create_directories(temp / "root");
    int attempt = 0;
    EXPECT_TRUE(quillet::testing::eventually(
        [&] {
            const std::string again = root + "/again-" + std::to_string(++attempt) + ".md";
            writeFile(again, "x");
            return recorder.waitFor(again, Flag::itemIsFile, 200ms) != 0;
        },
        60s));

    std::filesystem::remove_all(root);
    const auto batchesBefore = recorder.batches().size();
    EXPECT_TRUE(recorder.waitFor(root, Flag::rootChanged));
    EXPECT_GE(recorder.batches().size(), batchesBefore);
}

TEST(FileEventStream, AnOverflowingKernelQueueAsksForARescanOfEveryRoot) {
    TemporaryDirectory temp;
    std::filesystem::create_directories(temp / "root");
    const std::string root = (temp / "root").string();
    std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    std::atomic<bool> first{true};
    Recorder recorder;
    auto record = recorder.handler();
    // The first delivery blocks the stream's thread, so the kernel's queue fills up.
    FileEventStream stream([&](std::vector<FileEventStream::Event> batch) {
        if (first.exchange(false)) std::lock_guard<std::mutex> wait(gate);
        record(std::move(batch));
    });
    ASSERT_TRUE(stream.start({root}, std::nullopt, 0.01));
    writeFile(temp / "root/a.md", "a");
    writeFile(temp / "root/b.md", "b");
    EXPECT_TRUE(quillet::testing::eventually([&] { return !first.load(); }, 60s)) << "no first delivery";
    // Alternating files keep the kernel from merging the events.
    for (int k = 0; k < 20000; ++k)
        ::utimensat(AT_FDCWD, (temp / (k % 2 ? "root/a.md" : "root/b.md")).c_str(), nullptr, 0);
    closed.unlock();
    EXPECT_EQ(recorder.waitFor(root, Flag::mustScanSubDirs | Flag::kernelDropped) &
                  (Flag::mustScanSubDirs | Flag::kernelDropped),
              Flag::mustScanSubDirs | Flag::kernelDropped);
}

TEST(FileEventStream, RunningOutOfWatches) {
    TemporaryDirectory temp;
    std::filesystem::create_directories(temp / "root/a");
    std::filesystem::create_directories(temp / "root/b");
    const std::string root = (temp / "root").string();

    FileEventStream::Options tooFew;
    tooFew.watchLimit = 2;
    FileEventStream refused([](std::vector<FileEventStream::Event>) {}, tooFew);
    EXPECT_FALSE(refused.start({root}, std::nullopt, 0.05));
    EXPECT_EQ(refused.failure(), FileEventStream::Failure::watchLimit);

    // A folder that appears once the watches are used up asks for a rescan of the roots.
    FileEventStream::Options exact;
    exact.watchLimit = 3;
    Recorder recorder;
    FileEventStream stream(recorder.handler(), exact);
    ASSERT_TRUE(stream.start({root}, std::nullopt, 0.05));
    EXPECT_FALSE(stream.watchLimitReached());
    std::filesystem::create_directories(temp / "root/c");
    EXPECT_TRUE(recorder.waitFor(root, Flag::mustScanSubDirs | Flag::userDropped));
    EXPECT_TRUE(stream.watchLimitReached());
}

TEST(FileEventStream, StartingFromAnIdAfterWhichEventsMayHaveGoneUnseenAsksForARescan) {
    TemporaryDirectory temp;
    std::filesystem::create_directories(temp / "one");
    std::filesystem::create_directories(temp / "two");
    const std::vector<std::string> roots{(temp / "one").string(), (temp / "two").string()};
    const std::uint64_t beforeAnyStop = FileEventStream::currentEventId();

    struct Case {
        const char* name;
        std::function<std::optional<std::uint64_t>()> since;
        bool replay;
        bool historyDone;
    };
    const Case cases[] = {
        {"an id this process issued since the last stop", [] { return FileEventStream::currentEventId(); },
         false, true},
        {"from now on", [] { return std::nullopt; }, false, false},
        {"an id from before this process watched", [] { return 1; }, true, true},
        // Nobody watched between the last stream's stop and this start.
        {"an id older than the last stop", [&] { return beforeAnyStop; }, true, true},
        // Stored before the clock was set back: not one of this process's ids either.
        {"an id beyond every id this process issued",
         [] { return FileEventStream::currentEventId() + 3'600'000'000ULL; }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto since = c.since();
        Recorder recorder;
        FileEventStream stream(recorder.handler());
        ASSERT_TRUE(stream.start(roots, since, 0.05));
        if (c.historyDone) {
            ASSERT_TRUE(recorder.waitFor("", Flag::historyDone));
        } else {
            std::this_thread::sleep_for(100ms); // time for a replay, which must not come
        }
        for (const std::string& root : roots)
            EXPECT_EQ(recorder.waitFor(root, Flag::mustScanSubDirs, c.replay ? 30s : 0ms) != 0, c.replay);
        for (const auto& batch : recorder.batches())
            for (const auto& event : batch)
                if (since) {
                    EXPECT_GT(event.id, *since);
                }
    }
}

TEST(FileEventStream, NoPathsOrOnlyMissingFoldersDoNotStart) {
    TemporaryDirectory temp;
    FileEventStream stream([](std::vector<FileEventStream::Event>) {});
    EXPECT_FALSE(stream.start({}, std::nullopt, 0.3));
    EXPECT_EQ(stream.failure(), FileEventStream::Failure::noPaths);
    EXPECT_FALSE(stream.start({(temp / "missing/deeper").string()}, std::nullopt, 0.3));
    EXPECT_EQ(stream.failure(), FileEventStream::Failure::failed);
}

// An unmounted drive: its root is missing when watching starts and is reported when it is back.
TEST(FileEventStream, AMissingRootIsWatchedForThroughItsParent) {
    TemporaryDirectory temp;
    const std::string root = (temp / "drive").string();
    Recorder recorder;
    FileEventStream stream(recorder.handler());
    ASSERT_TRUE(stream.start({root}, std::nullopt, 0.3));
    std::filesystem::create_directories(temp / "elsewhere");
    writeFile(temp / "elsewhere/a.md", "x");
    std::filesystem::rename(temp / "elsewhere", root);
    ASSERT_NE(recorder.waitFor(root, Flag::rootChanged), 0u) << recorder.described();
    writeFile(root + "/b.md", "x");
    EXPECT_NE(recorder.waitFor(root + "/b.md", Flag::itemIsFile), 0u)
        << recorder.described() << "watch limit reached: " << stream.watchLimitReached()
        << ", watches: " << stream.watchCount();
}

TEST(FileEventStream, ARestartHandsOverWhatTheOldWatchesSawAndIsNoGapToCatchUpOn) {
    TemporaryDirectory temp;
    std::filesystem::create_directories(temp / "root");
    std::filesystem::create_directories(temp / "second");
    const std::string root = (temp / "root").string();
    Recorder recorder;
    FileEventStream stream(recorder.handler());
    const std::uint64_t since = FileEventStream::currentEventId();
    ASSERT_TRUE(stream.start({root}, std::nullopt, 0.3));
    writeFile(temp / "root/first.md", "x");
    ASSERT_TRUE(recorder.waitFor(root + "/first.md", Flag::itemIsFile));
    // Within the latency: still held back when the restart comes.
    const std::string held = root + "/held.md";
    writeFile(held, "x");
    std::this_thread::sleep_for(30ms); // read by the old watches, well within their latency

    ASSERT_TRUE(stream.start({root, (temp / "second").string()}, since, 0.05));
    EXPECT_TRUE(recorder.waitFor(held, Flag::itemIsFile, 1s));
    ASSERT_TRUE(recorder.waitFor("", Flag::historyDone));
    EXPECT_FALSE(recorder.waitFor(root, Flag::mustScanSubDirs, 100ms));
    const std::string later = (temp / "second/later.md").string();
    writeFile(later, "x");
    EXPECT_TRUE(recorder.waitFor(later, Flag::itemIsFile));
}
