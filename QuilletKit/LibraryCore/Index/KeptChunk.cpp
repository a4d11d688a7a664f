/*
 * Packs the counts of up to 64 documents into a string, with a bitmap telling which are present.
 * The number of lower bits set gives an entry's place, so insert and erase change both together.
 * Gathering builds one chunk at a time and passes it on when the phrase or chunk changes.
 */
#include "LibraryCore/Index/KeptChunk.hpp"

#include <bit>
#include <cstring>

namespace quillet {

namespace {

// An entry's bytes: the two counts, then the size.
void encode(char* at, const KeptChunk::Counts& entry) {
    // Copied field by field, so the struct's padding stays out of the blob.
    std::memcpy(at, &entry.frequency, sizeof entry.frequency);
    std::memcpy(at + sizeof(double), &entry.titleBodyFrequency, sizeof entry.titleBodyFrequency);
    std::memcpy(at + 2 * sizeof(double), &entry.size, sizeof entry.size);
}

} // namespace

std::size_t KeptChunk::offsetOf(std::uint64_t bits, unsigned bit) {
    // Bit 0 is apart because shifting by 64 is undefined. For bits 10110 and bit 4, two lower bits
    // are set, so the offset is 40.
    const std::uint64_t below = bit == 0 ? 0 : bits & (~std::uint64_t{0} >> (64 - bit));
    return static_cast<std::size_t>(std::popcount(below)) * entrySize;
}

bool KeptChunk::consistent(std::uint64_t bits, std::string_view counts) {
    return counts.size() == static_cast<std::size_t>(std::popcount(bits)) * entrySize;
}

std::optional<KeptChunk::Counts> KeptChunk::find(std::uint64_t bits, std::string_view counts, unsigned bit) {
    if (bit >= 64 || ((bits >> bit) & 1) == 0 || !consistent(bits, counts)) return std::nullopt;
    return entry(counts, offsetOf(bits, bit) / entrySize);
}

void KeptChunk::insert(unsigned bit, const Counts& entry) {
    if (bit >= 64) return;
    const std::size_t offset = offsetOf(bits, bit);
    if (((bits >> bit) & 1) == 0) {
        counts.insert(offset, entrySize, '\0');
        bits |= std::uint64_t{1} << bit;
    }
    encode(counts.data() + offset, entry);
}

void KeptChunk::erase(unsigned bit) {
    if (bit >= 64 || ((bits >> bit) & 1) == 0) return;
    counts.erase(offsetOf(bits, bit), entrySize);
    bits &= ~(std::uint64_t{1} << bit);
}

void KeptChunk::Gathering::add(std::int64_t phrase, std::int64_t document, const Counts& entry) {
    if (phrase != phrase_ || chunkOf(document) != chunk_) {
        finish();
        phrase_ = phrase;
        chunk_ = chunkOf(document);
    }
    gathered_.insert(bitOf(document), entry);
}

void KeptChunk::Gathering::finish() {
    // Nothing is stored before the first row or on a repeated call, as phrase_ is then -1.
    if (phrase_ >= 0) store_(phrase_, chunk_, gathered_);
    gathered_ = KeptChunk();
    phrase_ = chunk_ = -1;
}

} // namespace quillet
