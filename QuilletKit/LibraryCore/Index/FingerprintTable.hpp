// The stored fingerprints by path, as a scan holds them: read once when it starts, looked up
// for every file the crawl meets. A library of tens of thousands of documents would cost two
// allocations per row in a node-based map; here the entries live in a few large chunks, the
// path texts one after another in a few large blocks, and the lookup is one open-addressed
// probe. Each entry carries a mark that the holder may set (a scan marks the paths it met).
//
// Entries are only added, never removed, and never move: pointers returned by `find` stay
// valid for the table's life.
#pragma once

#include "LibraryCore/Index/IndexRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quillet {

class FingerprintTable {
public:
    struct Entry {
        std::string_view path;
        Fingerprint print;
        bool marked = false;
    };

    FingerprintTable() = default;
    FingerprintTable(FingerprintTable&&) noexcept = default;
    FingerprintTable& operator=(FingerprintTable&&) noexcept = default;

    // Adds a path that is not in the table yet (a stored path is unique).
    void add(std::string_view path, const Fingerprint& print);
    Entry* find(std::string_view path);
    const Entry* find(std::string_view path) const;
    std::size_t size() const { return count_; }

private:
    static constexpr std::size_t entriesPerChunk = 4096;
    static constexpr std::size_t textBlockSize = 64 * 1024;

    Entry& entry(std::uint32_t index) const {
        return chunks_[index / entriesPerChunk][index % entriesPerChunk];
    }
    std::string_view store(std::string_view text);
    void grow();
    std::size_t probe(std::string_view path, std::size_t hash) const;

    std::vector<std::unique_ptr<Entry[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockSize_ = 0; // of the last block (none before the first path)
    std::size_t blockUsed_ = 0;
    // Slot k holds 1 + an entry's index, or 0 when free; the size is a power of two kept at
    // least twice the number of entries.
    std::vector<std::uint32_t> slots_;
    std::vector<std::size_t> hashes_; // by entry index, for growing without hashing again
    std::size_t count_ = 0;
};

} // namespace quillet
