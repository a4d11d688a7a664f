// The walk reads each folder once with readdir and trusts the entry types it reports, so the
// only status calls are one per Markdown-named entry (made relative to the open folder, which
// spares the kernel a lookup of the whole path), one per entered folder to recognise a cycle
// through a bind mount, and one per entry whose type the file system leaves unknown. A
// folder's files are handled while it is open; its subfolders are entered after it is
// closed, so the walk holds one folder open at a time however deep the tree. Symbolic links,
// a root included, are reported as links and never followed. Text for a path is built only
// for folders and for entries that pass the byte-level extension test.
#include "LibraryCore/Service/FileCrawler.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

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

} // namespace

// The state of one walk over all its roots: the file identities already reported, the batch
// being filled and the counts.
class FileCrawler::Walk {
public:
    Walk(const ScanRuleMatcher& matcher, std::size_t batchSize, std::function<bool()> stopped,
         std::function<void(CrawlEvent)> emit)
        : matcher_(matcher), batchSize_(batchSize), stopped_(std::move(stopped)), emit_(std::move(emit)) {
        batch_.reserve(batchSize_);
    }

    bool stopped() const { return stopped_(); }
    Counts counts() const { return counts_; }

    // The root is taken as it is: a folder is entered without asking the rules and without
    // being counted; a link is a link like any other.
    void root(const std::string& root) {
        struct stat info {};
        if (::lstat(root.c_str(), &info) != 0) return;
        std::string path = root;
        if (!S_ISDIR(info.st_mode)) {
            leaf(path, info);
            return;
        }
        const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat own {};
        if (folder < 0 || ::fstat(folder, &own) != 0) {
            if (folder >= 0) ::close(folder);
            ++counts_.unreadable;
            return;
        }
        read(folder, path, identityOf(own));
    }

    void flush() {
        if (!batch_.empty()) emit_(CrawlEvent{CrawlEvent::Files{std::move(batch_)}});
        batch_.clear();
    }

private:
    // Reports the folder's Markdown files and links, then enters its subfolders. Takes over
    // `folder` (an open descriptor of `path`, whose identity is `own`) and closes it.
    void read(int folder, std::string& path, FileIdentityKey own) {
        DIR* stream = ::fdopendir(folder);
        if (!stream) {
            ::close(folder);
            ++counts_.unreadable;
            return;
        }
        ancestors_.push_back(own);
        const std::size_t base = path.size();
        const bool slash = path.empty() || path.back() != '/';
        std::vector<std::string> subfolders;
        while (!stopped()) {
            const dirent* entry = ::readdir(stream);
            if (!entry) break;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            path.resize(base);
            if (slash) path += '/';
            path += name;
            switch (entry->d_type) {
            case DT_DIR:
                subfolders.emplace_back(name);
                break;
            case DT_REG:
            case DT_LNK:
                if (hasMarkdownExtension(path.data(), path.size()))
                    statusAndHandle(folder, name, path, subfolders);
                break;
            case DT_UNKNOWN:
                statusAndHandle(folder, name, path, subfolders);
                break;
            default:
                break;
            }
        }
        ::closedir(stream);
        for (const std::string& name : subfolders) {
            if (stopped()) break;
            path.resize(base);
            if (slash) path += '/';
            path += name;
            enter(path);
        }
        path.resize(base);
        ancestors_.pop_back();
    }

    void statusAndHandle(int folder, const char* name, const std::string& path,
                         std::vector<std::string>& subfolders) {
        struct stat info {};
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return; // gone: no status
        if (S_ISDIR(info.st_mode))
            subfolders.emplace_back(name);
        else if (hasMarkdownExtension(path.data(), path.size()))
            leaf(path, info);
    }

    void enter(std::string& path) {
        if (!matcher_.shouldEnter(path)) return;
        const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            // A folder that vanished meanwhile has no status and counts for nothing.
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
            counted(path);
            ++counts_.unreadable;
            return;
        }
        // A folder met again below itself (through a bind mount) is not entered.
        struct stat own {};
        if (::fstat(folder, &own) != 0 || isAncestor(identityOf(own))) {
            ::close(folder);
            return;
        }
        counted(path);
        read(folder, path, identityOf(own));
    }

    void counted(const std::string& path) {
        if (++entered_ >= directoryReportInterval) {
            emit_(CrawlEvent{CrawlEvent::Directory{path}});
            entered_ = 0;
        }
    }

    // A regular file or a symbolic link whose name passed the extension test (or a root).
    void leaf(const std::string& path, const struct stat& info) {
        if (S_ISREG(info.st_mode)) {
            if (hasMarkdownExtension(path.data(), path.size()))
                append(identityOf(info), FileStat(path, info));
        } else if (S_ISLNK(info.st_mode) && hasMarkdownExtension(path.data(), path.size())) {
            const auto resolved = realPath(path.c_str());
            if (!resolved || ScanRuleMatcher::longestPrefix(matcher_.roots(), *resolved)) return;
            struct stat target {};
            if (::lstat(resolved->c_str(), &target) == 0 && S_ISREG(target.st_mode))
                append(identityOf(target), FileStat(*resolved, target));
        }
    }

    void append(FileIdentityKey identity, FileStat record) {
        if (!reported_.insert(identity).second) return;
        batch_.push_back(std::move(record));
        if (batch_.size() >= batchSize_) {
            emit_(CrawlEvent{CrawlEvent::Files{std::move(batch_)}});
            batch_.clear();
            batch_.reserve(batchSize_);
        }
    }

    bool isAncestor(FileIdentityKey identity) const {
        return std::find(ancestors_.begin(), ancestors_.end(), identity) != ancestors_.end();
    }

    const ScanRuleMatcher& matcher_;
    const std::size_t batchSize_;
    std::function<bool()> stopped_;
    std::function<void(CrawlEvent)> emit_;
    Counts counts_;
    std::unordered_set<FileIdentityKey, FileIdentityKeyHash> reported_;
    std::vector<FileStat> batch_;
    std::vector<FileIdentityKey> ancestors_; // the folders being read, the root first
    int entered_ = 0;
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
