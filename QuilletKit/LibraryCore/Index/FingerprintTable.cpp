#include "LibraryCore/Index/FingerprintTable.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace quillet {

std::string_view FingerprintTable::store(std::string_view text) {
    if (text.empty()) return {};
    if (blockSize_ - blockUsed_ < text.size()) {
        // A path longer than a block gets a block of its own.
        blockSize_ = std::max(textBlockSize, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* target = blocks_.back().get() + blockUsed_;
    std::memcpy(target, text.data(), text.size());
    blockUsed_ += text.size();
    return {target, text.size()};
}

std::size_t FingerprintTable::probe(std::string_view path, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot];
        if (held == 0 || (hashes_[held - 1] == hash && entry(held - 1).path == path)) return slot;
    }
}

void FingerprintTable::grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(1024, slots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t index = 0; index < count_; ++index) {
        std::size_t slot = hashes_[index] & mask;
        while (slots[slot] != 0)
            slot = (slot + 1) & mask;
        slots[slot] = index + 1;
    }
    slots_ = std::move(slots);
}

void FingerprintTable::add(std::string_view path, const Fingerprint& print) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    if (count_ % entriesPerChunk == 0) chunks_.push_back(std::make_unique<Entry[]>(entriesPerChunk));
    const auto index = static_cast<std::uint32_t>(count_);
    const std::size_t hash = std::hash<std::string_view>{}(path);
    entry(index) = Entry{store(path), print, false};
    hashes_.push_back(hash);
    ++count_;
    slots_[probe(path, hash)] = index + 1;
}

const FingerprintTable::Entry* FingerprintTable::find(std::string_view path) const {
    if (count_ == 0) return nullptr;
    const std::uint32_t held = slots_[probe(path, std::hash<std::string_view>{}(path))];
    return held == 0 ? nullptr : &entry(held - 1);
}

FingerprintTable::Entry* FingerprintTable::find(std::string_view path) {
    return const_cast<Entry*>(std::as_const(*this).find(path));
}

} // namespace quillet
