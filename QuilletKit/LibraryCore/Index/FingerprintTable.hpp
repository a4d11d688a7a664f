// The stored fingerprints by path, as a scan holds them: read once when it starts, looked up
// for every file the crawl meets and for every stored path when it cleans up. A library of
// tens of thousands of documents would cost two allocations per row in a node-based map and
// several cache misses per lookup; here each entry is one record holding its fingerprint and
// its path text side by side in a few large blocks, and a lookup is one open-addressed probe
// whose slots carry the path's hash, so that a hit touches the slot and the record only.
// Each entry carries a mark that the holder may set (a scan marks the paths it met).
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
    // Followed in memory by the path's bytes.
    struct Entry {
        Fingerprint print;
        bool marked = false;
        std::uint32_t length = 0;

        std::string_view path() const { return {reinterpret_cast<const char*>(this + 1), length}; }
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
    static constexpr std::size_t blockSize = 64 * 1024;

    struct Slot {
        Entry* entry = nullptr; // none: free
        std::size_t hash = 0;
    };

    Entry* allocate(std::size_t bytes);
    void grow();
    // The slot that holds the path, or the free slot where it would go.
    std::size_t probe(std::string_view path, std::size_t hash) const;

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t blockCapacity_ = 0; // of the last block (none before the first entry)
    std::size_t blockUsed_ = 0;
    // A power of two, kept at least twice the number of entries.
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

} // namespace quillet
