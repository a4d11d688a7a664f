// Stand-ins for the AI organizer's surroundings in tests: network and power answers the test
// sets, and a clock whose sleeps are recorded, move its time on by their length and take a
// thousandth of it in real time, so that waits of minutes pass in milliseconds.
#pragma once

#include "LibraryCore/AI/RuntimeConditions.hpp"
#include "LibraryCore/Service/AITagger.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace quillet::testing {

using namespace std::chrono_literals;

class FakeConditions final : public RuntimeConditions {
public:
    bool isOnline() const override { return online; }
    bool isOnBattery() const override { return onBattery; }
    bool isLowPowerMode() const override { return lowPower; }
    std::atomic<bool> online{true}, onBattery{false}, lowPower{false};
};

class FakeClock final : public AITagger::Clock {
public:
    explicit FakeClock(double start) : now_(start) {}
    void sleep(std::chrono::milliseconds duration, const CancellationToken& token) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            sleeps_.push_back(duration);
            now_ += static_cast<double>(duration.count()) / 1000;
        }
        token.waitFor(std::chrono::microseconds(duration.count()));
    }
    Date now() override {
        std::lock_guard<std::mutex> guard(mutex_);
        return Date{now_};
    }
    std::vector<std::chrono::milliseconds> sleeps() {
        std::lock_guard<std::mutex> guard(mutex_);
        return sleeps_;
    }
    // Sleeps other than the 1 s slices of waits and the pauses between documents.
    std::vector<std::chrono::milliseconds> longSleeps() {
        std::vector<std::chrono::milliseconds> found;
        for (const auto sleep : sleeps())
            if (sleep > 1s) found.push_back(sleep);
        return found;
    }

private:
    std::mutex mutex_;
    double now_;
    std::vector<std::chrono::milliseconds> sleeps_;
};

} // namespace quillet::testing
