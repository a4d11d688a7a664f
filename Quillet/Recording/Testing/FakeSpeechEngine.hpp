// A SpeechEngine for tests: its locales and installed state are fields, and each analysis plays
// a script of results. Volatile results are delivered with the first buffer, final ones once the
// input ends (finalize or the stream finishing), then the finish handler. Counts what it got.
#pragma once

#include "Recording/SpeechEngine.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillet {

// Each analysis owns a thread that pulls buffers from the shared input and calls both handlers
// there. That thread reads `script` and `failure` without a lock, so a test sets them before
// `analyze` and keeps the engine alive longer than its analyses.
class FakeSpeechEngine final : public SpeechEngine {
public:
    std::vector<std::string> locales{"en-US"};
    bool installed = true;
    std::vector<SpeechResult> script;
    // When set, the results fail with this message after the script.
    std::optional<std::string> failure;

    // Atomic, since analysis threads add to the frame count while the test may be reading it.
    std::atomic<std::int64_t> framesReceived{0};
    std::atomic<int> analyses{0};
    std::atomic<int> cancellations{0};

    std::vector<std::string> supportedLocales() const override { return locales; }
    bool assetsInstalled(const std::string&) const override { return installed; }

    std::unique_ptr<SpeechAnalysis> analyze(const std::string&, SpeechReporting reporting,
                                            std::shared_ptr<AnalyzerInputStream> input,
                                            ResultHandler onResult, FinishHandler onFinished) override {
        ++analyses;
        return std::make_unique<Analysis>(*this, reporting, std::move(input), std::move(onResult),
                                          std::move(onFinished));
    }

private:
    class Analysis final : public SpeechAnalysis {
    public:
        // The thread starts in the body, after every member is built, because its lambda uses
        // `cancelled_` and `input_` at once.
        Analysis(FakeSpeechEngine& engine, SpeechReporting reporting,
                 std::shared_ptr<AnalyzerInputStream> input, ResultHandler onResult, FinishHandler onFinished)
            : engine_(engine), input_(std::move(input)) {
            thread_ = std::thread(
                [this, reporting, onResult = std::move(onResult), onFinished = std::move(onFinished)] {
                    bool first = true;
                    while (auto buffer = input_->next()) {
                        if (cancelled_) break;
                        engine_.framesReceived += buffer->frameLength();
                        // A script of one volatile and one final result, fed three buffers, gives
                        // the volatile one after the first buffer and the final one after the
                        // loop. With no buffer at all, only the final one arrives.
                        if (first && reporting == SpeechReporting::volatileResults)
                            for (const auto& result : engine_.script)
                                if (!result.isFinal) onResult(result);
                        first = false;
                    }
                    // A cancelled run skips the final results and finishes without an error, even
                    // when `failure` is set.
                    if (cancelled_) {
                        onFinished(nullptr);
                        return;
                    }
                    for (const auto& result : engine_.script)
                        if (result.isFinal) onResult(result);
                    onFinished(engine_.failure ? std::make_exception_ptr(std::runtime_error(*engine_.failure))
                                               : nullptr);
                });
        }
        ~Analysis() override { cancelAndFinishNow(); }
        void finalizeAndFinishThroughEndOfInput() override {
            input_->finish();
            join();
            // Thrown after the join, so the finish handler has already received the same message.
            if (engine_.failure) throw std::runtime_error(*engine_.failure);
        }
        void cancelAndFinishNow() override {
            // Counted on the first cancel only, and not once the thread has been joined:
            // destroying a finalized analysis adds nothing.
            if (!cancelled_.exchange(true) && thread_.joinable()) ++engine_.cancellations;
            // The input must end before the join, or a thread waiting for its next buffer would
            // keep the join waiting.
            input_->finish();
            join();
        }

    private:
        void join() {
            std::lock_guard lock(joinMutex_);
            if (thread_.joinable()) thread_.join();
        }
        FakeSpeechEngine& engine_;
        std::shared_ptr<AnalyzerInputStream> input_;
        std::atomic<bool> cancelled_{false};
        std::mutex joinMutex_;
        std::thread thread_;
    };
};

} // namespace quillet
