#include "Platform/Log.hpp"
#include "Platform/SerialExecutor.hpp"
#include "Support/Eventually.hpp"

#include <gtest/gtest.h>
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
    executor.post([f = gate.get_future().share()] { f.wait(); });
    auto dropped = executor.submit([] { return 1; });
    // The running job is let go once the stop has begun: from then on nothing is queued.
    std::thread opener([&] {
        quillet::testing::eventually([&] { return !executor.post([] {}); }, std::chrono::seconds(60));
        gate.set_value();
    });
    executor.stop();
    opener.join();
    EXPECT_THROW(dropped.get(), std::future_error);
    EXPECT_FALSE(executor.post([] {}));
}

TEST(Logger, SinkReceivesFormattedChineseMessages) {
    std::vector<std::string> lines;
    Logger::setSink([&](LogLevel, std::string_view category, std::string_view message) {
        lines.push_back(std::string(category) + "|" + std::string(message));
    });
    Logger("library").info("新出现的大文件夹先待确认：%d 个", 1);
    Logger::setSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "library|新出现的大文件夹先待确认：1 个");
}
