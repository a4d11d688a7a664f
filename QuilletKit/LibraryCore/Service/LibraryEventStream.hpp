// The library's announcements on their way out: every event the service (and the background
// work it owns) yields goes to every subscriber's own queue, in the order it was yielded. Queues
// have no bound, so a producer never waits and no event is dropped; a slow consumer only makes
// its queue grow. Yielding and taking are safe from any thread. The stream is never finished.
#pragma once

#include "LibraryCore/Models/LibraryEvent.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillet {

class LibraryEventStream {
public:
    class Subscription {
    public:
        // The next event, waiting at most `timeout`; nothing when none arrived in time.
        std::optional<LibraryEvent> next(std::chrono::milliseconds timeout);
        std::optional<LibraryEvent> tryNext();
        // Everything queued now, oldest first.
        std::vector<LibraryEvent> drain();

    private:
        friend class LibraryEventStream;
        void push(const LibraryEvent& event);

        std::mutex mutex_;
        std::condition_variable available_;
        std::deque<LibraryEvent> queue_;
        std::function<void()> onAvailable_;
    };

    // A new subscriber sees the events yielded from now on. `onAvailable`, when given, is called
    // on the yielding thread after each event was queued (an application posts a drain to its
    // main thread from it); it must not yield itself. Dropping the subscription unsubscribes.
    std::shared_ptr<Subscription> subscribe(std::function<void()> onAvailable = {});

    void yield(const LibraryEvent& event);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Subscription>> subscribers_;
};

} // namespace quillet
