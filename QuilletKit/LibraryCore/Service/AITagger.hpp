// The AI organizer's worker. One loop, on a thread of its own, takes documents that are due
// from the index six at a time (newest first), skips those in excluded folders or holding
// something that looks like a secret, sends the others one by one to the chat service, and
// writes back up to two AI tags, the AI kind, a one-sentence summary and the document's AI
// state in one transaction. It keeps the month's token usage in the index's meta table and
// waits, with a published reason, while organizing is off, paused, stopped by the service
// (key refused, account empty), without a key, over budget, offline, in power-saver mode or
// on battery.
//
// The tagger's state belongs to its own serial executor: the public calls and the loop's
// short steps run there one at a time, and the loop never holds it while it sleeps, sends a
// request or waits for the index. Index work runs through `IndexAccess` on the index store's
// own executor; the executor steps never wait for the index, so callers on the index store's
// executor may call in. Waits are made of 1 s sleeps so that a wake takes effect within a
// second; `stop` ends every wait and sleep at once and cancels a request in flight.
//
//     AITagger tagger(access, ChatClient::Session::ephemeral(), onProgress, onDocumentsChanged);
//     tagger.configure(settings, key);  // starts the loop when none runs, and wakes it
//     tagger.poke();                     // new work may have appeared
//     tagger.stop(); tagger.join();      // join off the index store's executor
#pragma once

#include "LibraryCore/AI/AIOutput.hpp"
#include "LibraryCore/AI/ChatClient.hpp"
#include "LibraryCore/AI/RuntimeConditions.hpp"
#include "LibraryCore/Index/IndexRecords.hpp"
#include "LibraryCore/Models/AIProgress.hpp"
#include "LibraryCore/Models/AISettings.hpp"
#include "Platform/CancellationToken.hpp"
#include "Platform/Date.hpp"
#include "Platform/Log.hpp"
#include "Platform/SerialExecutor.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillet {

class LibraryIndex;

class AITagger {
public:
    using ProgressCallback = std::function<void(const AIProgress&)>;
    using DocumentsChangedCallback = std::function<void(const std::set<std::int64_t>&)>;
    // Runs the step with the writer index on the index store's executor and returns when it
    // is done; the step's exceptions come back to the caller.
    using IndexAccess = std::function<void(const std::function<void(LibraryIndex&)>&)>;

    // The loop's time: sleeps on a steady clock that end early when the token is cancelled,
    // and the wall clock for the records and the month. Tests pass a clock of their own.
    class Clock {
    public:
        virtual ~Clock() = default;
        virtual void sleep(std::chrono::milliseconds duration, const CancellationToken& token) = 0;
        virtual Date now() = 0;
        static std::shared_ptr<Clock> system();
    };

    struct Environment {
        std::shared_ptr<RuntimeConditions> conditions; // none: the machine's own
        std::shared_ptr<Clock> clock;                  // none: the system's
        std::string home;                              // empty: $HOME
    };

    static constexpr std::int64_t batchSize = 6;
    static constexpr std::chrono::milliseconds pauseBetweenDocuments{200};
    static constexpr int waitWhilePaused = 30; // seconds
    static constexpr int waitWhileIdle = 120;  // seconds
    static constexpr std::chrono::seconds firstBackoff{10};
    static constexpr std::chrono::seconds longestBackoff{300};
    static constexpr std::int64_t vocabularySize = 80;
    static constexpr int documentsPerVocabulary = 40;

    AITagger(IndexAccess index, std::shared_ptr<const ChatClient::Session> session,
             ProgressCallback onProgress, DocumentsChangedCallback onDocumentsChanged,
             Environment environment = {});
    // Stops the loop and waits for it.
    ~AITagger();
    AITagger(const AITagger&) = delete;
    AITagger& operator=(const AITagger&) = delete;

    // New settings or a new key end a hard stop; the key is trimmed (blank counts as none).
    // Starts the loop when none runs, and wakes it.
    void configure(const AISettings& settings, const std::optional<std::string>& apiKey);
    // The user's pause switch; wakes the loop either way.
    void setPaused(bool paused);
    // New work may have appeared: a waiting loop looks for jobs within a second.
    void poke();
    // Cancels the loop; a later `configure` starts a new one. Returns at once.
    void stop();
    // Waits until every stopped loop has ended. Never call it on the index store's executor.
    void join();
    AIProgress currentProgress();
    // Another user of the month's budget (the recording AI) reports a completion.
    void recordUsage(const ChatClient::Usage& usage);
    // Whether this month's prompt plus completion tokens are at least `limit`.
    bool isBudgetReached(std::int64_t limit);

    // The meta key of the month that holds `date` in the local calendar: "ai.usage.YYYY-MM".
    static std::string monthKey(Date date);

private:
    struct Snapshot;
    enum class Outcome { next, badAddress };

    void run(CancellationToken token);
    std::optional<AIPauseReason> blockingReason();
    Outcome process(const AIJob& job, const CancellationToken& token);
    void handle(const ChatClient::ChatError& error, const AIJob& job, const CancellationToken& token);
    void writeResults(const AIJob& job, const AIOutput& output, double pendingThreshold);
    void recordState(const AIJob& job, int status, const std::optional<std::string>& error);
    void addUsage(const ChatClient::Usage& usage);
    ChatClient::Usage monthUsage(const std::string& key);
    void refreshCounts();
    enum class Activity : bool { idle, working };
    void publish(std::optional<AIPauseReason> pause, Activity activity);
    void wait(int seconds, const CancellationToken& token);
    // Sets the month's figures of `progress_` (executor).
    void setMonth(const std::string& key, const ChatClient::Usage& usage);
    template <class F> auto onTagger(F&& step) -> std::invoke_result_t<F&>;
    // Runs the step on the index, with exceptions left to the caller.
    template <class F> auto withIndex(F&& step) -> std::invoke_result_t<F&, LibraryIndex&>;

    IndexAccess index_;
    std::shared_ptr<const ChatClient::Session> session_;
    ProgressCallback onProgress_;
    DocumentsChangedCallback onDocumentsChanged_;
    std::shared_ptr<RuntimeConditions> conditions_;
    std::shared_ptr<Clock> clock_;
    std::string home_;
    Logger logger_{"ai"};

    // Touched only on `executor_`.
    AISettings settings_;
    std::optional<std::string> apiKey_;
    bool userPaused_ = false;
    std::optional<AIPauseReason> hardStop_;
    std::optional<CancellationToken> loopToken_;
    std::thread loopThread_;
    std::vector<std::thread> stoppedLoops_;
    bool wakeRequested_ = false;
    AIProgress progress_;
    std::vector<std::string> vocabulary_;
    int jobsSinceVocabulary_ = 0;
    std::chrono::seconds backoff_ = firstBackoff;
    std::string usageMonth_; // the month key whose usage `progress_` shows

    // Declared last: destroyed first, so no queued step outlives the state it touches.
    SerialExecutor executor_{"cn.ferrow.quillet.ai"};
};

} // namespace quillet
