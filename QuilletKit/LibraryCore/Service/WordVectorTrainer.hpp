// Keeps the library's own word vectors in step with the library. No pretrained Chinese or
// English vectors are available, so the vectors are trained on the indexed text itself, per
// language, once there is enough of it, and trained again when the library has grown by half
// since the last training. The thresholds:
//   - nothing is trained while the primary documents hold less than 256 KiB;
//   - a language is trained only from at least 20,000 words of its documents;
//   - a language's corpus is a sample of the library: documents in a fixed shuffled order, at
//     most 500 words of each, cut at 400,000 words; the passes over it are chosen so that
//     training sees about 1,200,000 words in all (3 to 25 passes), on every core the process
//     may use, so that a library of thousands of documents is trained in well under a minute;
//   - training happens again when the primary documents' bytes reach 1.5 times the amount at
//     the last attempt, or when a trained model file has gone missing.
// A language with a user-supplied vector file is never trained. Training runs on the caller's
// thread (the embedding loop's) with its own read-only connection and can be cancelled; what
// it decided is kept in "training.json" beside the models.
#pragma once

#include "Platform/WordVectors.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillet {

class WordVectorTrainer {
public:
    struct Thresholds {
        std::int64_t minimumLibraryBytes = 256 * 1024;
        double growthFactor = 1.5;
        std::int64_t minimumWords = 20'000;
        std::int64_t maximumWords = 400'000;
        std::int64_t maximumDocumentWords = 500;
        std::int64_t wordsSeen = 1'200'000; // passes × corpus words, aimed for
        int minimumPasses = 3;
        int maximumPasses = 25;
        int threads = 0; // 0: every core the process may use
    };

    // What one training round did, for the log and the benchmark.
    struct Report {
        std::int64_t libraryBytes = 0;
        std::int64_t documents = 0;
        std::map<std::string, std::int64_t> words;  // corpus words per language
        std::map<std::string, std::string> trained; // language → new fingerprint
        double seconds = 0;
    };

    WordVectorTrainer(std::shared_ptr<WordVectors> vectors, std::string databasePath);
    WordVectorTrainer(std::shared_ptr<WordVectors> vectors, std::string databasePath, Thresholds thresholds);

    // Whether the library has grown enough (or a model vanished) for another round.
    bool isDue();
    // Trains when due; the report of the round, or nothing when none was due or it was
    // cancelled. A round that found too little text still counts as an attempt.
    std::optional<Report> trainIfDue(const std::function<bool()>& cancelled = {});
    // One round regardless of the thresholds on growth (the per-language minimum still holds).
    std::optional<Report> train(const std::function<bool()>& cancelled = {});

    static WordVectors::TrainingOptions options(std::string_view language, std::int64_t words,
                                                const Thresholds& thresholds);

private:
    std::int64_t libraryBytes();

    std::shared_ptr<WordVectors> vectors_;
    std::string databasePath_;
    Thresholds thresholds_;
};

} // namespace quillet
