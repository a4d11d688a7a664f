/*
 * Turns changed documents into stored vectors on a thread of its own and reaches the index only
 * through the functions of `Backend`. Each pass of `run` settles whether training comes first,
 * takes a batch of due documents or, failing that, a batch whose vectors came from other models,
 * then embeds, stores and reports it. A pass without a batch tries training and otherwise sleeps.
 * The mutex covers the flags that `start`, `stop` and `wake` set from other threads, while the
 * sweep's position and the last reported progress belong to the loop's thread.
 */
#include "LibraryCore/Service/EmbeddingLoop.hpp"

#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Queries/SemanticText.hpp"
#include "LibraryCore/Service/WordVectorTrainer.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "LibraryCore/Store/TierSQL.hpp"
#include "Platform/Joined.hpp"
#include "Platform/Log.hpp"
#include "Platform/LowPowerMode.hpp"
#include "Platform/SerialExecutor.hpp"

#include <algorithm>
#include <memory>

namespace quillet {
namespace {} // namespace

// Wires the loop to a live index. The index, the executor and the embedder are captured by
// reference, so they must outlive the loop. Index calls block the loop's thread in `get()`, which
// is why their tasks may refer to the caller's arguments, and why `stop` must not run on the
// executor: it would wait for a thread that waits for it. `isScanning` is left empty here, which
// `ask` takes as no scan running.
EmbeddingLoop::Backend EmbeddingLoop::Backend::forIndex(const std::unique_ptr<LibraryIndex>& index,
                                                        SerialExecutor& executor, std::string databasePath,
                                                        TextEmbedder& embedder) {
    Backend backend;
    backend.nextJobs = [&index, &executor](std::int64_t limit) {
        return executor.submit([&index, limit] { return index->nextEmbeddingJobs(limit); }).get();
    };
    backend.store = [&index, &executor](const std::vector<EmbeddingEntry>& entries) {
        executor.submit([&index, &entries] { index->storeEmbeddings(entries); }).get();
    };
    backend.progress = [&index, &executor] {
        return executor.submit([&index] { return index->embeddingProgressCounts(); }).get();
    };
    backend.meta = [&index, &executor](const std::string& key) {
        return executor.submit([&index, &key] { return index->meta(key); }).get();
    };
    backend.setMeta = [&index, &executor](const std::string& key, const std::optional<std::string>& value) {
        executor.submit([&index, &key, &value] { index->setMeta(key, value); }).get();
    };
    // Used on the loop's thread only, which is the connection's one owner.
    auto reader = std::make_shared<std::unique_ptr<Database>>();
    // The connection opens at the first call and is shared with `staleCount`. If opening throws,
    // the pointer stays null and the next call tries again.
    backend.staleJobs = [reader, databasePath](std::int64_t afterID, const std::vector<std::string>& models,
                                               std::int64_t limit) {
        if (!*reader) *reader = std::make_unique<Database>(databasePath, Database::Access::readOnly);
        Database::Arguments arguments{afterID};
        arguments.insert(arguments.end(), models.begin(), models.end());
        arguments.emplace_back(limit);
        // Arguments are bound in the order of the question marks: for two models that is afterID,
        // model, model, limit. Only vectors that match the current content hash are picked, since
        // older content comes through `nextJobs`. The order by id is what lets the caller use the
        // last id of a batch as its cursor.
        return (*reader)->query(
            "SELECT d.id, d.content_hash, d.title, COALESCE(d.summary, ''), COALESCE(substr(f.body, 1, "
            "3000), '')\n"
            "FROM embeddings e JOIN documents d ON d.id = e.document_id\n"
            "LEFT JOIN documents_fts f ON f.rowid = d.body_id\n"
            "WHERE d." +
                tierSQL::primary +
                " AND d.content_hash IS NOT NULL AND e.content_hash = d.content_hash AND d.id > "
                "?\n"
                "  AND e.model NOT IN (" +
                Database::placeholders(models.size()) + ")\nORDER BY d.id LIMIT ?",
            arguments, [](const Statement::Row& row) {
                return EmbeddingJob{row.integer(0), row.text(1),
                                    SemanticText::make(row.textView(2), row.textView(3), row.textView(4))};
            });
    };
    // The conditions must stay the same as those of `staleJobs`, because `reportProgress`
    // subtracts this count as the work the sweep still has to do.
    backend.staleCount = [reader, databasePath](std::int64_t afterID,
                                                const std::vector<std::string>& models) {
        if (!*reader) *reader = std::make_unique<Database>(databasePath, Database::Access::readOnly);
        Database::Arguments arguments{afterID};
        arguments.insert(arguments.end(), models.begin(), models.end());
        return (*reader)
            ->queryOne("SELECT COUNT(*) FROM embeddings e JOIN documents d ON d.id = e.document_id\n"
                       "WHERE d." +
                           tierSQL::primary +
                           " AND d.content_hash IS NOT NULL AND e.content_hash = d.content_hash "
                           "AND d.id > ?\n  AND e.model NOT IN (" +
                           Database::placeholders(models.size()) + ")",
                       arguments, [](const Statement::Row& row) { return row.integer(0); })
            .value_or(0);
    };
    backend.isLowPower = [] { return LowPowerMode::isEnabled(); };
    // True only when a round trained at least one language. An embedder without vectors, or a
    // round that was not due, gives false.
    backend.trainVectors = [&embedder, databasePath](const std::function<bool()>& cancelled) {
        const auto vectors = embedder.vectors();
        if (!vectors) return false;
        const auto report = WordVectorTrainer(vectors, databasePath).trainIfDue(cancelled);
        return report && !report->trained.empty();
    };
    backend.trainingDue = [&embedder, databasePath] {
        const auto vectors = embedder.vectors();
        return vectors && WordVectorTrainer(vectors, databasePath).isDue();
    };
    return backend;
}

EmbeddingLoop::EmbeddingLoop(Backend backend, EventSink events)
    : EmbeddingLoop(std::move(backend), std::move(events), TextEmbedder::shared(), Timing{}) {}

EmbeddingLoop::EmbeddingLoop(Backend backend, EventSink events, TextEmbedder& embedder, Timing timing)
    : backend_(std::move(backend)), events_(std::move(events)), embedder_(embedder), timing_(timing) {}

EmbeddingLoop::~EmbeddingLoop() {
    stop();
}

void EmbeddingLoop::start() {
    std::lock_guard lock(mutex_);
    // Checked under the mutex that `stop` takes, so a start after a stop creates no thread.
    if (started_ || cancelled()) return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

void EmbeddingLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex although it is atomic: otherwise the notification could fall between
        // a waiter's check and its sleep, and the wait would run its full length.
        cancelled_ = true;
    }
    signal_.notify_all();
    // A thread cannot join itself, so a stop made from the loop's own thread only sets the flag.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void EmbeddingLoop::wake() {
    {
        std::lock_guard lock(mutex_);
        // Stays set until a `waitForWork` consumes it, so a wake-up that arrives during a batch is
        // not lost.
        wakeRequested_ = true;
        trainingFailed_ = false;
    }
    signal_.notify_all();
}

void EmbeddingLoop::run() {
    bool firstPass = true;
    while (!cancelled()) {
        // A failing query counts as normal power.
        bool lowPower = false;
        try {
            lowPower = backend_.isLowPower && backend_.isLowPower();
        } catch (const std::exception&) {
        }
        if (lowPower) {
            waitForWork();
            continue;
        }
        if (const auto vectors = embedder_.vectors()) vectors->refresh();
        trainingDueThisPass_.reset();
        // A library that is big enough gets its vectors before its first batch, not after,
        // and once its scan has ended.
        const bool scanning = ask(backend_.isScanning);
        // The order matters: the backend is asked about training only when no round has failed
        // since the last wake-up and there are no models.
        const bool awaitingVectors = !trainingFailed_ && embedder_.currentModels().empty() && trainingDue();
        // Without a scan, the first pass tries training even if vectors exist. During a scan, a
        // library with vectors goes on embedding and `firstPass` stays true, so the try is made up
        // for after the scan. During a scan with no vectors and training due, nothing is embedded.
        if ((firstPass || awaitingVectors) && !scanning) {
            firstPass = false;
            // A round that brought no vectors is not tried again before the next wake-up.
            trainingFailed_ = !trainVectors() && embedder_.currentModels().empty();
            if (cancelled()) break;
        } else if (awaitingVectors) {
            reportProgress(LibraryEvent::SemanticProgress::Phase::training);
            waitForWork();
            continue;
        }

        std::vector<EmbeddingJob> jobs;
        try {
            jobs = backend_.nextJobs(batchSize);
        } catch (const std::exception&) {
            // Counts as nothing due; the next pass asks again.
        }
        // New and changed documents go first; the sweep gets a turn only when none are due.
        if (jobs.empty()) jobs = sweepJobs();
        if (!jobs.empty()) storeBatch(embedAll(jobs));
        reportProgress(LibraryEvent::SemanticProgress::Phase::embedding);

        if (!jobs.empty()) {
            pause();
            continue;
        }
        // New vectors change the model list, so the next pass starts at once and finds the sweep
        // due.
        if (!scanning && trainVectors()) continue;
        waitForWork();
    }
}

// Hands out the next batch of documents whose vectors came from other models. If the stored list
// is "a,b" and the current one "a,c", the sweep starts at id 0; a batch ending with id 90 moves
// the cursor to 90, and the first empty batch records "a,c" as done.
std::vector<EmbeddingJob> EmbeddingLoop::sweepJobs() {
    if (!backend_.staleJobs || !backend_.meta || !backend_.setMeta) return {};
    try {
        const std::vector<std::string> models = embedder_.currentModels();
        const std::string current = joined(models, ",");
        if (!sweptModels_) sweptModels_ = backend_.meta(sweptModelsKey).value_or("");
        if (*sweptModels_ == current) return {};
        // A model change in mid-sweep starts again from the first document.
        if (sweepModels_ != current) {
            sweepModels_ = current;
            sweepCursor_ = 0;
        }
        // Without any vectors there is nothing better to make than what is stored.
        std::vector<EmbeddingJob> jobs = models.empty() ? std::vector<EmbeddingJob>{}
                                                        : backend_.staleJobs(sweepCursor_, models, batchSize);
        if (jobs.empty()) {
            // Written before the copy in memory changes: if the write throws, the list still
            // counts as unswept and a later pass tries again.
            backend_.setMeta(sweptModelsKey, current);
            sweptModels_ = current;
            return {};
        }
        // Vectors that come out "none" again stay behind the cursor, so the sweep ends.
        sweepCursor_ = jobs.back().id;
        return jobs;
    } catch (const std::exception&) {
        return {};
    }
}

// Returns one entry per job, in the same order. The texts are views into `jobs`, which must stay
// unchanged until the embedder returns.
std::vector<EmbeddingEntry> EmbeddingLoop::embedAll(const std::vector<EmbeddingJob>& jobs) {
    std::vector<EmbeddingEntry> entries;
    entries.reserve(jobs.size());
    std::vector<std::string_view> texts;
    texts.reserve(jobs.size());
    for (const EmbeddingJob& job : jobs)
        texts.push_back(job.text);
    std::vector<std::optional<TextEmbedder::Embedding>> embeddings = embedder_.embedAll(texts);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const EmbeddingJob& job = jobs[k];
        // A text that yields no vector still gets an entry with its hash, which records that this
        // content was tried.
        if (auto& embedding = embeddings[k])
            entries.push_back({job.id, job.hash, std::move(embedding->model), std::move(embedding->vector)});
        else
            entries.push_back({job.id, job.hash, "none", {}});
    }
    return entries;
}

void EmbeddingLoop::storeBatch(const std::vector<EmbeddingEntry>& entries) {
    try {
        backend_.store(entries);
    } catch (const DatabaseError& error) {
        Logger("library").error("操作失败：%s", error.description().c_str());
    } catch (const std::exception& error) {
        Logger("library").error("操作失败：%s", error.what());
    }
}

// An empty function and a failing one both mean no.
bool EmbeddingLoop::ask(const std::function<bool()>& question) {
    if (!question) return false;
    try {
        return question();
    } catch (const std::exception&) {
        return false; // as if not: the next pass asks again
    }
}

// Stored vectors that the sweep under way (or about to start) will make again.
std::int64_t EmbeddingLoop::pendingSweep() {
    if (!backend_.staleCount || !backend_.meta) return 0;
    const std::vector<std::string> models = embedder_.currentModels();
    if (models.empty()) return 0;
    const std::string current = joined(models, ",");
    if (!sweptModels_) sweptModels_ = backend_.meta(sweptModelsKey).value_or("");
    if (*sweptModels_ == current) return 0;
    // While a sweep for these models is under way, only documents past its cursor count as
    // pending; before it starts, all stale ones do.
    return backend_.staleCount(sweepModels_ == current ? sweepCursor_ : 0, models);
}

void EmbeddingLoop::reportProgress(LibraryEvent::SemanticProgress::Phase phase) {
    LibraryEvent::SemanticProgress progress;
    progress.phase = phase;
    try {
        const JobProgress counts = backend_.progress();
        progress.total = counts.total;
        // Before a library's first vectors exist, what is stored is "none" made for want of them.
        const bool noVectorsYet =
            phase == LibraryEvent::SemanticProgress::Phase::training && embedder_.currentModels().empty();
        // With 990 vectors stored and 200 awaiting the sweep, 790 are done. The two counts come
        // from separate queries and may disagree for a moment, so the result is kept from going
        // below zero.
        progress.done = noVectorsYet ? 0 : std::max<std::int64_t>(counts.done - pendingSweep(), 0);
    } catch (const std::exception&) {
        // Without counts no event is sent, and the last progress stays as the basis for the next
        // comparison.
        return;
    }
    if (lastProgress_ == progress) return;
    lastProgress_ = progress;
    if (events_) events_(LibraryEvent::semanticProgress(progress.done, progress.total, progress.phase));
}

bool EmbeddingLoop::trainVectors() {
    if (!backend_.trainVectors) return false;
    if (backend_.trainingDue) {
        if (!trainingDue()) return false;
        // Announced beforehand, because training holds this thread until it ends.
        reportProgress(LibraryEvent::SemanticProgress::Phase::training);
    }
    // The round changes what is due: the next look asks again.
    trainingDueThisPass_.reset();
    try {
        // Training polls this function, which is how `stop` can end a round early.
        return backend_.trainVectors([this] { return cancelled(); });
    } catch (const std::exception& error) {
        Logger("library").error("训练词向量失败：%s", error.what());
        return false;
    }
}

bool EmbeddingLoop::trainingDue() {
    if (!trainingDueThisPass_) trainingDueThisPass_ = ask(backend_.trainingDue);
    return *trainingDueThisPass_;
}

void EmbeddingLoop::waitForWork() {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so an earlier wake-up ends the wait at once.
    signal_.wait_for(lock, timing_.longestWait, [this] { return wakeRequested_ || cancelled(); });
    wakeRequested_ = false;
}

void EmbeddingLoop::pause() {
    std::unique_lock lock(mutex_);
    // A wake-up neither shortens this pause nor is used up by it; it still ends the next
    // `waitForWork`.
    signal_.wait_for(lock, timing_.pause, [this] { return cancelled(); });
}

} // namespace quillet
