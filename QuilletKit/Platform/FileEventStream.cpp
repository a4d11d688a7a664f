// One inotify descriptor per running stream, read by one thread that also owns every map
// below once it runs; `start` fills the maps before the thread exists and `stop` joins the
// thread before they go, so no lock guards them. A folder's watch is identified by its
// descriptor; the path map is kept in step when folders appear, move or vanish, because
// inotify reports names relative to a descriptor and knows nothing of paths.
#include "Platform/FileEventStream.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace quillet {
namespace {

using Clock = std::chrono::steady_clock;
using Flag = FileEventStream::Flag;

constexpr std::uint32_t treeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_ONLYDIR;
// On a root's parent, only the root's own appearance and disappearance matter.
constexpr std::uint32_t parentMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR | IN_MASK_ADD;

struct IdClock {
    std::mutex mutex;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> sessionFloor; // the first id this process issued
    std::uint64_t lastStop = 0;                // the id issued when a stream last stopped
};

IdClock& idClock() {
    static IdClock clock;
    return clock;
}

std::uint64_t microsecondsNow() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// The first id of the process marks where its own watching begins. Call with the lock held.
void openSession(IdClock& clock) {
    if (clock.sessionFloor) return;
    clock.last = std::max(clock.last + 1, microsecondsNow());
    clock.sessionFloor = clock.last;
}

std::uint64_t nextEventId() {
    IdClock& clock = idClock();
    std::lock_guard<std::mutex> guard(clock.mutex);
    openSession(clock);
    clock.last = std::max(clock.last + 1, microsecondsNow());
    return clock.last;
}

// Whether events after `since` may have gone unseen: `since` was not issued by this process (it
// predates the process's first id, or lies beyond the last one, after the clock was set back),
// or a stream stopped after it was issued, so nobody watched between that stop and now. Later
// ids stay above `since` either way.
bool mayHaveMissedEvents(std::optional<std::uint64_t> since) {
    IdClock& clock = idClock();
    std::lock_guard<std::mutex> guard(clock.mutex);
    openSession(clock);
    if (!since) return false;
    const bool missed = *since < *clock.sessionFloor || *since > clock.last || *since < clock.lastStop;
    clock.last = std::max(clock.last, *since);
    return missed;
}

void recordStop() {
    const std::uint64_t id = nextEventId();
    IdClock& clock = idClock();
    std::lock_guard<std::mutex> guard(clock.mutex);
    clock.lastStop = std::max(clock.lastStop, id);
}

bool isAtOrUnder(std::string_view path, std::string_view folder) {
    if (path == folder) return true;
    if (folder == "/") return path.starts_with('/');
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string joined(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path != "/") path += '/';
    path += name;
    return path;
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

struct FileEventStream::Watcher {
    enum class AddResult { added, skipped, limit };

    FileEventStream& owner;
    double latency = 0.3;
    int fd = -1;
    int wakeFd = -1;
    std::vector<std::string> roots;
    std::unordered_map<int, std::string> directories;          // watch → folder path
    std::map<std::string, int> byPath;                         // folder path → watch, ordered for subtrees
    std::unordered_map<int, std::vector<std::string>> parents; // watch on a root's parent → roots
    std::atomic<std::size_t> count{0};

    // Folders that moved away, by the rename's cookie, until the other half of the rename is
    // read (it follows at once when both places are watched).
    std::unordered_map<std::uint32_t, std::string> movedAway;

    std::vector<Event> pending;
    std::unordered_map<std::string, std::size_t> pendingIndex;
    Clock::time_point lastFlush = Clock::time_point::min();
    Clock::time_point flushAt;
    std::thread thread;

    Options options; // this watcher's own copy: the stream's may change for the next start

    Watcher(FileEventStream& owner, Options options) : owner(owner), options(std::move(options)) {}

    ~Watcher() {
        halt();
        if (fd >= 0) ::close(fd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void halt() {
        if (!thread.joinable()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
        thread.join();
    }

    // Stops the thread and hands over everything read or still queued in the kernel.
    void handOver() {
        halt();
        readEvents();
        if (!pending.empty()) flush();
    }

    // Hands over like `handOver` and lets the thread go on.
    void deliverNow() {
        if (!thread.joinable()) return;
        handOver();
        std::uint64_t drained = 0;
        [[maybe_unused]] ssize_t got = ::read(wakeFd, &drained, sizeof drained);
        thread = std::thread([this] { run(); });
    }

    bool open() {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return fd >= 0 && wakeFd >= 0;
    }

    bool isRoot(const std::string& path) const {
        return std::find(roots.begin(), roots.end(), path) != roots.end();
    }

    AddResult addWatch(const std::string& path, bool alwaysWatch) {
        if (!alwaysWatch && options.shouldWatch && !options.shouldWatch(path)) return AddResult::skipped;
        if (options.watchLimit && directories.size() >= *options.watchLimit) return AddResult::limit;
        const int wd = ::inotify_add_watch(fd, path.c_str(), treeMask);
        if (wd < 0) return errno == ENOSPC ? AddResult::limit : AddResult::skipped;
        // The same folder reached twice (a bind mount inside itself) is not descended again.
        if (auto known = directories.find(wd); known != directories.end()) {
            if (known->second == path) return AddResult::skipped;
            byPath.erase(known->second);
        }
        directories[wd] = path;
        byPath[path] = wd;
        count = directories.size();
        return AddResult::added;
    }

    // Whether a tree's top is a watched root, which is watched whatever the filter says.
    enum class Top : bool { folder, root };

    // Watches the folder and every folder below it that the filter lets in. False when the
    // watches ran out on the way.
    bool addTree(const std::string& top, Top kind) {
        std::vector<std::string> stack{top};
        bool first = true;
        while (!stack.empty()) {
            std::string folder = std::move(stack.back());
            stack.pop_back();
            const AddResult result = addWatch(folder, first && kind == Top::root);
            first = false;
            if (result == AddResult::limit) return false;
            if (result == AddResult::skipped) continue;
            DIR* stream = ::opendir(folder.c_str());
            if (!stream) continue;
            while (const dirent* entry = ::readdir(stream)) {
                const std::string_view name(entry->d_name);
                if (name == "." || name == "..") continue;
                bool isDirectory = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info {};
                    isDirectory =
                        ::fstatat(::dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(info.st_mode);
                }
                if (isDirectory) stack.push_back(joined(folder, name));
            }
            ::closedir(stream);
        }
        return true;
    }

    void removeTree(const std::string& top) {
        auto it = byPath.lower_bound(top);
        while (it != byPath.end() && isAtOrUnder(it->first, top)) {
            ::inotify_rm_watch(fd, it->second);
            directories.erase(it->second);
            it = byPath.erase(it);
        }
        count = directories.size();
    }

    void watchParents() {
        for (const std::string& root : roots) {
            if (root == "/") continue;
            const int wd = ::inotify_add_watch(fd, parentOf(root).c_str(), parentMask);
            if (wd >= 0) parents[wd].push_back(root);
        }
    }

    void post(const std::string& path, std::uint32_t flags) {
        const std::uint64_t id = nextEventId();
        if (auto found = pendingIndex.find(path); found != pendingIndex.end()) {
            Event& event = pending[found->second];
            event.flags |= flags;
            event.id = id;
            return;
        }
        if (pending.empty()) {
            const auto now = Clock::now();
            const auto quietEnough = lastFlush == Clock::time_point::min() ||
                                     now - lastFlush >= std::chrono::duration<double>(latency);
            flushAt = quietEnough ? now
                                  : lastFlush + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(latency));
        }
        pendingIndex.emplace(path, pending.size());
        pending.push_back(Event{path, flags, id});
    }

    // The two halves of a folder's move, paired: an event of its own, after the new path's own
    // (which set the flush time).
    void postMove(const std::string& from, const std::string& to) {
        pending.push_back(Event{to, Flag::itemIsDir | Flag::itemRenamed, nextEventId(), from});
    }

    void flush() {
        std::vector<Event> batch;
        batch.swap(pending);
        pendingIndex.clear();
        lastFlush = Clock::now();
        if (owner.handler_) owner.handler_(std::move(batch));
    }

    void folderAppeared(const std::string& path) {
        if (!addTree(path, Top::folder)) {
            owner.limitReached_ = true;
            for (const std::string& root : roots)
                post(root, Flag::mustScanSubDirs | Flag::userDropped);
        }
    }

    void handleParentEvent(int wd, const inotify_event& event) {
        auto found = parents.find(wd);
        if (found == parents.end() || event.len == 0 || !(event.mask & IN_ISDIR)) return;
        for (const std::string& root : found->second) {
            if (lastComponent(root) != event.name) continue;
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                removeTree(root);
                if (!addTree(root, Top::root)) owner.limitReached_ = true;
            } else {
                removeTree(root);
            }
            post(root, Flag::rootChanged);
        }
    }

    void handleTreeEvent(const std::string& folder, const inotify_event& event) {
        const std::uint32_t mask = event.mask;
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
            if (isRoot(folder)) {
                removeTree(folder);
                post(folder, Flag::rootChanged);
            }
            return;
        }
        if (event.len == 0) return; // the folder's own attributes
        const std::string path = joined(folder, event.name);
        if (mask & IN_ISDIR) {
            std::uint32_t flags = Flag::itemIsDir;
            if (mask & IN_CREATE) flags |= Flag::itemCreated;
            if (mask & IN_DELETE) flags |= Flag::itemRemoved;
            if (mask & (IN_MOVED_FROM | IN_MOVED_TO)) flags |= Flag::itemRenamed;
            if (mask & IN_ATTRIB) flags |= Flag::itemInodeMetaMod;
            if (mask & (IN_DELETE | IN_MOVED_FROM)) removeTree(path);
            if (mask & (IN_CREATE | IN_MOVED_TO)) folderAppeared(path);
            if ((mask & IN_MOVED_FROM) && event.cookie != 0) {
                if (movedAway.size() > 1024) movedAway.clear(); // halves whose partner never came
                movedAway[event.cookie] = path;
            }
            if ((mask & IN_MOVED_TO) && event.cookie != 0) {
                if (auto from = movedAway.find(event.cookie); from != movedAway.end()) {
                    post(path, flags);
                    postMove(from->second, path);
                    movedAway.erase(from);
                    return;
                }
            }
            // A folder that could not be watched (it could not be read) and now can: what
            // happened inside it meanwhile went unheard, so it asks for a rescan.
            if ((mask & IN_ATTRIB) && !(mask & (IN_DELETE | IN_MOVED_FROM)) && !byPath.contains(path) &&
                !owner.limitReached_) {
                folderAppeared(path);
                if (byPath.contains(path)) flags |= Flag::mustScanSubDirs;
            }
            post(path, flags);
            return;
        }
        std::uint32_t flags = Flag::itemIsFile;
        if (mask & IN_CREATE) flags |= Flag::itemCreated;
        if (mask & IN_DELETE) flags |= Flag::itemRemoved;
        if (mask & (IN_MOVED_FROM | IN_MOVED_TO)) flags |= Flag::itemRenamed;
        if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) flags |= Flag::itemModified;
        if (mask & IN_ATTRIB) flags |= Flag::itemInodeMetaMod;
        post(path, flags);
    }

    void handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            for (const std::string& root : roots)
                post(root, Flag::mustScanSubDirs | Flag::kernelDropped);
            return;
        }
        if (event.mask & IN_IGNORED) {
            if (auto found = directories.find(event.wd); found != directories.end()) {
                const std::string folder = found->second;
                byPath.erase(folder);
                directories.erase(found);
                count = directories.size();
            }
            parents.erase(event.wd);
            return;
        }
        if (parents.contains(event.wd)) handleParentEvent(event.wd, event);
        if (auto found = directories.find(event.wd); found != directories.end()) {
            const std::string folder = found->second; // the handler may change the maps
            handleTreeEvent(folder, event);
        }
    }

    void readEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length <= 0) return;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                handle(*event);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void run() {
        for (;;) {
            int timeout = -1;
            if (!pending.empty()) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(flushAt - Clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count() + 1));
            }
            pollfd descriptors[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
            const int ready = ::poll(descriptors, 2, timeout);
            if (ready < 0 && errno != EINTR) return;
            if (descriptors[0].revents & POLLIN) return;
            if (descriptors[1].revents & POLLIN) readEvents();
            if (!pending.empty() && Clock::now() >= flushAt) flush();
        }
    }
};

FileEventStream::FileEventStream(Handler handler) : FileEventStream(std::move(handler), Options{}) {}

FileEventStream::FileEventStream(Handler handler, Options options)
    : handler_(std::move(handler)), options_(std::make_unique<Options>(std::move(options))) {}

FileEventStream::~FileEventStream() {
    stop();
}

std::uint64_t FileEventStream::currentEventId() {
    return nextEventId();
}

std::size_t FileEventStream::watchCount() const {
    std::lock_guard<std::mutex> guard(lifecycle_);
    return watcher_ ? watcher_->count.load() : 0;
}

void FileEventStream::setOptions(Options options) {
    std::lock_guard<std::mutex> guard(lifecycle_);
    *options_ = std::move(options);
}

bool FileEventStream::start(const std::vector<std::string>& paths, std::optional<std::uint64_t> since,
                            double latency) {
    std::lock_guard<std::mutex> guard(lifecycle_);
    limitReached_ = false;
    std::unique_ptr<Watcher> previous = std::move(watcher_);
    // A restart that fails leaves nothing watching: that is a stop like any other.
    const auto fail = [&](Failure failure) {
        failure_ = failure;
        if (previous) {
            previous->handOver();
            previous.reset();
            recordStop();
        }
        return false;
    };
    if (paths.empty()) return fail(Failure::noPaths);
    const bool replay = mayHaveMissedEvents(since);

    // The new watches are in place before the old ones go, so a restart leaves no moment
    // unwatched; what both see is reported twice, which costs a second look and nothing else.
    auto watcher = std::make_unique<Watcher>(*this, *options_);
    watcher->latency = latency;
    watcher->roots = paths;
    if (!watcher->open()) return fail(Failure::failed);
    for (const std::string& root : paths)
        if (!watcher->addTree(root, Watcher::Top::root)) return fail(Failure::watchLimit);
    // A root that is missing right now (an unmounted drive) is watched for through its parent,
    // which reports the root when it comes back.
    watcher->watchParents();
    if (watcher->directories.empty() && watcher->parents.empty()) return fail(Failure::failed);
    if (previous) previous->handOver();
    previous.reset();

    // What happened while nobody watched is found by crawling the roots again.
    if (replay)
        for (const std::string& root : paths)
            watcher->post(root, Flag::mustScanSubDirs);
    if (since) watcher->post("", Flag::historyDone); // kept apart from any root's own event

    failure_ = Failure::none;
    Watcher* running = watcher.get();
    watcher->thread = std::thread([running] { running->run(); });
    watcher_ = std::move(watcher);
    return true;
}

void FileEventStream::deliverPending() {
    std::lock_guard<std::mutex> guard(lifecycle_);
    if (watcher_) watcher_->deliverNow();
}

void FileEventStream::stop() {
    std::lock_guard<std::mutex> guard(lifecycle_);
    if (!watcher_) return;
    watcher_.reset();
    recordStop();
}

} // namespace quillet
