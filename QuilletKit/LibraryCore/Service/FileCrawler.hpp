// Walks folders on a thread of its own and streams what it finds: batches of Markdown file
// records, now and then the directory it has just entered, and a closing summary. It decides
// only three things itself: which folders to enter (the scan-rule matcher), which files have a
// Markdown extension, and how symbolic links are treated (never followed into folders; a link
// to a Markdown file outside every root is reported under the target's real path). Whatever
// concerns the index is the consumer's business.
//
// The walk never waits for its consumer (the buffer has no bound). Where there are cores to
// spare, helper threads read folders ahead of it; the events are the same either way. It stops
// within one entry once the stream is dropped or the caller's token is cancelled; dropping the
// stream joins the walk's thread, which joins its helpers.
#pragma once

#include "LibraryCore/Scanning/FileStat.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "Platform/CancellationToken.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace quillet {

struct CrawlEvent {
    // A batch of Markdown file records; exactly the batch size except for the walk's last one.
    struct Files {
        std::vector<FileStat> records;
    };
    // A folder the walk has just decided to enter (every 200th one).
    struct Directory {
        std::string path;
    };
    // The last event of a walk.
    struct Finished {
        std::int64_t unreadableDirectories = 0;
        std::int64_t placeholders = 0;
    };

    std::variant<Files, Directory, Finished> payload;

    template <typename T> const T* as() const { return std::get_if<T>(&payload); }
};

// The consumer's end of one walk.
class CrawlStream {
public:
    ~CrawlStream();
    CrawlStream(const CrawlStream&) = delete;
    CrawlStream& operator=(const CrawlStream&) = delete;

    // The next event, waiting for it; nothing once the walk's last event was taken.
    std::optional<CrawlEvent> next();
    // Stops the walk; events not yet taken are dropped. Also done by the destructor.
    void terminate();

private:
    friend struct FileCrawler;
    CrawlStream() = default;

    void emit(CrawlEvent event);
    void finish();

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<CrawlEvent> events_;
    bool finished_ = false;
    bool terminated_ = false;
    CancellationToken flag_;
    std::thread thread_;
};

struct FileCrawler {
    // Every 200th entered folder is reported.
    static constexpr int directoryReportInterval = 200;

    // Starts walking `roots` in order and returns at once. `token` (optional) stops the walk
    // like dropping the stream does.
    static std::unique_ptr<CrawlStream> crawl(std::vector<std::string> roots,
                                              std::shared_ptr<const ScanRuleMatcher> matcher,
                                              std::size_t batchSize,
                                              std::optional<CancellationToken> token = std::nullopt);

    // The Markdown extension test on a path's raw bytes (at most its last 10).
    static bool hasMarkdownExtension(const char* path, std::size_t length);

private:
    class Walk;
    struct Counts {
        std::int64_t unreadable = 0;
        std::int64_t placeholders = 0;
    };
    static Counts walk(const std::vector<std::string>& roots, const ScanRuleMatcher& matcher,
                       std::size_t batchSize, const CancellationToken& flag,
                       const std::optional<CancellationToken>& token, CrawlStream& stream);
};

} // namespace quillet
