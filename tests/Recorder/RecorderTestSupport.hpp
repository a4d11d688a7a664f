// What the recorder tests share: a clock moved by hand, a recogniser whose results the test
// hands out one by one, a temporary recordings folder, a recorder over the fake microphone, and
// ways to let queued calls and background work run.
#pragma once

#include "ModelTestSupport.hpp"
#include "Recording/AudioPipeline.hpp"
#include "Recording/Recorder.hpp"
#include "Recording/RecordingClock.hpp"
#include "Recording/SpeechSetup.hpp"
#include "Recording/Testing/FakeAudioInput.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <QThreadPool>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace quillet::testing {

// The model tests' hand-moved sleeps, with the instant they have reached.
class ManualRecordingClock final : public RecordingClock {
public:
    Instant now() const override { return start_ + now_; }
    QFuture<void> sleep(std::chrono::milliseconds delay, const TaskCancellation& cancellation) override {
        return sleeps_.sleep(delay, cancellation);
    }
    // Moves the clock on and ends every sleep that is due; the woken tasks run at the next
    // turn of the event loop.
    void advance(std::chrono::milliseconds by) {
        now_ += by;
        sleeps_.advance(by);
    }

private:
    ManualTimerSource sleeps_;
    Instant start_ = Instant() + std::chrono::hours(1);
    std::chrono::milliseconds now_{0};
};

// A recogniser whose live results the test delivers when it likes; the finalisation delivers
// `finals` and ends the results.
class ScriptedSpeechEngine final : public SpeechEngine {
public:
    std::vector<std::string> locales{"en-US"};
    bool installed = true;
    std::vector<SpeechResult> finals;
    int analyses = 0;

    std::vector<std::string> supportedLocales() const override { return locales; }
    bool assetsInstalled(const std::string&) const override { return installed; }
    std::unique_ptr<SpeechAnalysis> analyze(const std::string&, SpeechReporting,
                                            std::shared_ptr<AnalyzerInputStream> input,
                                            ResultHandler onResult, FinishHandler onFinished) override {
        ++analyses;
        std::lock_guard lock(mutex_);
        onResult_ = std::move(onResult);
        onFinished_ = std::move(onFinished);
        return std::make_unique<Analysis>(*this, std::move(input));
    }
    void deliver(const SpeechResult& result) {
        ResultHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = onResult_;
        }
        if (handler) handler(result);
    }

private:
    class Analysis final : public SpeechAnalysis {
    public:
        Analysis(ScriptedSpeechEngine& engine, std::shared_ptr<AnalyzerInputStream> input)
            : engine_(engine), input_(std::move(input)) {}
        void finalizeAndFinishThroughEndOfInput() override {
            input_->finish();
            for (const auto& result : engine_.finals)
                engine_.deliver(result);
            end();
        }
        void cancelAndFinishNow() override { end(); }
        ~Analysis() override { end(); }

    private:
        void end() {
            if (ended_) return;
            ended_ = true;
            FinishHandler handler;
            {
                std::lock_guard lock(engine_.mutex_);
                handler = engine_.onFinished_;
            }
            if (handler) handler(nullptr);
        }
        ScriptedSpeechEngine& engine_;
        std::shared_ptr<AnalyzerInputStream> input_;
        bool ended_ = false;
    };

    std::mutex mutex_;
    ResultHandler onResult_;
    FinishHandler onFinished_;
};

// Lets queued calls and background work finish.
inline void drain() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        for (auto lane : {BackgroundCall::Lane::library, BackgroundCall::Lane::recordings,
                          BackgroundCall::Lane::aiService})
            BackgroundCall::pool(lane).waitForDone(5);
        QThreadPool::globalInstance()->waitForDone(5);
    }
    QCoreApplication::processEvents();
}

// Audio the fake microphone hands over: `seconds` of a constant amplitude at 48 kHz mono.
inline AudioBuffer tone(double seconds, float amplitude) {
    const auto frames = static_cast<std::size_t>(seconds * 48000 + 0.5);
    return AudioBuffer::fromFloats(AudioFormat::standard(48000, 1), std::vector<float>(frames, amplitude));
}
// An amplitude whose level lies well above the sound threshold, and one well below.
inline constexpr float loud = 0.5f;
inline constexpr float quiet = 0.0001f;

// The recorder's environment over the fakes, with the last microphone made kept at hand.
struct RecorderRig {
    std::shared_ptr<ScriptedSpeechEngine> engine = std::make_shared<ScriptedSpeechEngine>();
    std::shared_ptr<ManualRecordingClock> clock = std::make_shared<ManualRecordingClock>();
    FakeAudioInput* input = nullptr;
    int activitiesHeld = 0;
    int activitiesTaken = 0;
    std::string locale = "en_US";
    // Permission answers the test gives later, taken in turn; with none left it is granted.
    std::vector<std::shared_ptr<QPromise<bool>>> permissions;
    Date now{1740789000.0};

    Recorder::Environment environment() {
        Recorder::Environment environment;
        environment.engine = engine;
        environment.makeInput = [this] {
            auto made = std::make_unique<FakeAudioInput>();
            input = made.get();
            return made;
        };
        environment.requestPermission = [this] {
            if (!permissions.empty()) {
                auto next = permissions.front();
                permissions.erase(permissions.begin());
                return next->future();
            }
            QPromise<bool> granted;
            granted.start();
            granted.addResult(true);
            granted.finish();
            return granted.future();
        };
        environment.chooseLocale = [this](const SpeechEngine& chosenEngine) {
            return SpeechSetup::locale(chosenEngine, locale, std::vector<std::string>{});
        };
        environment.beginActivity = [this]() -> std::unique_ptr<RecordingActivity::Token> {
            struct Held final : RecordingActivity::Token {
                explicit Held(int& count) : count_(count) { ++count_; }
                ~Held() override { --count_; }
                int& count_;
            };
            ++activitiesTaken;
            return std::make_unique<Held>(activitiesHeld);
        };
        environment.clock = clock;
        environment.now = [this] { return now; };
        return environment;
    }
};

} // namespace quillet::testing

namespace quillet::testing {

// A pending answer to give later.
inline std::shared_ptr<QPromise<bool>> pendingAnswer() {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    return promise;
}
inline void answer(QPromise<bool>& promise, bool value) {
    promise.addResult(value);
    promise.finish();
}

// Awaits a task from a plain test body.
template <class T> std::optional<T> await(QCoro::Task<T> task, int timeoutMs = 20000) {
    std::optional<T> result;
    bool done = false;
    [](QCoro::Task<T> running, std::optional<T>& out, bool& flag) -> QCoro::Task<> {
        out = co_await running;
        flag = true;
    }(std::move(task), result, done);
    EXPECT_TRUE(waitUntil([&] { return done; }, timeoutMs));
    return result;
}
inline void await(QCoro::Task<> task, int timeoutMs = 20000) {
    bool done = false;
    [](QCoro::Task<> running, bool& flag) -> QCoro::Task<> {
        co_await running;
        flag = true;
    }(std::move(task), done);
    EXPECT_TRUE(waitUntil([&] { return done; }, timeoutMs));
}

} // namespace quillet::testing
