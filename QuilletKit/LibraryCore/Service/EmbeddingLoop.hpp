// The background loop that keeps one vector per primary document current for search by
// meaning. It runs on a thread of its own: it asks the index for documents whose vector is
// missing or was made for older content, embeds them off every executor, stores each batch
// of up to 48 in one write, reports `semanticProgress` when the counts change, and sleeps when
// nothing is due until woken (content changed) or 300 s have passed. When the word vectors of
// a language change (trained again, or replaced by the user) it also re-embeds the documents
// whose stored vector came from another source, and when the library has grown it trains the
// vectors again (see WordVectorTrainer). Nothing runs while the desktop is in power-saver mode.
//
// Training waits for a running scan to end, so a new library is trained once on all of it
// rather than again at every growth step of its first scan; while a library that is big
// enough has no vectors at all, nothing is embedded (every vector would come out "none") and
// the progress says training. Progress is honest: a document counts as done only when its
// stored vector was made by the current vectors, or is "none" under them.
//
// The library service owns one loop:
//     loop_ = std::make_unique<EmbeddingLoop>(EmbeddingLoop::Backend::forIndex(index_, executor_, path),
//                                             [this](LibraryEvent event) { announce(std::move(event)); });
//     loop_->start();            // in start(); a second call does nothing
//     loop_->wake();             // after writes that changed document content
//     loop_->stop();             // in shutdown(): cancels, ends training, joins
#pragma once

#include "LibraryCore/Index/IndexRecords.hpp"
#include "LibraryCore/Models/LibraryEvent.hpp"
#include "LibraryCore/Queries/TextEmbedder.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillet {

class LibraryIndex;
class SerialExecutor;

class EmbeddingLoop {
public:
    static constexpr std::int64_t batchSize = 48;
    // The index meta key holding the model identifiers the stored vectors were last brought
    // up to (a comma-separated list).
    static constexpr const char* sweptModelsKey = "embeddings.models";

    // What the loop needs of the library. Every function may throw; the loop treats a failure
    // as the step not having happened, as described at each use.
    struct Backend {
        std::function<std::vector<EmbeddingJob>(std::int64_t limit)> nextJobs;
        std::function<void(const std::vector<EmbeddingEntry>&)> store;
        std::function<JobProgress()> progress;
        // Primary documents with id above `afterID` whose current vector was made by none of
        // `models` (or by none at all), by id.
        std::function<std::vector<EmbeddingJob>(std::int64_t afterID, const std::vector<std::string>& models,
                                                std::int64_t limit)>
            staleJobs;
        // How many documents `staleJobs` would still hand out (without a limit).
        std::function<std::int64_t(std::int64_t afterID, const std::vector<std::string>& models)> staleCount;
        std::function<std::optional<std::string>(const std::string& key)> meta;
        std::function<void(const std::string& key, const std::optional<std::string>& value)> setMeta;
        std::function<bool()> isLowPower;
        // Trains word vectors when the library has grown enough; true when vectors changed.
        std::function<bool(const std::function<bool()>& cancelled)> trainVectors;
        // Whether `trainVectors` would train now; without it, training is tried unannounced.
        std::function<bool()> trainingDue;
        // Whether a scan is adding documents; training waits for its end.
        std::function<bool()> isScanning;

        // The service's wiring: index calls are run on `executor` (the index's owner; the
        // index it holds then, which the service may open after making the loop), reads of
        // stale vectors and training on read-only connections of the loop's own to the
        // database at `databasePath`; vectors are trained into the embedder's folder.
        static Backend forIndex(const std::unique_ptr<LibraryIndex>& index, SerialExecutor& executor,
                                std::string databasePath, TextEmbedder& embedder = TextEmbedder::shared());
    };

    struct Timing {
        // Between batches: enough for a search waiting on the embedder's lock to take it. A
        // longer one only idles the catch-up after a library's first vectors (a batch takes
        // about a tenth of a second, and there is one per 48 documents).
        std::chrono::milliseconds pause{10};
        std::chrono::milliseconds longestWait{300'000};
    };

    using EventSink = std::function<void(LibraryEvent)>;

    explicit EmbeddingLoop(Backend backend, EventSink events);
    EmbeddingLoop(Backend backend, EventSink events, TextEmbedder& embedder, Timing timing);
    ~EmbeddingLoop();
    EmbeddingLoop(const EmbeddingLoop&) = delete;
    EmbeddingLoop& operator=(const EmbeddingLoop&) = delete;

    // Starts the loop's thread; does nothing when it was started before.
    void start();
    // Ends the loop: a wait ends at once, a batch being embedded is stored first, training is
    // abandoned. The loop does not start again.
    void stop();
    // Content changed: ends the current wait, or the next one when none is under way.
    void wake();

private:
    void run();
    bool cancelled() const { return cancelled_.load(); }
    std::vector<EmbeddingJob> sweepJobs();
    std::vector<EmbeddingEntry> embedAll(const std::vector<EmbeddingJob>& jobs);
    void storeBatch(const std::vector<EmbeddingEntry>& entries);
    void reportProgress(LibraryEvent::SemanticProgress::Phase phase);
    std::int64_t pendingSweep();
    bool ask(const std::function<bool()>& question);
    // Whether training is due, asked once per pass (and again after a training round).
    bool trainingDue();
    bool trainVectors();
    void waitForWork();
    void pause();

    Backend backend_;
    EventSink events_;
    TextEmbedder& embedder_;
    Timing timing_;

    std::mutex mutex_;
    std::condition_variable signal_;
    bool wakeRequested_ = false;
    bool started_ = false;
    std::atomic<bool> cancelled_{false};
    std::thread thread_;

    // Loop-thread state.
    std::optional<LibraryEvent::SemanticProgress> lastProgress_;
    std::optional<std::string> sweptModels_; // the meta value, once read
    std::string sweepModels_;                // the models the sweep under way brings vectors up to
    std::int64_t sweepCursor_ = 0;
    std::atomic<bool> trainingFailed_{false};
    std::optional<bool> trainingDueThisPass_; // loop thread only
};

} // namespace quillet
