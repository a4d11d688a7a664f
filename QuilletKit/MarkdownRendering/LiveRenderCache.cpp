#include "MarkdownRendering/LiveRenderCache.hpp"

namespace quillet {

std::optional<LiveRenderCache::Entry> LiveRenderCache::lookup(const std::u16string& key) const {
    std::lock_guard guard(lock_);
    auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void LiveRenderCache::store(const std::u16string& key, Entry entry) {
    std::lock_guard guard(lock_);
    // Bounded by dropping everything at once rather than by evicting single entries.
    if (entries_.size() > maximumEntries) entries_ = {};
    entries_.insert_or_assign(key, std::move(entry));
}

void LiveRenderCache::clear() {
    std::lock_guard guard(lock_);
    entries_ = {};
}

std::size_t LiveRenderCache::count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

} // namespace quillet
