// When a view loads its data: not before the view is first shown (unless it loads at once), again
// only when what the data depends on (its key: the document, the revision, a setting) has
// changed, and with only the newest load's result applied. The view calls `request` whenever the
// key may have changed and starts a load when it is handed a ticket; the load, when its read
// returns, applies its result only while `isCurrent(ticket)`, so a slow load for an earlier key
// never overwrites a newer one. Main thread only, like the view that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace quillet {

template <class Key> class LazyLoad {
public:
    enum class Start { whenShown, atOnce };

    explicit LazyLoad(Start start) : shown_(start == Start::atOnce) {}

    // The view is being shown: true the first time, when it should request its data.
    bool show() { return !std::exchange(shown_, true); }

    // The ticket of a load to start for `key`. None before the view was shown, or when `key` is
    // the key of the newest load. A new key makes every older load stale.
    std::optional<std::uint64_t> request(const Key& key) {
        if (!shown_ || key_ == key) return std::nullopt;
        key_ = key;
        return ++ticket_;
    }

    // Whether the load of `ticket` is still the newest; when not, it must apply nothing.
    bool isCurrent(std::uint64_t ticket) const { return ticket == ticket_; }

    // A load has put its result in place; the view shows data from now on, not a blank.
    void markLoaded() { loaded_ = true; }
    bool isLoaded() const { return loaded_; }

    // Makes every running load stale (the view is leaving).
    void cancel() { ++ticket_; }

private:
    bool shown_;
    std::optional<Key> key_;
    std::uint64_t ticket_ = 0;
    bool loaded_ = false;
};

} // namespace quillet
