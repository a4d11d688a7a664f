// A kept phrase's rows of 64 consecutive documents in one row of the index: which of them the
// phrase has rows for, a bit each (bit d % 64 for document d), and their counts, one entry per
// bit set, in the order of the bits. A search of phrases joined by AND looks up the counts of a
// row it read from one phrase in the others: one read of the 64 documents' blob then answers the
// look-ups of all of them, where a seek of each row cost as much as the one read.
//
// An entry is 20 bytes in the machine's order: the weighted count, the same in the title and
// body alone (two doubles), and the row's size (a 32-bit integer).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillet {

struct KeptChunk {
    struct Counts {
        double frequency = 0;
        double titleBodyFrequency = 0;
        std::int32_t size = 0;
    };
    static constexpr std::size_t entrySize = 2 * sizeof(double) + sizeof(std::int32_t);

    // The key of a phrase's chunk in its table, and the first key past the phrase's chunks.
    static std::int64_t key(std::int64_t phrase, std::int64_t chunk) {
        return phrase * (std::int64_t{1} << 32) + chunk;
    }
    static std::int64_t keyPast(std::int64_t phrase) { return key(phrase + 1, 0); }
    // The chunk of a document, and its bit in it.
    static std::int64_t chunkOf(std::int64_t document) { return document >> 6; }
    static unsigned bitOf(std::int64_t document) { return static_cast<unsigned>(document & 63); }

    std::uint64_t bits = 0;
    std::string counts; // an entry per bit set, in bit order

    // The counts of the document of this bit; nothing when the bit is not set, or the blob is
    // shorter than its bits say (a row written by hand: the caller looks elsewhere).
    std::optional<Counts> find(unsigned bit) const { return find(bits, counts, bit); }
    // The same of a chunk's stored bits and blob, read where they lie.
    static std::optional<Counts> find(std::uint64_t bits, std::string_view counts, unsigned bit);
    // The entry at this place of a consistent blob: the place of a bit is the number of bits set below it.
    // Read where the caller steps through every row of a chunk, so it is inline.
    static Counts entry(std::string_view counts, std::size_t place) {
        const char* at = counts.data() + place * entrySize;
        Counts entry;
        std::memcpy(&entry.frequency, at, sizeof entry.frequency);
        std::memcpy(&entry.titleBodyFrequency, at + sizeof(double), sizeof entry.titleBodyFrequency);
        std::memcpy(&entry.size, at + 2 * sizeof(double), sizeof entry.size);
        return entry;
    }
    // Sets the bit with these counts, or replaces the counts it has.
    void insert(unsigned bit, const Counts& entry);
    // Clears the bit and takes out its counts; nothing when it is not set.
    void erase(unsigned bit);
    // Whether the blob holds exactly an entry for every bit set.
    bool consistent() const { return consistent(bits, counts); }
    static bool consistent(std::uint64_t bits, std::string_view counts);

    // Rows met in ascending order of phrase and document, gathered into their chunks.
    class Gathering;

private:
    static std::size_t offsetOf(std::uint64_t bits, unsigned bit);
};

// Rows met in ascending order of phrase and document, gathered into their chunks: each chunk
// goes to `store(phrase, chunk, gathered)` once its last row is in, the last one at `finish`.
class KeptChunk::Gathering {
public:
    using Store = std::function<void(std::int64_t phrase, std::int64_t chunk, const KeptChunk& gathered)>;
    explicit Gathering(Store store) : store_(std::move(store)) {}
    void add(std::int64_t phrase, std::int64_t document, const Counts& entry);
    void finish();

private:
    Store store_;
    std::int64_t phrase_ = -1, chunk_ = -1; // of the chunk being gathered; -1 before the first row
    KeptChunk gathered_;
};

} // namespace quillet
