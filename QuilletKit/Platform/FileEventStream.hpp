// Recursive folder watching on inotify, delivering batches of path events with the flag
// vocabulary the library's event handling speaks (created, removed, renamed, must rescan, root
// changed). inotify watches single folders, so the stream keeps one watch per entered folder and
// adds watches for new and moved-in folders as soon as it hears of them. Events are coalesced
// per path over the latency; the first event after a quiet period is delivered at once.
//
// Event ids are synthetic: microseconds since 1970, strictly increasing within the process and
// never below an id the stream was started from, so ids grow across restarts as the stored
// "last event id" expects. inotify cannot replay history: a start from an id after which events
// may have gone unseen (an id of an earlier run, or one older than the last stop of a stream;
// a restart is no stop)
// reports every root as "must rescan", which makes the consumer crawl for what it missed, then
// reports "history done".
//
// The handler runs on the stream's own thread; `start` and `stop` are synchronous and never run
// concurrently with a handler call. The handler must not call `start` or `stop`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillet {

class FileEventStream {
public:
    struct Event {
        std::string path; // absolute
        std::uint32_t flags = 0;
        std::uint64_t id = 0;
        // Set on the event of a folder that was renamed or moved from one watched place to
        // another: its path before. Such an event stands for that one move and is never merged
        // with another, so a batch lists its moves in the order they happened. The folder's
        // old and new paths are reported as usual besides.
        std::string movedFrom;

        bool operator==(const Event&) const = default;
    };

    struct Flag {
        static constexpr std::uint32_t mustScanSubDirs = 0x1;
        static constexpr std::uint32_t userDropped = 0x2;
        static constexpr std::uint32_t kernelDropped = 0x4;
        static constexpr std::uint32_t historyDone = 0x10;
        static constexpr std::uint32_t rootChanged = 0x20;
        static constexpr std::uint32_t itemCreated = 0x100;
        static constexpr std::uint32_t itemRemoved = 0x200;
        static constexpr std::uint32_t itemInodeMetaMod = 0x400;
        static constexpr std::uint32_t itemRenamed = 0x800;
        static constexpr std::uint32_t itemModified = 0x1000;
        static constexpr std::uint32_t itemIsFile = 0x10000;
        static constexpr std::uint32_t itemIsDir = 0x20000;
    };

    enum class Failure {
        none,
        noPaths,
        watchLimit, // the system's (or the configured) number of watches ran out
        failed,     // inotify could not be set up, or no root could be watched
    };

    using Handler = std::function<void(std::vector<Event>)>;
    // Whether a folder below a root gets a watch (and is descended into). Roots always do.
    using DirectoryFilter = std::function<bool(std::string_view)>;

    struct Options;

    explicit FileEventStream(Handler handler);
    FileEventStream(Handler handler, Options options);
    ~FileEventStream();
    FileEventStream(const FileEventStream&) = delete;
    FileEventStream& operator=(const FileEventStream&) = delete;

    // (Re)starts watching `paths` (canonical folder paths). `since`: none means from now on. A
    // path that is not there yet is reported as a changed root when it appears; it needs its
    // parent folder to exist.
    // A restart hands over without a gap: the new watches are set before the old ones go, and
    // what the old ones had seen is delivered. False when nothing runs afterwards; `failure()`
    // says why.
    bool start(const std::vector<std::string>& paths, std::optional<std::uint64_t> since, double latency);
    void stop();
    // Hands what the stream has heard so far to the handler now, without waiting out the
    // latency; returns once the handler was called (on the caller's thread) or nothing was
    // pending.
    void deliverPending();
    // Options for the next start.
    void setOptions(Options options);

    Failure failure() const { return failure_.load(); }
    // A folder appeared that could not be watched because the watches ran out; changes below it
    // go unnoticed until the stream is restarted.
    bool watchLimitReached() const { return limitReached_.load(); }
    std::size_t watchCount() const;

    // The id the next event will at least carry; later calls never return less.
    static std::uint64_t currentEventId();

private:
    struct Watcher;

    Handler handler_;
    std::unique_ptr<Options> options_;
    mutable std::mutex lifecycle_;
    std::unique_ptr<Watcher> watcher_;
    std::atomic<Failure> failure_{Failure::none};
    std::atomic<bool> limitReached_{false};
};

struct FileEventStream::Options {
    DirectoryFilter shouldWatch;
    // A cap on the watches this stream adds, below the system's own limit.
    std::optional<std::size_t> watchLimit;
};

} // namespace quillet
