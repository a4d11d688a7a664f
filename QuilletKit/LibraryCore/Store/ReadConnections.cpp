/*
 * Runs the parts of one read side by side, the first on the calling thread and the others on
 * threads that each own a connection. The caller opens enough readers with ready, then together
 * posts a pointer to the part in each reader and waits until serve has set it back to null. That
 * pointer is both the order and the sign of completion, and the reader's mutex guards what travels
 * with it: index, failure and token.
 */
#include "LibraryCore/Store/ReadConnections.hpp"

#include <stdexcept>

namespace quillet {

ReadConnections::~ReadConnections() {
    for (const std::unique_ptr<Reader>& reader : readers_) {
        {
            std::lock_guard lock(reader->mutex);
            // Set under the mutex, so that the change cannot fall between a reader's check of its
            // condition and its sleep, where the notification would be lost.
            reader->stopping = true;
        }
        reader->wake.notify_all();
    }
    // The thread is the last member of Reader, so it is destroyed, and joined, before the
    // connection and mutex it uses.
    readers_.clear(); // each thread joins as its reader goes
}

namespace {

// Whether `done()` held before `awakeFor` passed, looked at without sleeping.
template <class Done> bool awaitAwake(std::chrono::microseconds awakeFor, const Done& done) {
    if (done()) return true;
    if (awakeFor <= std::chrono::microseconds::zero()) return false;
    const auto until = std::chrono::steady_clock::now() + awakeFor;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        if (done()) return true;
    }
    return false;
}

} // namespace

void ReadConnections::serve(Reader& reader) {
    for (;;) {
        awaitAwake(awakeFor_,
                   [&] { return reader.part.load(std::memory_order_acquire) != nullptr || reader.stopping; });
        const Part* part = nullptr;
        std::size_t index = 0;
        std::optional<CancellationToken> token;
        {
            std::unique_lock lock(reader.mutex);
            reader.wake.wait(lock, [&] { return reader.stopping || reader.part != nullptr || reader.woken; });
            if (reader.stopping) return;
            reader.woken = false;
            part = reader.part;
            // Going round again starts a fresh awake look of awakeFor_, which is all that wake
            // asks for.
            if (part == nullptr) continue; // woken to look for a part awake
            index = reader.index;
            token = std::exchange(reader.newToken, std::nullopt);
        }
        std::exception_ptr failure;
        try {
            // The token is applied on the reader's own thread between parts; inside the try, a
            // failure here reaches the caller like one of the part.
            if (token) reader.connection->stopWhen(std::move(*token));
            (*part)(*reader.connection, index);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(reader.mutex);
            reader.failure = failure;
            // Cleared after the failure is stored and under the same mutex, so a caller that sees
            // null and then locks finds the failure in place.
            reader.part = nullptr;
        }
        reader.wake.notify_all();
    }
}

bool ReadConnections::ready(std::size_t parts) noexcept {
    // The caller's own connection counts as one: for 3 parts the loop stops at 2 readers.
    while (!failedToOpen_ && readers_.size() + 1 < parts) {
        try {
            auto reader = std::make_unique<Reader>();
            reader->connection = std::make_unique<Database>(path_, Database::Access::readWrite);
            prepare_(*reader->connection);
            reader->newToken = stopToken_;
            Reader& started = *reader;
            reader->thread = std::jthread([this, &started] { serve(started); });
            readers_.push_back(std::move(reader));
        } catch (...) {
            failedToOpen_ = true;
        }
    }
    return !failedToOpen_;
}

void ReadConnections::together(Database& own, std::size_t parts, const Part& part) {
    if (parts == 0) return;
    if (readers_.size() + 1 < parts) throw std::logic_error("ReadConnections::together before ready");
    for (std::size_t index = 1; index < parts; ++index) {
        Reader& reader = *readers_[index - 1];
        {
            std::lock_guard lock(reader.mutex);
            reader.part = &part;
            reader.index = index;
            reader.failure = nullptr;
        }
        reader.wake.notify_all();
    }
    std::exception_ptr failure;
    try {
        part(own, 0);
    } catch (...) {
        // Held back rather than thrown at once, as the readers still use the caller's part through
        // its pointer.
        failure = std::current_exception();
    }
    for (std::size_t index = 1; index < parts; ++index) {
        Reader& reader = *readers_[index - 1];
        awaitAwake(awakeFor_, [&] { return reader.part.load(std::memory_order_acquire) == nullptr; });
        std::unique_lock lock(reader.mutex);
        reader.wake.wait(lock, [&] { return reader.part == nullptr; });
        // The failure of the lowest index wins, the caller's own first; later ones are dropped.
        if (!failure) failure = reader.failure;
    }
    if (failure) std::rethrow_exception(failure);
}

void ReadConnections::wake() {
    for (const std::unique_ptr<Reader>& reader : readers_) {
        {
            std::lock_guard lock(reader->mutex);
            reader->woken = true;
        }
        reader->wake.notify_all();
    }
}

void ReadConnections::stopWhen(CancellationToken token) {
    for (const std::unique_ptr<Reader>& reader : readers_) {
        std::lock_guard lock(reader->mutex);
        reader->newToken = token;
    }
    // Kept for readers that ready opens later.
    stopToken_ = std::move(token);
}

} // namespace quillet
