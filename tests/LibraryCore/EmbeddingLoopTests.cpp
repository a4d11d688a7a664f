#include "LibraryCore/Service/EmbeddingLoop.hpp"
#include "Platform/Log.hpp"
#include "Support/Eventually.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::TemporaryDirectory;

// An index in memory with the same due rules as the real one: a document is due while its
// stored entry is missing or belongs to other content.
class FakeIndex {
public:
    void add(std::int64_t id, std::string text, std::string hash = "h1") {
        std::lock_guard lock(mutex);
        documents[id] = {std::move(hash), std::move(text)};
    }

    EmbeddingLoop::Backend backend() {
        EmbeddingLoop::Backend backend;
        backend.nextJobs = [this](std::int64_t limit) {
            std::lock_guard lock(mutex);
            ++fetches;
            std::vector<EmbeddingJob> jobs;
            for (const auto& [id, document] : documents)
                if ((!stored.count(id) || stored[id].hash != document.first) &&
                    std::int64_t(jobs.size()) < limit)
                    jobs.push_back({id, document.first, document.second});
            return jobs;
        };
        backend.store = [this](const std::vector<EmbeddingEntry>& entries) {
            std::lock_guard lock(mutex);
            if (failStores > 0) {
                --failStores;
                throw std::runtime_error("disk full");
            }
            batches.push_back(entries.size());
            for (const auto& entry : entries)
                stored[entry.id] = entry;
        };
        backend.progress = [this] {
            std::lock_guard lock(mutex);
            std::int64_t done = 0;
            for (const auto& [id, document] : documents)
                done += stored.count(id) && stored[id].hash == document.first;
            return JobProgress{done, std::int64_t(documents.size())};
        };
        backend.staleJobs = [this](std::int64_t after, const std::vector<std::string>& models,
                                   std::int64_t limit) {
            std::lock_guard lock(mutex);
            std::vector<EmbeddingJob> jobs;
            for (const auto& [id, entry] : stored)
                if (id > after && std::find(models.begin(), models.end(), entry.model) == models.end() &&
                    std::int64_t(jobs.size()) < limit)
                    jobs.push_back({id, entry.hash, documents[id].second});
            return jobs;
        };
        backend.staleCount = [this](std::int64_t after, const std::vector<std::string>& models) {
            std::lock_guard lock(mutex);
            std::int64_t count = 0;
            for (const auto& [id, entry] : stored)
                count += id > after && std::find(models.begin(), models.end(), entry.model) == models.end();
            return count;
        };
        backend.meta = [this](const std::string& key) {
            std::lock_guard lock(mutex);
            const auto found = meta.find(key);
            return found == meta.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        backend.setMeta = [this](const std::string& key, const std::optional<std::string>& value) {
            std::lock_guard lock(mutex);
            meta[key] = value.value_or("");
        };
        backend.isLowPower = [this] { return lowPower.load(); };
        return backend;
    }

    std::mutex mutex;
    std::map<std::int64_t, std::pair<std::string, std::string>> documents;
    std::map<std::int64_t, EmbeddingEntry> stored;
    std::map<std::string, std::string> meta;
    std::vector<std::size_t> batches;
    int fetches = 0;
    int failStores = 0;
    std::atomic<bool> lowPower{false};
};

class EmbeddingLoopTest : public ::testing::Test {
protected:
    EmbeddingLoopTest() {
        folder.write("en.vec", "apple 1 0\nbanana 0 1\n");
        embedder = std::make_unique<TextEmbedder>(std::make_shared<WordVectors>(folder.path()));
        // The library's vectors were last brought up to these vectors (without it, the first
        // pass makes every vector of another or unknown source once more).
        index.meta[EmbeddingLoop::sweptModelsKey] = embedder->currentModels().at(0);
    }

    std::unique_ptr<EmbeddingLoop> makeLoop() {
        return std::make_unique<EmbeddingLoop>(
            index.backend(),
            [this](LibraryEvent event) {
                std::lock_guard lock(index.mutex);
                const auto* progress = event.as<LibraryEvent::SemanticProgress>();
                events.emplace_back(progress->done, progress->total);
                phases.push_back(*progress);
            },
            *embedder, EmbeddingLoop::Timing{5ms, 60'000ms});
    }

    template <class T> T locked(const T& value) {
        std::lock_guard lock(index.mutex);
        return value;
    }

    TemporaryDirectory folder;
    std::unique_ptr<TextEmbedder> embedder;
    FakeIndex index;
    std::vector<std::pair<std::int64_t, std::int64_t>> events;
    std::vector<LibraryEvent::SemanticProgress> phases;
};

TEST_F(EmbeddingLoopTest, EmbedsInBatchesOf48AndReportsEachChangedCount) {
    for (int id = 1; id <= 100; ++id)
        index.add(id, id % 2 ? "apple" : "banana pie");
    auto loop = makeLoop();
    loop->start();
    loop->start(); // a second start starts nothing
    ASSERT_TRUE(eventually([&] { return locked(events).size() == 3; }));
    std::this_thread::sleep_for(30ms); // the loop is now waiting; nothing more must happen
    EXPECT_EQ(locked(index.batches), (std::vector<std::size_t>{48, 48, 4}));
    EXPECT_EQ(locked(events),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{48, 100}, {96, 100}, {100, 100}}));
    EXPECT_EQ(locked(index.fetches), 4); // three batches and one empty look

    const EmbeddingEntry first = locked(index.stored)[1];
    EXPECT_EQ(first.model, embedder->currentModels().at(0));
    EXPECT_EQ(first.vector, (std::vector<float>{1, 0}));

    // A content change wakes the loop at once.
    index.add(101, "banana", "h2");
    loop->wake();
    ASSERT_TRUE(eventually([&] { return locked(events).size() == 4; }));
    EXPECT_EQ(locked(events).back(), (std::pair<std::int64_t, std::int64_t>{101, 101}));
}

TEST_F(EmbeddingLoopTest, TextsWithoutVectorsAreStoredAsNoneOnce) {
    index.add(1, "durian");
    auto loop = makeLoop();
    loop->start();
    ASSERT_TRUE(eventually([&] { return locked(events).size() == 1; }));
    loop->wake();
    std::this_thread::sleep_for(30ms); // time for a second look, which must embed nothing again
    loop->stop();
    const auto stored = locked(index.stored);
    EXPECT_EQ(stored.at(1).model, "none");
    EXPECT_TRUE(stored.at(1).vector.empty());
    EXPECT_EQ(locked(index.batches), (std::vector<std::size_t>{1}));
    EXPECT_EQ(locked(events), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}}));
}

TEST_F(EmbeddingLoopTest, AFailedStoreIsLoggedAndRetried) {
    std::vector<std::string> logged;
    Logger::setSink([&](LogLevel, std::string_view, std::string_view message) {
        std::lock_guard lock(index.mutex);
        logged.emplace_back(message);
    });
    index.add(1, "apple");
    index.failStores = 1;
    auto loop = makeLoop();
    loop->start();
    ASSERT_TRUE(eventually([&] { return locked(index.batches).size() == 1; }));
    loop->stop();
    Logger::setSink({});
    EXPECT_EQ(locked(logged), (std::vector<std::string>{"操作失败：disk full"}));
    EXPECT_EQ(locked(events).back(), (std::pair<std::int64_t, std::int64_t>{1, 1}));
}

TEST_F(EmbeddingLoopTest, NothingIsFetchedInPowerSaverMode) {
    index.add(1, "apple");
    index.lowPower = true;
    auto loop = makeLoop();
    loop->start();
    // Time for the loop to look and to look again after the wake: it must fetch nothing.
    std::this_thread::sleep_for(20ms);
    loop->wake(); // ends the wait; the loop checks the mode again and keeps waiting
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(locked(index.fetches), 0);
    index.lowPower = false;
    loop->wake();
    ASSERT_TRUE(eventually([&] { return locked(index.batches).size() == 1; }));
}

TEST_F(EmbeddingLoopTest, StopEndsAWaitAtOnce) {
    auto loop = makeLoop();
    loop->start();
    ASSERT_TRUE(eventually([&] { return locked(events).size() == 1; })); // (0, 0), then the wait
    const auto before = std::chrono::steady_clock::now();
    loop->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST_F(EmbeddingLoopTest, VectorsFromAnotherSourceAreMadeAgainOnce) {
    index.add(1, "apple");
    index.add(2, "durian");
    index.add(3, "banana");
    auto loop = makeLoop();
    loop->start();
    ASSERT_TRUE(eventually([&] { return locked(events).size() == 1; }));
    const std::string oldModel = locked(index.stored).at(1).model;

    // The user replaces the vectors: stored ones of the old source are made again, a text that
    // still has no vector stays "none", and the sweep then ends.
    folder.write("en.vec", "apple 0 1\ndurian 1 0\n");
    loop->wake();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(index.mutex);
        return index.stored.at(1).model != oldModel &&
               index.meta[EmbeddingLoop::sweptModelsKey] == index.stored.at(1).model;
    }));
    loop->wake();
    std::this_thread::sleep_for(30ms); // time for another sweep, which must not come
    loop->stop();
    const auto stored = locked(index.stored);
    EXPECT_EQ(stored.at(1).vector, (std::vector<float>{0, 1}));
    EXPECT_EQ(stored.at(2).vector, (std::vector<float>{1, 0})); // "none" before, now known
    EXPECT_EQ(stored.at(3).model, "none");
    // Three first embeddings, then one sweep batch of the three; no endless re-embedding.
    EXPECT_EQ(locked(index.batches), (std::vector<std::size_t>{3, 3}));
}

TEST_F(EmbeddingLoopTest, TrainingWaitsForTheScanAndProgressCountsOnlyCurrentVectors) {
    using Phase = LibraryEvent::SemanticProgress::Phase;
    using Progress = LibraryEvent::SemanticProgress;
    // A new library: no vectors yet, big enough to train, its first scan still running.
    std::filesystem::remove(folder / "en.vec");
    for (int id = 1; id <= 60; ++id)
        index.add(id, "apple");
    std::atomic<bool> scanning{true};
    std::atomic<bool> due{true};
    std::atomic<int> trainings{0};
    std::string nextVectors = "apple 1 0\n";
    auto backend = index.backend();
    backend.isScanning = [&] { return scanning.load(); };
    backend.trainingDue = [&] { return due.load(); };
    backend.trainVectors = [&](const std::function<bool()>&) {
        ++trainings;
        folder.write("en.vec", locked(nextVectors));
        due = false;
        return true;
    };
    auto loop = std::make_unique<EmbeddingLoop>(
        std::move(backend),
        [this](LibraryEvent event) {
            std::lock_guard lock(index.mutex);
            phases.push_back(*event.as<Progress>());
        },
        *embedder, EmbeddingLoop::Timing{5ms, 60'000ms});
    loop->start();

    // Nothing is embedded as "none" and nothing trained while the scan runs; the progress says so.
    ASSERT_TRUE(eventually([&] { return locked(phases).size() == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(locked(phases), (std::vector<Progress>{{0, 60, Phase::training}}));
    EXPECT_TRUE(locked(index.batches).empty());
    EXPECT_EQ(trainings.load(), 0);

    // The scan ends: one training, then every document gets a real vector.
    scanning = false;
    loop->wake();
    ASSERT_TRUE(eventually([&] { return !locked(phases).empty() && locked(phases).back().done == 60; }));
    EXPECT_EQ(trainings.load(), 1);
    EXPECT_EQ(locked(index.stored).at(1).vector, (std::vector<float>{1, 0}));
    EXPECT_EQ(locked(phases),
              (std::vector<Progress>{
                  {0, 60, Phase::training}, {48, 60, Phase::embedding}, {60, 60, Phase::embedding}}));

    // Trained again: vectors of the old source are not done until made again.
    {
        std::lock_guard lock(index.mutex);
        nextVectors = "apple 0 1\n";
        phases.clear();
    }
    due = true;
    loop->wake();
    ASSERT_TRUE(eventually([&] { return locked(phases).size() == 3; }));
    loop->stop();
    EXPECT_EQ(trainings.load(), 2);
    EXPECT_EQ(locked(phases),
              (std::vector<Progress>{
                  {60, 60, Phase::training}, {48, 60, Phase::embedding}, {60, 60, Phase::embedding}}));
    EXPECT_EQ(locked(index.stored).at(60).vector, (std::vector<float>{0, 1}));
}

} // namespace
} // namespace quillet
