/*
 * Drives a GraphEngine from the test thread while its simulation advances on the engine's own
 * thread. Tests pass mutations to perform and then poll version, isRunning or frame through
 * eventually, since a step finishes at no predictable moment. A settled simulation gives an engine
 * that goes idle at version 0; an unsettled one, or a positive alphaTarget, keeps it stepping.
 * Promises hold the engine inside a mutation where a test needs a fixed interleaving.
 */
#include "LibraryCore/Graph/GraphEngine.hpp"
#include "Support/Eventually.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace quillet;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using quillet::testing::eventually;

// Links the nodes in a chain: a count of 4 gives (0,1), (1,2), (2,3), and a count of 1 gives no
// links. With no known positions the simulation starts hot, at alpha 1, so it is not yet settled.
GraphSimulation path(int count) {
    std::vector<GraphSimulation::Link> links;
    for (int i = 1; i < count; ++i)
        links.emplace_back(i - 1, i);
    return GraphSimulation(count, links, {}, GraphSimulation::Forces::standard);
}

// The loop ends only because alphaTarget is left alone: a positive target would keep isSettled
// false for good.
GraphSimulation settled(int count) {
    auto simulation = path(count);
    while (!simulation.isSettled())
        simulation.tick();
    return simulation;
}

// What mutations saw on the engine's thread, for the test thread to read.
struct Log {
    // Guards both vectors, which grow together under one lock, so order[i] and alphas[i] describe
    // the same mutation.
    std::mutex mutex;
    std::vector<int> order;
    std::vector<double> alphas;
    void add(int index, double alpha) {
        std::lock_guard lock(mutex);
        order.push_back(index);
        alphas.push_back(alpha);
    }
    // Locks so it can be polled while the engine's thread appends. The mutex is not recursive, so
    // don't call this while holding it.
    std::size_t size() {
        std::lock_guard lock(mutex);
        return order.size();
    }
};

} // namespace

TEST(GraphEngine, PublishesTheStartingPositionsAsVersionZeroThenOneFrameAStep) {
    const auto simulation = settled(5);
    GraphEngine engine(simulation);
    ASSERT_TRUE(eventually([&] { return !engine.isRunning(); }));
    auto frame = engine.frame();
    EXPECT_EQ(frame.version, 0u);
    EXPECT_TRUE(frame.isSettled);
    EXPECT_EQ(frame.x, simulation.x());
    EXPECT_EQ(frame.y, simulation.y());
    // The caller already holds version 0 in its settled state, so there is nothing new to hand
    // out.
    EXPECT_FALSE(engine.frameIfChanged(0, true).has_value());

    engine.perform([](GraphSimulation& s) { s.reheat(0.01); });
    // Makes sure at least one step was published, so the replay below does not compare zero steps.
    ASSERT_TRUE(eventually([&] { return engine.version() >= 1; }));
    ASSERT_TRUE(eventually([&] { return !engine.isRunning(); }));
    // Settled again: the last frame is the layout after exactly `version` steps.
    frame = engine.frame();
    EXPECT_TRUE(frame.isSettled);
    // Replays the run on a second copy. Cooling from 1 to the settling point takes 300 ticks, a
    // factor of about 1000, so 0.01 needs roughly 100. The coordinates must match exactly, not
    // just closely.
    auto expected = simulation;
    expected.reheat(0.01);
    for (std::uint64_t step = 0; step < frame.version; ++step)
        expected.tick();
    EXPECT_TRUE(expected.isSettled());
    EXPECT_EQ(frame.x, expected.x());
    EXPECT_EQ(frame.y, expected.y());
}

TEST(GraphEngine, AMutationThatLeavesTheLayoutSettledPublishesNothing) {
    GraphEngine engine(settled(4));
    ASSERT_TRUE(eventually([&] { return !engine.isRunning(); }));
    const auto before = engine.frame();

    // Pinning does not raise alpha, so the simulation is still settled and no step follows.
    engine.perform([](GraphSimulation& s) { s.pin(2, 42, 43); });
    ASSERT_TRUE(eventually([&] { return !engine.isRunning(); }));
    auto after = engine.frame();
    EXPECT_EQ(after.version, 0u);
    EXPECT_TRUE(after.isSettled);
    EXPECT_EQ(after.x, before.x);

    // The pin was applied all the same: the next step shows it.
    engine.perform([](GraphSimulation& s) { s.reheat(0.1); });
    ASSERT_TRUE(eventually([&] { return engine.version() >= 1; }));
    EXPECT_EQ(engine.frame().x[2], 42);
    EXPECT_EQ(engine.frame().y[2], 43);
}

TEST(GraphEngine, PerformOnAnIdleEngineRestartsItAtOnce) {
    GraphEngine engine(settled(3));
    ASSERT_TRUE(eventually([&] { return !engine.isRunning(); }));
    ASSERT_TRUE(engine.frame().isSettled);
    std::promise<void> release;
    auto released = release.get_future().share();
    // Holds the engine's thread inside the mutation, so it cannot go idle again before the two
    // checks below.
    engine.perform([released](GraphSimulation&) { released.wait(); });
    EXPECT_TRUE(engine.isRunning());
    EXPECT_FALSE(engine.frame().isSettled);
    // Without this the engine's thread would wait in the mutation forever.
    release.set_value();
    EXPECT_TRUE(eventually([&] { return !engine.isRunning(); }));
}

TEST(GraphEngine, MutationsOfOneStepAreAppliedInOrderBeforeTheNextTick) {
    GraphEngine engine(path(20));
    Log log;
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    engine.perform([&entered, released, &log](GraphSimulation& s) {
        log.add(-1, s.alpha());
        entered.set_value();
        released.wait();
    });
    // Once this returns, the first mutation has left the queue and logged its alpha.
    entered.get_future().wait();
    // The engine is inside a step: all ten queue up for the next one.
    for (int i = 0; i < 10; ++i)
        engine.perform([i, &log](GraphSimulation& s) { log.add(i, s.alpha()); });
    release.set_value();
    ASSERT_TRUE(eventually([&] { return log.size() == 11; }));

    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.order, (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Exactly one tick between the blocking mutation and the batch, none inside the batch.
    const double blocked = log.alphas[0];
    // One cooling step towards the target 0: an alpha of 1 would become about 0.97724.
    const double afterOneTick = blocked + (0 - blocked) * GraphSimulation::alphaDecay;
    for (std::size_t i = 1; i < log.alphas.size(); ++i)
        EXPECT_EQ(log.alphas[i], afterOneTick) << i;
}

TEST(GraphEngine, NothingIsAppliedAfterStop) {
    GraphEngine engine(path(10));
    // Keeps the engine stepping, so stop meets a running engine and not an idle one.
    engine.perform([](GraphSimulation& s) { s.alphaTarget = 0.5; });
    ASSERT_TRUE(eventually([&] { return engine.version() >= 2; }));
    engine.stop();
    const auto stoppedAt = engine.version();
    bool applied = false;
    engine.perform([&applied](GraphSimulation&) { applied = true; });
    ASSERT_TRUE(eventually([&] { return !engine.isRunning(); }));
    std::this_thread::sleep_for(50ms); // time for a late mutation, which must not be applied
    EXPECT_FALSE(applied);
    // The step under way when stop was called may still publish its frame.
    EXPECT_LE(engine.version(), stoppedAt + 1);
    EXPECT_TRUE(engine.isStopped());
}

TEST(GraphEngine, APositiveAlphaTargetKeepsFramesComingAtMostEvery16ms) {
    GraphEngine engine(path(50));
    engine.perform([](GraphSimulation& s) { s.alphaTarget = 0.3; });
    ASSERT_TRUE(eventually([&] { return engine.version() >= 1; }));
    const auto first = engine.version();
    const auto start = Clock::now();
    std::this_thread::sleep_for(600ms);
    const auto frames = engine.version() - first;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // At most one step per 16 ms (plus the step under way); a loaded machine may manage fewer.
    EXPECT_LE(frames, static_cast<std::uint64_t>(elapsed / 16 + 2));
    EXPECT_GE(frames, 10u);
    EXPECT_FALSE(engine.frame().isSettled);
    EXPECT_TRUE(engine.isRunning());
}

TEST(GraphEngine, DestroyingARunningEngineEndsItsThread) {
    auto engine = std::make_unique<GraphEngine>(path(200));
    // The layout can never settle, so the destructor has to end a thread that is still stepping.
    engine->perform([](GraphSimulation& s) { s.alphaTarget = 1; });
    ASSERT_TRUE(eventually([&] { return engine->version() >= 1; }));
    const auto start = Clock::now();
    engine.reset();
    EXPECT_LT(Clock::now() - start, 1s) << "the stop cuts the 16 ms sleep short";
}
