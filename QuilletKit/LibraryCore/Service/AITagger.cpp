// A document's AI state tells the index when it is due again: organized and skipped documents
// come back only when their content changed enough (or a week later), failed ones after ten
// minutes while fewer than three attempts were made. Service errors are told apart: a rate
// limit waits and leaves the document due, a refused key or an empty account stops the loop
// until the settings or the key change, a server or network failure backs off (10 s doubling
// to 300 s), and a refused request or an unreadable answer fails that one document.
//
// Errors while recording a state, writing the usage, or reading the vocabulary, the counts or
// the jobs are ignored: the loop goes on with empty or old values.
#include "LibraryCore/Service/AITagger.hpp"

#include "LibraryCore/AI/AIPayload.hpp"
#include "LibraryCore/AI/AIPrompt.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Models/DocumentKind.hpp"
#include "LibraryCore/Models/TagSource.hpp"
#include "LibraryCore/NoteReader/PathPatterns.hpp"
#include "LibraryCore/NoteReader/SensitiveContent.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quillet {
namespace {

using namespace std::chrono_literals;

// These numbers are written to the index with each document's AI state, so changing one would
// change the meaning of the rows already stored.
constexpr int statusOrganized = 0;
constexpr int statusSkipped = 1;
constexpr int statusFailed = 2;

class SystemClock final : public AITagger::Clock {
public:
    void sleep(std::chrono::milliseconds duration, const CancellationToken& token) override {
        token.waitFor(duration);
    }
    Date now() override { return Date::now(); }
};

// An unset HOME gives an empty string, because a std::string must not be built from a null
// pointer.
std::string processHome() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// The case name with its payload, as the failed state records it: server(503), network("…").
std::string textualForm(const ChatClient::ChatError& error) {
    if (error.kind() == ChatClient::ChatError::Kind::server)
        return "server(" + std::to_string(error.status()) + ")";
    return "network(\"" + error.message() + "\")";
}

// Prices are per million tokens: 2,000,000 prompt tokens at 0.5 and 500,000 completion tokens at 2
// cost 1 + 1 = 2.
double monthCost(const ChatClient::Usage& usage, const AISettings& settings) {
    return static_cast<double>(usage.promptTokens) * settings.inputPricePerMillion / 1'000'000 +
           static_cast<double>(usage.completionTokens) * settings.outputPricePerMillion / 1'000'000;
}

} // namespace

std::shared_ptr<AITagger::Clock> AITagger::Clock::system() {
    return std::make_shared<SystemClock>();
}

// Fills in the machine's own session, conditions, clock and home for whatever the caller left out.
// No thread starts here; the loop begins with the first configure.
AITagger::AITagger(IndexAccess index, std::shared_ptr<const ChatClient::Session> session,
                   ProgressCallback onProgress, DocumentsChangedCallback onDocumentsChanged,
                   Environment environment)
    : index_(std::move(index)), session_(session ? std::move(session) : ChatClient::Session::ephemeral()),
      onProgress_(std::move(onProgress)), onDocumentsChanged_(std::move(onDocumentsChanged)),
      conditions_(environment.conditions ? std::move(environment.conditions) : RuntimeConditions::system()),
      clock_(environment.clock ? std::move(environment.clock) : Clock::system()),
      home_(environment.home.empty() ? processHome() : std::move(environment.home)) {}

// The loop thread uses this object's members, so it has to end before they are destroyed. The wait
// in join means the destructor must not run on the index store's executor either, where the loop
// may still need a step.
AITagger::~AITagger() {
    stop();
    join();
}

// Runs a step on the executor and waits for its result. A step already running there is called
// directly, since queuing it and waiting would block the executor on itself. No step may call
// withIndex: callers on the index store's executor wait here, so each side could end up waiting
// for the other.
template <class F> auto AITagger::onTagger(F&& step) -> std::invoke_result_t<F&> {
    if (executor_.isCurrent()) return step();
    return executor_.submit(std::forward<F>(step)).get();
}

// IndexAccess returns nothing, so the step's value is carried out through an optional. An access
// that returns without having run the step becomes an exception instead of a read of an empty
// value.
template <class F> auto AITagger::withIndex(F&& step) -> std::invoke_result_t<F&, LibraryIndex&> {
    using Result = std::invoke_result_t<F&, LibraryIndex&>;
    if constexpr (std::is_void_v<Result>) {
        index_([&](LibraryIndex& index) { step(index); });
    } else {
        std::optional<Result> result;
        index_([&](LibraryIndex& index) { result.emplace(step(index)); });
        if (!result) throw std::runtime_error("the index did not run the step");
        return std::move(*result);
    }
}

// The struct tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 2 give
// "ai.usage.2025-03". A date that cannot be converted falls back to "ai.usage.1900-01".
std::string AITagger::monthKey(Date date) {
    const auto seconds = static_cast<std::time_t>(date.secondsSince1970);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) local = std::tm{};
    char key[48];
    std::snprintf(key, sizeof key, "ai.usage.%04d-%02d", local.tm_year + 1900, local.tm_mon + 1);
    return key;
}

// --- the operations -----------------------------------------------------------------------------

void AITagger::configure(const AISettings& settings, const std::optional<std::string>& apiKey) {
    onTagger([&] {
        // The given key is compared as given: a new spelling of the same key also ends a hard stop.
        if (settings != settings_ || apiKey != apiKey_) hardStop_.reset();
        settings_ = settings;
        apiKey_.reset();
        if (apiKey) {
            const std::string_view trimmed = unicode::trimmed(*apiKey);
            if (!trimmed.empty()) apiKey_ = std::string(trimmed);
        }
        // A token is present exactly while a loop is wanted. After stop it is gone, so a new loop
        // can start even if the old thread is still winding down.
        if (!loopToken_) {
            loopToken_ = CancellationToken();
            loopThread_ = std::thread([this, token = *loopToken_] { run(token); });
        }
        // The flag stays set until a wait consumes it. A wake that arrives while the loop is busy
        // is therefore not lost: the next wait ends at once.
        wakeRequested_ = true;
    });
}

// The loop checks for a pause before each document, so one already being processed is finished
// first.
void AITagger::setPaused(bool paused) {
    onTagger([&] {
        userPaused_ = paused;
        wakeRequested_ = true;
    });
}

void AITagger::poke() {
    onTagger([&] { wakeRequested_ = true; });
}

// Only cancels and sets the thread aside for join, so it never waits for a request to end; a
// second call finds no token and does nothing. Moving the thread out leaves loopThread_ empty,
// which the next configure needs, since assigning over a joinable std::thread terminates the
// program.
void AITagger::stop() {
    onTagger([&] {
        if (!loopToken_) return;
        loopToken_->cancel();
        loopToken_.reset();
        stoppedLoops_.push_back(std::move(loopThread_));
    });
}

// The list is taken in an executor step, but the joining happens outside it: an ending loop may
// still need the executor for its last steps. A loop that was not stopped is not waited for.
void AITagger::join() {
    std::vector<std::thread> loops = onTagger([&] { return std::move(stoppedLoops_); });
    for (std::thread& loop : loops)
        if (loop.joinable()) loop.join();
}

AIProgress AITagger::currentProgress() {
    return onTagger([&] { return progress_; });
}

// The sum is stored and put into progress_ first, so that the callback, which runs on the
// executor, reports the new figures.
void AITagger::recordUsage(const ChatClient::Usage& usage) {
    addUsage(usage);
    onTagger([&] { onProgress_(progress_); });
}

// Reads the stored usage instead of progress_, so the answer does not depend on the loop having
// run. The limit itself counts as reached: 700 prompt and 300 completion tokens reach 1000.
bool AITagger::isBudgetReached(std::int64_t limit) {
    const ChatClient::Usage usage = monthUsage(monthKey(clock_->now()));
    return usage.promptTokens + usage.completionTokens >= limit;
}

// --- the loop -------------------------------------------------------------------------------------

void AITagger::run(CancellationToken token) {
    refreshCounts();
    while (!token.isCancelled()) {
        if (const auto reason = blockingReason()) {
            publish(reason, Activity::idle);
            wait(waitWhilePaused, token);
            continue;
        }
        std::vector<AIJob> jobs;
        try {
            jobs = withIndex([](LibraryIndex& index) { return index.nextAIJobs(batchSize); });
        } catch (const std::exception&) {
        }
        // A failed read of the jobs also ends up here and is tried again after the idle wait or a
        // wake.
        if (jobs.empty()) {
            refreshCounts();
            publish(std::nullopt, Activity::idle);
            wait(waitWhileIdle, token);
            continue;
        }
        publish(std::nullopt, Activity::working);
        bool badAddress = false;
        for (const AIJob& job : jobs) {
            // Checked again before every document, because a pause, a refused key or the last
            // answer's tokens can block the rest of the batch. The documents not reached stay due,
            // and the next round publishes the reason.
            if (token.isCancelled() || blockingReason()) break;
            if (process(job, token) == Outcome::badAddress) {
                badAddress = true;
                break;
            }
            clock_->sleep(pauseBetweenDocuments, token);
        }
        if (badAddress) {
            // The same documents would come back at once: nothing can be sent until the address
            // is corrected, which wakes the wait.
            onTagger([&] {
                progress_.isWorking = false;
                progress_.lastError = ChatClient::badAddressMessage;
                onProgress_(progress_);
            });
            // Without a wake the loop tries again after 30 s.
            wait(waitWhilePaused, token);
            continue;
        }
        refreshCounts();
    }
}

// A copy of what blockingReason needs from the executor, so that the index and the runtime
// conditions can be asked outside an executor step.
struct AITagger::Snapshot {
    std::optional<AIPauseReason> reason;
    std::int64_t monthTokens = 0;
    std::int64_t limit = 0;
    bool pauseOnBattery = false;
    std::string usageMonth;
};

// Returns the first reason that applies, so the order decides what the user sees: with organizing
// switched off and no key, the reason is disabled. The settings and the key come first, then the
// budget, then the state of the machine.
std::optional<AIPauseReason> AITagger::blockingReason() {
    Snapshot state = onTagger([&] {
        Snapshot snapshot;
        if (!settings_.enabled)
            snapshot.reason = AIPauseReason::disabled;
        else if (userPaused_)
            snapshot.reason = AIPauseReason::userPaused;
        else if (hardStop_)
            snapshot.reason = hardStop_;
        else if (!apiKey_)
            snapshot.reason = AIPauseReason::noKey;
        snapshot.monthTokens = progress_.monthTokens;
        snapshot.limit = settings_.monthlyTokenLimit;
        snapshot.pauseOnBattery = settings_.pauseOnBattery;
        snapshot.usageMonth = usageMonth_;
        return snapshot;
    });
    if (state.reason) return state.reason;
    // A new month starts with its own usage: a pause for the budget ends with the old month.
    const std::string month = monthKey(clock_->now());
    // Also true before any month was loaded, when usageMonth_ is still empty.
    if (month != state.usageMonth) {
        const ChatClient::Usage usage = monthUsage(month);
        state.monthTokens = onTagger([&] {
            setMonth(month, usage);
            return progress_.monthTokens;
        });
    }
    if (state.monthTokens >= state.limit) return AIPauseReason::budgetReached;
    if (!conditions_->isOnline()) return AIPauseReason::offline;
    if (conditions_->isLowPowerMode()) return AIPauseReason::lowPower;
    if (state.pauseOnBattery && conditions_->isOnBattery()) return AIPauseReason::onBattery;
    return std::nullopt;
}

// Looks for a wake or a cancellation before each 1 s slice, so a poke during the fifth second is
// seen at the start of the sixth. The flag is cleared only at the end; a wake that arrives just
// before that is not lost, since the loop looks for work again right after.
void AITagger::wait(int seconds, const CancellationToken& token) {
    for (int slice = 0; slice < seconds; ++slice) {
        if (token.isCancelled() || onTagger([&] { return wakeRequested_; })) break;
        clock_->sleep(1s, token);
    }
    onTagger([&] { wakeRequested_ = false; });
}

// Takes one document from the exclusion checks to its stored result. Only an unusable address is
// returned to the loop as a reason to drop the batch; every other failure is dealt with here or in
// handle.
AITagger::Outcome AITagger::process(const AIJob& job, const CancellationToken& token) {
    // One copy of the settings and the key serves the whole document, so a configure during the
    // request cannot mix old and new values.
    const auto [settings, apiKey] = onTagger([&] { return std::make_pair(settings_, apiKey_); });
    // Comes before anything is sent, so that neither the path nor the text of such a document
    // leaves the machine. Recording it as skipped keeps it from coming back with the next batch.
    if (PathPatterns(settings.excludedPatterns, home_).matches(job.path) ||
        SensitiveContent::containsSecrets(job.body)) {
        recordState(job, statusSkipped, std::nullopt);
        return Outcome::next;
    }
    // The key can be removed between the loop's check and this copy. No state is recorded, so the
    // document stays due.
    if (!apiKey) return Outcome::next;
    const ChatClient client(settings.baseURL, *apiKey, settings.model, session_, token);
    // Building the address up front finds a bad base URL without a request and without marking the
    // document as failed.
    try {
        (void)client.address("chat/completions");
    } catch (const ChatClient::ChatError&) {
        return Outcome::badAddress;
    }

    bool readVocabulary = false;
    onTagger([&] {
        // The first document reads the vocabulary and sets the counter to 1, and the 40th brings
        // it to 40, so the 41st reads again. The step only decides; the index is read after it,
        // outside the executor.
        if (jobsSinceVocabulary_ == 0 || jobsSinceVocabulary_ >= documentsPerVocabulary) {
            readVocabulary = true;
            jobsSinceVocabulary_ = 1;
        } else {
            ++jobsSinceVocabulary_;
        }
    });
    if (readVocabulary) {
        std::vector<std::string> names;
        try {
            names = withIndex([](LibraryIndex& index) { return index.topTagNames(vocabularySize); });
        } catch (const std::exception&) {
        }
        // After a failed read this stores an empty list, which then grows only by the tags of new
        // answers until the next reading.
        onTagger([&] { vocabulary_ = std::move(names); });
    }
    // The prompt and the parser get the same copy, so an answer is read against the list that was
    // sent with it.
    const std::vector<std::string> vocabulary = onTagger([&] { return vocabulary_; });

    try {
        const ChatClient::Completion completion = client.completeJSON(
            AIPrompt::system, AIPrompt::user(AIPayload(job), vocabulary), AIPrompt::maximumTokens);
        // Counted before the answer is parsed, because an unreadable answer has used its tokens
        // too.
        addUsage(completion.usage);
        const auto output = AIOutput::parse(completion.content, vocabulary);
        if (!output) {
            recordState(job, statusFailed, "输出格式不对");
            return Outcome::next;
        }
        writeResults(job, *output, settings.pendingThreshold);
        // Runs only once the results are stored. New tag names join the vocabulary so that the
        // next documents can reuse them before it is read again, and the success sets the backoff
        // back to 10 s.
        onTagger([&] {
            for (const AIOutput::Tag& tag : output->tags)
                if (std::find(vocabulary_.begin(), vocabulary_.end(), tag.name) == vocabulary_.end())
                    vocabulary_.push_back(tag.name);
            backoff_ = firstBackoff;
            progress_.lastError.reset();
            onDocumentsChanged_({job.id});
        });
    } catch (const ChatClient::ChatError& error) {
        handle(error, job, token);
    } catch (const std::exception& error) {
        logger_.error("AI 整理失败：%s", error.what());
        recordState(job, statusFailed, std::string(error.what()));
    }
    return Outcome::next;
}

// The tags, kind, summary and state are written in one transaction, so a document is never marked
// organized with only part of its results. An exception goes back to process, which records the
// document as failed.
void AITagger::writeResults(const AIJob& job, const AIOutput& output, double pendingThreshold) {
    const double now = clock_->now().secondsSince1970;
    const std::vector<AIOutput::Tag> tags = job.tagsLocked ? std::vector<AIOutput::Tag>{} : output.tags;
    const int aiSource = storedValue(TagSource::ai);
    withIndex([&](LibraryIndex& index) {
        Database& db = index.db();
        db.transaction([&] {
            // The lock is read again because the user may have locked the tags while the request
            // was running. A document deleted meanwhile gives no row, and its tags are left alone
            // as well.
            const auto locked = db.queryOne("SELECT tags_locked FROM documents WHERE id = ?", {job.id},
                                            [](const Statement::Row& row) { return row.integer(0); });
            if (locked && *locked == 0) {
                // Only the AI's own earlier tags are removed, so a new answer replaces the old one
                // and tags from other sources stay.
                db.run("DELETE FROM document_tags WHERE document_id = ? AND source = ?", {job.id, aiSource});
                for (const AIOutput::Tag& tag : tags) {
                    const std::int64_t tagID = index.tagID(tag.name, now);
                    // A tag the user or the file gave stays as it is.
                    db.run("INSERT INTO document_tags (document_id, tag_id, source, confidence, pending, "
                           "created_at)\n"
                           "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(document_id, tag_id) DO NOTHING",
                           {job.id, tagID, aiSource, tag.confidence, tag.confidence < pendingThreshold, now});
                }
                index.refreshFullTextTags(std::vector<std::int64_t>{job.id});
                // Has to follow the inserts, or a tag that the new answer uses again could be
                // deleted first. Unused tags that are pinned or have a color or an emoji are kept.
                db.run("DELETE FROM tags WHERE pinned = 0 AND color = 0 AND emoji IS NULL\n"
                       "AND id NOT IN (SELECT DISTINCT tag_id FROM document_tags)");
            }
            const std::optional<std::string> kind =
                output.kind ? std::optional<std::string>(std::string(storedName(*output.kind)))
                            : std::nullopt;
            // Written even when the tags are locked, since the lock covers only the tags. Without
            // a recognized kind, ai_kind becomes NULL.
            db.run("UPDATE documents SET ai_kind = ?, summary = ? WHERE id = ?",
                   {kind, output.summary, job.id});
            // Hash and size are those of the job, the content that was sent, so an edit made
            // during the request still counts as a change.
            db.run(LibraryIndex::aiStateUpsert,
                   {job.id, job.hash, job.size, statusOrganized, now, std::optional<std::string>()});
        });
    });
}

// A failed write is swallowed, so the document keeps its earlier state and may come up again.
void AITagger::recordState(const AIJob& job, int status, const std::optional<std::string>& error) {
    const double now = clock_->now().secondsSince1970;
    try {
        withIndex([&](LibraryIndex& index) {
            index.db().run(LibraryIndex::aiStateUpsert, {job.id, job.hash, job.size, status, now, error});
        });
    } catch (const std::exception&) {
    }
}

void AITagger::handle(const ChatClient::ChatError& error, const AIJob& job, const CancellationToken& token) {
    using Kind = ChatClient::ChatError::Kind;
    switch (error.kind()) {
    // A wait named by the service is used as given, 2.5 s becoming 2500 ms; otherwise the backoff
    // applies. The backoff doubles either way: 10, 20, 40, 80, 160, then 300 instead of 320. No
    // failure is recorded, so the attempt does not count against the document.
    case Kind::rateLimited: {
        const auto wait = onTagger([&] {
            const std::chrono::milliseconds wait =
                error.retryAfter()
                    ? std::chrono::milliseconds(static_cast<std::int64_t>(*error.retryAfter() * 1000))
                    : std::chrono::milliseconds(backoff_);
            backoff_ = std::min(backoff_ * 2, longestBackoff);
            progress_.lastError = "请求太频繁，稍后继续";
            return wait;
        });
        publish(std::nullopt, Activity::idle);
        // Slept outside the executor steps, so calls from other threads are answered meanwhile. A
        // wake does not shorten this sleep; only a cancellation does.
        clock_->sleep(wait, token);
        break;
    }
    case Kind::badRequest:
        // The progress shows at most 120 graphemes, cut between whole characters, while the
        // recorded state gets the full message.
        onTagger([&] { progress_.lastError = std::string(unicode::prefixGraphemes(error.message(), 120)); });
        recordState(job, statusFailed, error.message());
        break;
    case Kind::invalidKey:
        // The document keeps its state and stays due. The loop's check before the next document
        // sees the hard stop and leaves the batch.
        onTagger([&] { hardStop_ = AIPauseReason::invalidKey; });
        break;
    case Kind::insufficientBalance:
        onTagger([&] { hardStop_ = AIPauseReason::insufficientBalance; });
        break;
    case Kind::malformedResponse:
        recordState(job, statusFailed, "响应无法解析");
        break;
    case Kind::server:
    case Kind::network: {
        onTagger([&] { progress_.lastError = "服务暂时不可用，稍后重试"; });
        // Recording the failure first moves the loop on to other documents after the sleep. The
        // first failure in a row waits 10 s and the next 20 s, as the backoff doubles only after
        // the sleep.
        recordState(job, statusFailed, textualForm(error));
        const std::chrono::seconds wait = onTagger([&] { return backoff_; });
        clock_->sleep(wait, token);
        onTagger([&] { backoff_ = std::min(backoff_ * 2, longestBackoff); });
        break;
    }
    }
}

// --- usage, counts and publishing -------------------------------------------------------------

ChatClient::Usage AITagger::monthUsage(const std::string& key) {
    try {
        const auto text = withIndex([&](LibraryIndex& index) { return index.meta(key); });
        if (const auto usage = text ? decodeJSONText<ChatClient::Usage>(*text) : std::nullopt) return *usage;
    } catch (const std::exception&) {
    }
    return {};
}

// With 900 tokens stored and 100 new ones, 1000 are written back and shown. If the write fails,
// progress_ still gets the sum.
void AITagger::addUsage(const ChatClient::Usage& usage) {
    const std::string key = monthKey(clock_->now());
    ChatClient::Usage sum = usage;
    // Read and written in one step, so that the recording AI's usage and the loop's add up.
    try {
        withIndex([&](LibraryIndex& index) {
            std::optional<std::string> text;
            try {
                text = index.meta(key);
            } catch (const std::exception&) {
            }
            if (const auto stored = text ? decodeJSONText<ChatClient::Usage>(*text) : std::nullopt)
                sum += *stored;
            try {
                index.setMeta(key, encodeJSONText(sum));
            } catch (const std::exception&) {
            }
        });
    } catch (const std::exception&) {
    }
    onTagger([&] { setMonth(key, sum); });
}

// The key and the figures change together, because blockingReason trusts monthTokens only while
// usageMonth_ names the current month.
void AITagger::setMonth(const std::string& key, const ChatClient::Usage& usage) {
    usageMonth_ = key;
    progress_.monthTokens = usage.promptTokens + usage.completionTokens;
    // Only tokens are stored: the cost always follows the current prices.
    progress_.monthCost = monthCost(usage, settings_);
}

// Both index reads come before the executor step. If the counts cannot be read, the old ones stay.
// Unlike publish, it calls the callback even when nothing changed.
void AITagger::refreshCounts() {
    std::optional<JobProgress> counts;
    try {
        counts = withIndex([](LibraryIndex& index) { return index.aiProgressCounts(); });
    } catch (const std::exception&) {
    }
    const std::string key = monthKey(clock_->now());
    const ChatClient::Usage usage = monthUsage(key);
    onTagger([&] {
        if (counts) {
            progress_.done = counts->done;
            progress_.total = counts->total;
        }
        setMonth(key, usage);
        onProgress_(progress_);
    });
}

// Reports only a change of the pause reason or the working flag, so a loop that stays paused does
// not send the same progress every 30 s.
void AITagger::publish(std::optional<AIPauseReason> pause, Activity activity) {
    const bool working = activity == Activity::working;
    onTagger([&] {
        if (progress_.pause == pause && progress_.isWorking == working) return;
        progress_.pause = pause;
        progress_.isWorking = working;
        onProgress_(progress_);
    });
}

} // namespace quillet
