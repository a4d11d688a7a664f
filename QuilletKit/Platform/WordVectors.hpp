// Word vectors per language for the text embedder. No pretrained Chinese or English vectors
// ship with the system, so each language's vectors come from, in this order:
//   1. "<language>.vec" in the folder: the user's own vectors in the text format (an optional
//      "count dimension" header line, then one word and its components per line); converted
//      once into the mapped form as "user-<language>.wordvectors", which records the size and
//      time of the file it was made from and is made again when those change;
//   2. "trained-<language>.wordvectors": skip-gram vectors with subword n-grams that `train`
//      built from the user's own library with fastText (the vocabulary's rows and the trained
//      n-gram rows); unknown words get a vector from their n-grams.
// Both are read through a memory mapping of one flat file (sorted word table, sorted n-gram
// buckets, little-endian float rows), so a process touches only the rows of the words it asks
// for. Every source has a fingerprint, stored in its file, so vectors made by different
// sources are never mistaken for one another. Thread-safe: one mutex guards the loaded
// sources; a loaded source is immutable and may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class WordVectorSource {
public:
    virtual ~WordVectorSource() = default;

    virtual std::size_t dimension() const = 0;
    // The word's vector, or nothing when the source has none for it.
    virtual std::optional<std::vector<float>> vector(const std::string& word) const = 0;
    // How much the word counts in a text's vector, in (0, 1]: lower the more often it occurred
    // in the text the vectors were trained on; 1 when that is unknown (the user's own vectors).
    virtual float weight(const std::string& /*word*/) const { return 1.0f; }
    // 16 lower-case hexadecimal digits; equal fingerprints mean equal vectors.
    const std::string& fingerprint() const { return fingerprint_; }

protected:
    explicit WordVectorSource(std::string fingerprint) : fingerprint_(std::move(fingerprint)) {}

private:
    std::string fingerprint_;
};

class WordVectors {
public:
    struct TrainingOptions {
        int dimension = 64;
        int epochs = 5;
        int minCount = 2;
        int windowSize = 5;
        // Character n-gram lengths of the subwords (0 and 0 turn subwords off).
        int minN = 3;
        int maxN = 6;
        // Hash buckets shared by all n-grams; the model file holds bucket × dimension floats.
        int buckets = 100'000;
        int seed = 1;
        // Worker threads; only one thread repeats a result exactly for the same corpus.
        int threads = 1;
    };

    // A user's vector file is read up to this many words (such files list the most frequent
    // words first), which bounds the memory a very large file can take.
    static constexpr std::size_t maximumUserWords = 500'000;

    explicit WordVectors(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path userVectorsPath(std::string_view language) const;
    std::filesystem::path trainedModelPath(std::string_view language) const;
    // The mapped form of the user's vector file.
    std::filesystem::path convertedUserVectorsPath(std::string_view language) const;

    // The current source of the language, loaded on first use; nothing when neither file
    // exists or neither can be read.
    std::shared_ptr<const WordVectorSource> source(std::string_view language);
    // Whether the user supplied vectors for the language (training it would be wasted).
    bool hasUserVectors(std::string_view language) const;

    // Looks at the files again (a few stat calls, cheap enough for every query): a source
    // whose file appeared, changed or vanished is dropped and will be reloaded, and the
    // generation advances.
    void refresh();
    // Advances whenever a source may have changed; holders of loaded sources compare it.
    std::uint64_t generation() const { return generation_.load(); }

    // Trains the language's model from a corpus file (one document per line, words separated
    // by spaces) with one thread and a fixed seed, so the same corpus gives the same model,
    // then replaces the stored model atomically. Returns the new source's fingerprint, or
    // nothing when training was cancelled or failed (no usable words; the file unwritable);
    // the previous model then stays. `cancelled` is polled during training.
    std::optional<std::string> train(std::string_view language, const std::filesystem::path& corpus,
                                     const TrainingOptions& options,
                                     const std::function<bool()>& cancelled = {});

    // Maps a stored model; nothing when it is missing or damaged. A model stored by earlier
    // versions (read whole into memory) is converted in memory; `load` rewrites it in place.
    static std::shared_ptr<const WordVectorSource> loadTrainedModel(const std::filesystem::path& file);

private:
    struct FileStamp {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0; // a file replaced by rename is another inode, whatever its time
        std::uint64_t size = 0;
        std::int64_t modified = 0; // nanoseconds since 1970
        bool operator==(const FileStamp&) const = default;
    };
    struct Entry {
        FileStamp user;
        FileStamp trained;
        std::shared_ptr<const WordVectorSource> source;
    };

    static FileStamp stamp(const std::filesystem::path& file);
    Entry load(std::string_view language) const;
    std::shared_ptr<const WordVectorSource> loadConvertedUserVectors(std::string_view language,
                                                                     const FileStamp& user) const;
    std::shared_ptr<const WordVectorSource> loadAndUpgradeTrainedModel(std::string_view language) const;

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::atomic<std::uint64_t> generation_{1};
};

} // namespace quillet
