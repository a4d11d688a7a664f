/*
 * A map from block source to shared entries, each method holding the lock for its whole map
 * access. A caller's entry outlives clearing or replacement, since the returned pointer shares
 * ownership.
 */
#include "MarkdownRendering/LiveRenderCache.hpp"

namespace quillet {

std::shared_ptr<const LiveRenderCache::Entry> LiveRenderCache::lookup(const std::u16string& key) const {
    std::lock_guard guard(lock_);
    auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    return found->second;
}

void LiveRenderCache::store(std::u16string key, Entry entry) {
    // Built before the lock is taken, so other threads do not wait for the allocation.
    auto shared = std::make_shared<const Entry>(std::move(entry));
    std::lock_guard guard(lock_);
    // Bounded by dropping everything at once rather than by evicting single entries.
    if (entries_.size() > bound_) entries_ = {};
    // Storing a key again replaces its entry.
    entries_.insert_or_assign(std::move(key), std::move(shared));
}

void LiveRenderCache::setBound(std::size_t bound) {
    std::lock_guard guard(lock_);
    bound_ = bound;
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
