// Further connections to one database file, for a read split into parts that run at the same
// time: the caller's own connection reads the first part on the calling thread, and each other
// part is read on a connection of its own, by a thread of its own that waits for the next read
// between reads. The connections are opened by `ready`, each readied by the caller's `prepare`,
// and kept with their threads for the reads after.
//
// A thread woken from its wait started its part up to a millisecond late on a busy machine,
// and a caller asleep while the last part was read woke late as well: a read paid that, however
// small. So each thread, once it has read a part or been woken by `wake`, looks for the next
// part awake for `awakeFor` before it waits asleep again, and so does the caller for the parts
// it waits on; a caller about to read in parts wakes the threads first, while it does what
// comes before.
//
// Thread: one caller at a time. Failures: a connection that cannot be opened makes `ready`
// false; a part's exception is thrown to the caller once every part has returned.
#pragma once

#include "LibraryCore/Store/Database.hpp"
#include "Platform/CancellationToken.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillet {

class ReadConnections {
public:
    using Part = std::function<void(Database&, std::size_t)>;

    static constexpr std::chrono::microseconds defaultAwakeFor{2000};
    ReadConnections(std::string path, std::function<void(Database&)> prepare,
                    std::chrono::microseconds awakeFor = defaultAwakeFor)
        : path_(std::move(path)), prepare_(std::move(prepare)), awakeFor_(awakeFor) {}
    ~ReadConnections();
    ReadConnections(const ReadConnections&) = delete;
    ReadConnections& operator=(const ReadConnections&) = delete;

    // Whether `parts - 1` further connections are open, opening those missing here; false from
    // the first that fails to open on (the reader then reads alone).
    bool ready(std::size_t parts) noexcept;
    // Runs `part(own, 0)` here and `part(connection, index)` for every other index below `parts`
    // on further connections at once, and returns when all have returned. Only once `ready`.
    void together(Database& own, std::size_t parts, const Part& part);
    // Wakes the threads of the connections open, each to look for a part awake for a while
    // (see above); returns at once.
    void wake();

    // Statements of the further connections stop once `token` is cancelled, as Database::stopWhen.
    void stopWhen(CancellationToken token);

private:
    // A connection with the thread that reads on it.
    struct Reader {
        std::mutex mutex;
        std::condition_variable wake;
        // To run, set by the caller; cleared by the reader once run. Both under the mutex; read
        // without it while awake.
        std::atomic<const Part*> part = nullptr;
        bool woken = false; // by `wake`: to look for a part awake
        std::size_t index = 0;
        std::exception_ptr failure;
        std::atomic<bool> stopping = false;        // set under the mutex
        std::optional<CancellationToken> newToken; // for the connection, before its next part
        std::unique_ptr<Database> connection;
        std::jthread thread;
    };
    void serve(Reader& reader);

    std::string path_;
    std::function<void(Database&)> prepare_;
    std::chrono::microseconds awakeFor_;
    std::optional<CancellationToken> stopToken_;
    std::vector<std::unique_ptr<Reader>> readers_;
    bool failedToOpen_ = false;
};

} // namespace quillet
