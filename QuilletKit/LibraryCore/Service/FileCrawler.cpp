// The walk reads each folder once with readdir and trusts the entry types it reports, so the
// only status calls are one per Markdown-named entry (made relative to the open folder, which
// spares the kernel a lookup of the whole path), one per entered folder to recognise a cycle
// through a bind mount, and one per entry whose type the file system leaves unknown. Symbolic
// links, a root included, are reported as links and never followed. Text for a path is built
// only for folders and for entries that pass the byte-level extension test.
//
// Reading folders is almost all waiting on the kernel, so on a machine with several cores a
// few helper threads read folders ahead of the walk. Whatever thread reads a folder, the walk
// itself takes the results in the one order a sequential walk has (a folder's files in
// readdir order, then its subfolders one after another, depth first), and alone decides what
// is reported, counted and batched: the events are the same with or without helpers. A
// folder's descriptor is closed before its subfolders are read, so no thread holds more than
// one folder open however deep the tree.
#include "LibraryCore/Service/FileCrawler.hpp"

#include "Platform/ProcessorCount.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quillet {
namespace {

// The Markdown extensions as lower-case byte strings, built on first use.
const std::vector<std::string>& extensionBytes() {
    static const std::vector<std::string> extensions = [] {
        const auto& set = ScanRuleMatcher::markdownExtensions();
        return std::vector<std::string>(set.begin(), set.end());
    }();
    return extensions;
}

std::optional<std::string> realPath(const char* path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

struct FileIdentityKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentityKey&) const = default;
};

struct FileIdentityKeyHash {
    std::size_t operator()(const FileIdentityKey& key) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(key.inode) * 0x9e3779b97f4a7c15ULL ^
                                          static_cast<std::uint64_t>(key.device));
    }
};

FileIdentityKey identityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

// The file identities a walk has reported. A walk adds one per file and removes none, so one
// open-addressed array does, without a node per file.
class IdentitySet {
public:
    // False when the identity was in the set already.
    bool insert(FileIdentityKey identity) {
        if (identity == FileIdentityKey{}) return !std::exchange(holdsZero_, true); // marks free slots
        if ((count_ + 1) * 2 > slots_.size()) grow();
        FileIdentityKey& slot = slotFor(identity, slots_);
        if (slot == identity) return false;
        slot = identity;
        ++count_;
        return true;
    }

private:
    static FileIdentityKey& slotFor(FileIdentityKey identity, std::vector<FileIdentityKey>& slots) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t k = FileIdentityKeyHash{}(identity)&mask;; k = (k + 1) & mask)
            if (slots[k] == identity || slots[k] == FileIdentityKey{}) return slots[k];
    }

    void grow() {
        std::vector<FileIdentityKey> slots(std::max<std::size_t>(1024, slots_.size() * 2));
        for (const FileIdentityKey& held : slots_)
            if (held != FileIdentityKey{}) slotFor(held, slots) = held;
        slots_ = std::move(slots);
    }

    std::vector<FileIdentityKey> slots_; // a power of two, at least twice the count
    std::size_t count_ = 0;
    bool holdsZero_ = false;
};

// What reading one folder found. Filled once by whichever thread reads it, then handed to the
// walk, which alone reads it afterwards.
struct FolderRead {
    enum class Outcome {
        pending,
        absent,     // gone, or a folder met again below itself: counts for nothing
        unreadable, // exists but cannot be read
        read,
    };

    FolderRead(std::string path_, const FolderRead* parent_) : path(std::move(path_)), parent(parent_) {}

    std::string path;
    const FolderRead* parent; // the folder it was found in; none for a root
    FileIdentityKey identity{};
    Outcome outcome = Outcome::pending;
    // Markdown files and the files Markdown links lead to, in readdir order. They stay this
    // small until the walk reports them: the walk alone makes their records.
    struct Found {
        FileIdentityKey identity;
        std::int64_t size = 0;
        struct timespec modified {};
        std::uint32_t nameEnd = 0; // where its name ends in `names`
        std::int32_t target = -1;  // a link's: its target's real path in `targets`
    };
    std::vector<Found> files;
    std::string names; // the files' names, one after another
    std::vector<std::string> targets;
    // The subfolders the rules let in, in readdir order.
    std::vector<std::unique_ptr<FolderRead>> subfolders;
    std::atomic<bool> claimed{false}; // some thread reads it or has read it
    bool done = false;                // guarded by the reader pool's lock
};

} // namespace

// The state of one walk over all its roots: the folder readers, the file identities already
// reported, the batch being filled and the counts.
class FileCrawler::Walk {
public:
    // A few readers already keep the folder reads off the walk's own path; more would only
    // compete for the cores with the threads that consume the walk.
    static constexpr std::size_t maximumReaders = 4;

    Walk(const ScanRuleMatcher& matcher, std::size_t batchSize, std::function<bool()> stopped,
         std::function<void(CrawlEvent)> emit)
        : matcher_(matcher), batchSize_(batchSize), stopped_(std::move(stopped)), emit_(std::move(emit)),
          helpersWanted_(std::min(availableCores(), maximumReaders) - 1) {
        batch_.reserve(batchSize_);
    }

    ~Walk() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            closing_ = true;
            queue_.clear();
        }
        changed_.notify_all();
        for (std::thread& helper : helpers_)
            helper.join();
    }

    bool stopped() const { return stopped_(); }
    Counts counts() const { return counts_; }

    // The root is taken as it is: a folder is entered without asking the rules and without
    // being counted; a link is a link like any other.
    void root(const std::string& root) {
        struct stat info {};
        if (::lstat(root.c_str(), &info) != 0) return;
        if (!S_ISDIR(info.st_mode)) {
            if (auto file = leaf(root, info))
                append(file->identity, file->target ? std::move(*file->target) : root, file->status);
            return;
        }
        roots_.push_back(std::make_unique<FolderRead>(root, nullptr));
        visit(*roots_.back(), Level::root);
    }

    void flush() {
        if (!batch_.empty()) emit_(CrawlEvent{CrawlEvent::Files{std::move(batch_)}});
        batch_.clear();
    }

private:
    enum class Level { root, below };

    // Takes a folder's results in walk order: counted as entered (the root is not), its files,
    // then its subfolders.
    void visit(FolderRead& folder, Level level) {
        awaitRead(folder);
        if (folder.outcome == FolderRead::Outcome::absent) return;
        if (level == Level::below) counted(folder.path);
        if (folder.outcome == FolderRead::Outcome::unreadable) {
            ++counts_.unreadable;
            return;
        }
        std::size_t nameStart = 0;
        for (const FolderRead::Found& file : folder.files) {
            if (stopped()) return;
            const std::string_view name(folder.names.data() + nameStart, file.nameEnd - nameStart);
            nameStart = file.nameEnd;
            if (!reported_.insert(file.identity)) continue;
            std::string path =
                file.target >= 0 ? std::move(folder.targets[file.target]) : joined(folder.path, name);
            append(FileStat(std::move(path), file.size, file.modified, file.identity.device,
                            file.identity.inode));
        }
        std::vector<FolderRead::Found>().swap(folder.files);
        std::string().swap(folder.names);
        std::vector<std::string>().swap(folder.targets);
        // The subfolders themselves stay until the walk ends: the helpers' queue may still
        // name the ones the walk read itself.
        for (const auto& subfolder : folder.subfolders) {
            if (stopped()) return;
            visit(*subfolder, Level::below);
        }
    }

    // Reads the folder here unless a helper already took it, then waits for its results.
    void awaitRead(FolderRead& folder) {
        if (!folder.claimed.exchange(true)) {
            read(folder);
            publish(folder);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return folder.done; });
    }

    // Marks the folder read and offers its subfolders to the helpers, the first one on top.
    void publish(FolderRead& folder) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            folder.done = true;
            if (!closing_)
                for (auto subfolder = folder.subfolders.rbegin(); subfolder != folder.subfolders.rend();
                     ++subfolder)
                    queue_.push_back(subfolder->get());
            if (!queue_.empty() && helpers_.size() < helpersWanted_)
                for (std::size_t k = helpers_.size(); k < helpersWanted_; ++k)
                    helpers_.emplace_back([this] { help(); });
        }
        changed_.notify_all();
    }

    // A helper reads the folders queued longest, which lie furthest ahead of the walk.
    void help() {
        for (;;) {
            FolderRead* folder = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (closing_) return;
                folder = queue_.front();
                queue_.pop_front();
            }
            if (folder->claimed.exchange(true)) continue;
            read(*folder);
            publish(*folder);
        }
    }

    // Safe on any thread: touches only the folder, its ancestors' identities (set before it
    // was queued) and the read-only matcher.
    void read(FolderRead& folder) const {
        const int descriptor = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            // A folder that vanished meanwhile has no status and counts for nothing.
            struct stat info {};
            const bool exists = ::lstat(folder.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            folder.outcome = exists ? FolderRead::Outcome::unreadable : FolderRead::Outcome::absent;
            return;
        }
        struct stat own {};
        if (::fstat(descriptor, &own) != 0 || isAncestor(folder.parent, identityOf(own))) {
            ::close(descriptor); // a folder met again below itself (a bind mount) is not entered
            folder.outcome = FolderRead::Outcome::absent;
            return;
        }
        folder.identity = identityOf(own);
        DIR* stream = ::fdopendir(descriptor);
        if (!stream) {
            ::close(descriptor);
            folder.outcome = FolderRead::Outcome::unreadable;
            return;
        }
        std::string path = folder.path;
        const std::size_t base = path.size();
        const bool slash = path.empty() || path.back() != '/';
        // Gathered here and copied once at their final size.
        thread_local std::vector<FolderRead::Found> files;
        thread_local std::string names;
        files.clear();
        names.clear();
        while (!stopped()) {
            const dirent* entry = ::readdir(stream);
            if (!entry) break;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            path.resize(base);
            if (slash) path += '/';
            path += name;
            const unsigned char type = entry->d_type;
            if (type == DT_DIR) {
                subfolder(folder, path);
            } else if (type == DT_UNKNOWN || ((type == DT_REG || type == DT_LNK) &&
                                              hasMarkdownExtension(path.data(), path.size()))) {
                struct stat info {};
                if (::fstatat(descriptor, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone
                if (S_ISDIR(info.st_mode))
                    subfolder(folder, path);
                else if (auto file = leaf(path, info))
                    found(folder, files, names, name, std::move(*file));
            }
        }
        ::closedir(stream);
        folder.files.assign(files.begin(), files.end());
        folder.names = names;
        folder.outcome = FolderRead::Outcome::read;
    }

    void subfolder(FolderRead& folder, const std::string& path) const {
        if (matcher_.shouldEnter(path))
            folder.subfolders.push_back(std::make_unique<FolderRead>(path, &folder));
    }

    // Where a regular file or a symbolic link with a Markdown name (or a root) leads: the
    // identity and status of the file to report, and for a link the target's real path.
    struct Leaf {
        FileIdentityKey identity;
        struct stat status;
        std::optional<std::string> target;
    };
    std::optional<Leaf> leaf(const std::string& path, const struct stat& info) const {
        if (!hasMarkdownExtension(path.data(), path.size())) return std::nullopt;
        if (S_ISREG(info.st_mode)) return Leaf{identityOf(info), info, std::nullopt};
        if (!S_ISLNK(info.st_mode)) return std::nullopt;
        auto resolved = realPath(path.c_str());
        if (!resolved || ScanRuleMatcher::longestPrefix(matcher_.roots(), *resolved)) return std::nullopt;
        struct stat target {};
        if (::lstat(resolved->c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;
        return Leaf{identityOf(target), target, std::move(resolved)};
    }

    static void found(FolderRead& folder, std::vector<FolderRead::Found>& files, std::string& names,
                      std::string_view name, Leaf leaf) {
        FolderRead::Found file{leaf.identity, static_cast<std::int64_t>(leaf.status.st_size),
                               leaf.status.st_mtim};
        if (leaf.target) {
            file.target = static_cast<std::int32_t>(folder.targets.size());
            folder.targets.push_back(std::move(*leaf.target));
        } else {
            names += name;
        }
        file.nameEnd = static_cast<std::uint32_t>(names.size());
        files.push_back(file);
    }

    static std::string joined(const std::string& folder, std::string_view name) {
        std::string path;
        const bool slash = folder.empty() || folder.back() != '/';
        path.reserve(folder.size() + slash + name.size());
        path += folder;
        if (slash) path += '/';
        path += name;
        return path;
    }

    static bool isAncestor(const FolderRead* folder, FileIdentityKey identity) {
        for (; folder; folder = folder->parent)
            if (folder->identity == identity) return true;
        return false;
    }

    void counted(const std::string& path) {
        if (++entered_ >= directoryReportInterval) {
            emit_(CrawlEvent{CrawlEvent::Directory{path}});
            entered_ = 0;
        }
    }

    void append(FileIdentityKey identity, std::string path, const struct stat& status) {
        if (!reported_.insert(identity)) return;
        append(FileStat(std::move(path), status));
    }

    // A record whose identity was not reported before.
    void append(FileStat record) {
        batch_.push_back(std::move(record));
        if (batch_.size() >= batchSize_) {
            emit_(CrawlEvent{CrawlEvent::Files{std::move(batch_)}});
            batch_.clear();
            batch_.reserve(batchSize_);
        }
    }

    const ScanRuleMatcher& matcher_;
    const std::size_t batchSize_;
    std::function<bool()> stopped_;
    std::function<void(CrawlEvent)> emit_;
    Counts counts_;
    IdentitySet reported_;
    std::vector<FileStat> batch_;
    int entered_ = 0;
    std::vector<std::unique_ptr<FolderRead>> roots_;

    // The reader pool: folders waiting to be read ahead, and whether the walk is ending.
    const std::size_t helpersWanted_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FolderRead*> queue_;
    bool closing_ = false;
    std::vector<std::thread> helpers_;
};

bool FileCrawler::hasMarkdownExtension(const char* path, std::size_t length) {
    const std::size_t window = std::min<std::size_t>(10, length);
    std::size_t dot = length;
    for (std::size_t k = 1; k <= window; ++k) {
        const char c = path[length - k];
        if (c == '/') return false;
        if (c == '.') {
            dot = length - k;
            break;
        }
    }
    if (dot == length || dot == length - 1) return false;
    const std::size_t extensionLength = length - dot - 1;
    std::array<char, 9> lowered{};
    for (std::size_t k = 0; k < extensionLength; ++k) {
        char c = path[dot + 1 + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        lowered[k] = c;
    }
    for (const std::string& extension : extensionBytes())
        if (extension.size() == extensionLength &&
            std::memcmp(extension.data(), lowered.data(), extensionLength) == 0)
            return true;
    return false;
}

CrawlStream::~CrawlStream() {
    terminate();
    if (thread_.joinable()) thread_.join();
}

void CrawlStream::terminate() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        terminated_ = true;
        events_.clear();
    }
    flag_.cancel();
    available_.notify_all();
}

void CrawlStream::emit(CrawlEvent event) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (terminated_) return;
        events_.push_back(std::move(event));
    }
    available_.notify_one();
}

void CrawlStream::finish() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
    }
    available_.notify_all();
}

std::optional<CrawlEvent> CrawlStream::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    available_.wait(lock, [&] { return !events_.empty() || finished_ || terminated_; });
    if (events_.empty()) return std::nullopt;
    CrawlEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

std::unique_ptr<CrawlStream> FileCrawler::crawl(std::vector<std::string> roots,
                                                std::shared_ptr<const ScanRuleMatcher> matcher,
                                                std::size_t batchSize,
                                                std::optional<CancellationToken> token) {
    std::unique_ptr<CrawlStream> stream(new CrawlStream());
    CrawlStream* target = stream.get();
    const CancellationToken flag = target->flag_;
    target->thread_ =
        std::thread([target, flag, token, roots = std::move(roots), matcher = std::move(matcher),
                     batchSize = std::max<std::size_t>(1, batchSize)] {
            const Counts counts = walk(roots, *matcher, batchSize, flag, token, *target);
            target->emit(CrawlEvent{CrawlEvent::Finished{counts.unreadable, counts.placeholders}});
            target->finish();
        });
    return stream;
}

FileCrawler::Counts FileCrawler::walk(const std::vector<std::string>& roots, const ScanRuleMatcher& matcher,
                                      std::size_t batchSize, const CancellationToken& flag,
                                      const std::optional<CancellationToken>& token, CrawlStream& stream) {
    Walk walk(
        matcher, batchSize, [&] { return flag.isCancelled() || (token && token->isCancelled()); },
        [&](CrawlEvent event) { stream.emit(std::move(event)); });
    for (const std::string& root : roots) {
        if (walk.stopped()) break;
        walk.root(root);
    }
    walk.flush();
    return walk.counts();
}

} // namespace quillet
