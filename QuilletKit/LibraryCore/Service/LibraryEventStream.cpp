/*
 * Fans events out under two locks: the stream's mutex guards the subscriber list for a whole
 * delivery, each subscription's own mutex just its queue. Consumers take only the latter, and
 * waiting releases it.
 */
#include "LibraryCore/Service/LibraryEventStream.hpp"

#include <algorithm>

namespace quillet {

std::shared_ptr<LibraryEventStream::Subscription>
LibraryEventStream::subscribe(std::function<void()> onAvailable) {
    auto subscription = std::make_shared<Subscription>();
    // Set before the subscription is listed, because push reads it without the queue's lock.
    subscription->onAvailable_ = std::move(onAvailable);
    std::lock_guard<std::mutex> guard(mutex_);
    subscribers_.push_back(subscription);
    return subscription;
}

void LibraryEventStream::yield(const LibraryEvent& event) {
    // Held while delivering, so every subscriber receives events in one and the same order.
    std::lock_guard<std::mutex> guard(mutex_);
    // A dropped subscription leaves its expired entry behind until the next yield.
    std::erase_if(subscribers_, [](const std::weak_ptr<Subscription>& s) { return s.expired(); });
    for (const auto& weak : subscribers_)
        if (auto subscription = weak.lock()) subscription->push(event);
}

void LibraryEventStream::Subscription::push(const LibraryEvent& event) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.push_back(event);
    }
    available_.notify_all();
    // The queue's lock is released, so the callback may drain; yield still holds the stream's
    // mutex, so calling subscribe here would deadlock.
    if (onAvailable_) onAvailable_();
}

std::optional<LibraryEvent> LibraryEventStream::Subscription::next(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The queue is checked before waiting, so a zero timeout polls.
    if (!available_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return std::nullopt;
    LibraryEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

std::optional<LibraryEvent> LibraryEventStream::Subscription::tryNext() {
    return next(std::chrono::milliseconds(0));
}

std::vector<LibraryEvent> LibraryEventStream::Subscription::drain() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<LibraryEvent> events(std::make_move_iterator(queue_.begin()),
                                     std::make_move_iterator(queue_.end()));
    // Moving leaves the emptied elements queued; they must go too.
    queue_.clear();
    return events;
}

} // namespace quillet
