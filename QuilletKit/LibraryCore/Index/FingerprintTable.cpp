/*
 * Adding a path grows the slot array if needed, packs the record and its path bytes into a block,
 * then claims the free slot that probing ends on. Lookups run the same probe. Growth copies slots
 * only, so records stay where they were written.
 */
#include "LibraryCore/Index/FingerprintTable.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace quillet {

FingerprintTable::Entry* FingerprintTable::allocate(std::size_t bytes) {
    // Rounded up so that the next record starts aligned: with an alignment of 8, 45 bytes take 48.
    bytes = (bytes + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
    if (blockCapacity_ - blockUsed_ < bytes) {
        // An entry longer than a block gets a block of its own.
        blockCapacity_ = std::max(blockSize, bytes);
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(blockCapacity_));
        blockUsed_ = 0;
    }
    void* place = blocks_.back().get() + blockUsed_;
    blockUsed_ += bytes;
    return static_cast<Entry*>(place);
}

std::size_t FingerprintTable::probe(std::string_view path, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& held = slots_[slot];
        // The walk ends because add keeps at least half the slots free.
        if (!held.entry || (held.hash == hash && held.entry->path() == path)) return slot;
    }
}

void FingerprintTable::grow() {
    std::vector<Slot> slots(std::max<std::size_t>(1024, slots_.size() * 2));
    const std::size_t mask = slots.size() - 1;
    for (const Slot& held : slots_) {
        if (!held.entry) continue;
        std::size_t slot = held.hash & mask;
        while (slots[slot].entry)
            slot = (slot + 1) & mask;
        slots[slot] = held;
    }
    slots_ = std::move(slots);
}

void FingerprintTable::add(std::string_view path, const Fingerprint& print) {
    // Checked before probing, which needs a free slot: 1024 slots take 512 entries, and the 513th
    // doubles them.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    Entry* entry = new (allocate(sizeof(Entry) + path.size()))
        Entry{print, false, static_cast<std::uint32_t>(path.size())};
    if (!path.empty()) std::memcpy(entry + 1, path.data(), path.size());
    const std::size_t hash = std::hash<std::string_view>{}(path);
    slots_[probe(path, hash)] = Slot{entry, hash};
    ++count_;
}

const FingerprintTable::Entry* FingerprintTable::find(std::string_view path) const {
    // Without slots the mask in probe would wrap round and index an empty vector.
    if (count_ == 0) return nullptr;
    return slots_[probe(path, std::hash<std::string_view>{}(path))].entry;
}

FingerprintTable::Entry* FingerprintTable::find(std::string_view path) {
    return const_cast<Entry*>(std::as_const(*this).find(path));
}

} // namespace quillet
