// The walk uses fts in physical mode without changing the working directory, so the status
// records it makes for every entry are the only status calls for regular files, and a symbolic
// link (a root included) is reported as a link, never followed. Text for a path is built only
// for folders and for entries that pass the byte-level extension test.
#include "LibraryCore/Service/FileCrawler.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fts.h>
#include <sys/stat.h>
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

} // namespace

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
    const auto stopped = [&] { return flag.isCancelled() || (token && token->isCancelled()); };
    Counts counts;
    std::unordered_set<std::string> reported; // file keys
    std::vector<FileStat> batch;
    batch.reserve(batchSize);
    int entered = 0;

    const auto append = [&](FileStat record) {
        if (!reported.insert(record.fileKey).second) return;
        batch.push_back(std::move(record));
        if (batch.size() >= batchSize) {
            stream.emit(CrawlEvent{CrawlEvent::Files{std::move(batch)}});
            batch.clear();
            batch.reserve(batchSize);
        }
    };

    for (const std::string& root : roots) {
        if (stopped()) break;
        std::string rootCopy = root;
        char* arguments[] = {rootCopy.data(), nullptr};
        FTS* tree = ::fts_open(arguments, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
        if (!tree) continue;
        while (FTSENT* entry = ::fts_read(tree)) {
            if (stopped()) break;
            switch (entry->fts_info) {
            case FTS_D: {
                if (entry->fts_level == 0) break;
                const std::string_view path(entry->fts_path, entry->fts_pathlen);
                if (!matcher.shouldEnter(path)) {
                    ::fts_set(tree, entry, FTS_SKIP);
                    break;
                }
                if (++entered >= directoryReportInterval) {
                    stream.emit(CrawlEvent{CrawlEvent::Directory{std::string(path)}});
                    entered = 0;
                }
                break;
            }
            case FTS_DNR:
            case FTS_ERR:
                ++counts.unreadable;
                break;
            case FTS_F:
                if (entry->fts_statp && hasMarkdownExtension(entry->fts_path, entry->fts_pathlen))
                    append(FileStat(std::string(entry->fts_path, entry->fts_pathlen), *entry->fts_statp));
                break;
            case FTS_SL: {
                if (!hasMarkdownExtension(entry->fts_path, entry->fts_pathlen)) break;
                const auto resolved = realPath(entry->fts_path);
                if (!resolved || ScanRuleMatcher::longestPrefix(matcher.roots(), *resolved)) break;
                struct stat info {};
                if (::lstat(resolved->c_str(), &info) == 0 && S_ISREG(info.st_mode))
                    append(FileStat(*resolved, info));
                break;
            }
            default:
                break;
            }
        }
        ::fts_close(tree);
    }
    if (!batch.empty()) stream.emit(CrawlEvent{CrawlEvent::Files{std::move(batch)}});
    return counts;
}

} // namespace quillet
