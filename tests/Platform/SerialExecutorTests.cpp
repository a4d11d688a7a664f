/*
 * Checks that the executor runs its jobs one after another, and how stopping and urgent work
 * change that. Where order matters, a test holds the executor inside one job with a promise as a
 * gate, queues more work behind it, then opens the gate. The jobs write to a plain vector without
 * a lock, so the test thread reads it only after the future of a later job has returned. The last
 * test follows a log message to its sink.
 */
#include "Platform/Log.hpp"
#include "Platform/SerialExecutor.hpp"
#include "Support/Eventually.hpp"

#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace quillet;

TEST(SerialExecutor, RunsJobsInOrderAndCarriesExceptions) {
    SerialExecutor executor("test");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        executor.post([&order, i] { order.push_back(i); });
    auto last = executor.submit([&order] { return order.size(); });
    EXPECT_EQ(last.get(), 100u);
    auto failing = executor.submit([]() -> int { throw std::runtime_error("x"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(SerialExecutor, StopDropsQueuedWorkAndRefusesMore) {
    SerialExecutor executor("test");
    std::promise<void> gate;
    // share() gives a shared_future, which can be copied, so the closure holding it can be copied
    // too.
    executor.post([f = gate.get_future().share()] { f.wait(); });
    auto dropped = executor.submit([] { return 1; });
    // The running job is let go once the stop has begun: from then on nothing is queued.
    std::thread opener([&] {
        quillet::testing::eventually([&] { return !executor.post([] {}); }, std::chrono::seconds(60));
        gate.set_value();
    });
    executor.stop();
    opener.join();
    // The dropped job's promise went away without a value, which its future reports as
    // future_error.
    EXPECT_THROW(dropped.get(), std::future_error);
    EXPECT_FALSE(executor.post([] {}));
}

TEST(SerialExecutor, UrgentWorkGoesBeforeQueuedWorkAndALongJobLetsItRun) {
    SerialExecutor executor("test");
    std::promise<void> gate, running;
    std::vector<std::string> order;
    // A long job holds the executor; plain and urgent work queue up behind it.
    executor.post([&, opened = gate.get_future().share()] {
        running.set_value();
        opened.wait();
        order.push_back("long, first half");
        EXPECT_TRUE(executor.hasUrgentWork());
        executor.runUrgent();
        EXPECT_FALSE(executor.hasUrgentWork());
        order.push_back("long, second half");
    });
    // Without this wait the urgent job could be queued before the long one has started and
    // overtake it.
    running.get_future().wait();
    executor.post([&] { order.push_back("plain 1"); });
    auto urgent = executor.submitUrgent([&] {
        order.push_back("urgent");
        return 7;
    });
    executor.post([&] { order.push_back("plain 2"); });
    gate.set_value();
    EXPECT_EQ(urgent.get(), 7);
    // urgent can be ready while the long job is still running, so an empty job at the back of the
    // queue is waited for before order is read.
    executor.submit([] {}).get();
    EXPECT_EQ(order, (std::vector<std::string>{"long, first half", "urgent", "long, second half", "plain 1",
                                               "plain 2"}));

    // Without a long job, urgent work simply goes before what is queued.
    order.clear();
    std::promise<void> held, started;
    executor.post([&started, opened = held.get_future().share()] {
        started.set_value();
        opened.wait();
    });
    started.get_future().wait();
    executor.post([&] { order.push_back("plain"); });
    executor.postUrgent([&] { order.push_back("urgent"); });
    held.set_value();
    executor.submit([] {}).get();
    EXPECT_EQ(order, (std::vector<std::string>{"urgent", "plain"}));
}

TEST(Logger, SinkReceivesFormattedChineseMessages) {
    std::vector<std::string> lines;
    Logger::setSink([&](LogLevel, std::string_view category, std::string_view message) {
        lines.push_back(std::string(category) + "|" + std::string(message));
    });
    Logger("library").info("新出现的大文件夹先待确认：%d 个", 1);
    // The sink holds a reference to lines, so it is taken out before a failed assertion can leave
    // the test and end that vector.
    Logger::setSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "library|新出现的大文件夹先待确认：1 个");
}
