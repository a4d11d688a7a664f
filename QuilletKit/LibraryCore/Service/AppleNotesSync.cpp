#include "LibraryCore/Service/AppleNotesSync.hpp"

#include "LibraryCore/AppleNotes/AppleNotesExporter.hpp"
#include "LibraryCore/AppleNotes/AppleNotesStore.hpp"
#include "LibraryCore/Store/DatabaseError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet {
namespace {

constexpr std::string_view databaseName = "NoteStore.sqlite";

int openProbe(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == 0 ? EIO : errno;
    ::close(fd);
    return 0;
}

// What a writer changes when it changes the notes: the database file and its write-ahead log.
// A reader leaves both alone (it may create the shared-memory file, and as root SQLite hands
// the log's ownership back to its owner, which only touches its attributes).
AppleNotesSync::DatabaseStamp stampOf(const std::string& database) {
    AppleNotesSync::DatabaseStamp stamp;
    std::size_t index = 0;
    for (const std::string& path : {database, database + "-wal"}) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            stamp[index] = {static_cast<std::int64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
                            static_cast<std::int64_t>(info.st_mtim.tv_sec),
                            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
        ++index;
    }
    return stamp;
}

std::string describe(const std::exception& error) {
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) return database->description();
    return error.what();
}

} // namespace

AppleNotesSync::AppleNotesSync(std::string mirror, std::string container, ReportCallback onReport)
    : AppleNotesSync(std::move(mirror), std::move(container), std::move(onReport), Options{}) {}

AppleNotesSync::AppleNotesSync(std::string mirror, std::string container, ReportCallback onReport,
                               Options options)
    : mirror_(std::move(mirror)), container_(std::move(container)), onReport_(std::move(onReport)),
      options_(std::move(options)) {
    if (!options_.probe) options_.probe = openProbe;
    timer_ = std::thread([this] { runTimer(); });
}

AppleNotesSync::~AppleNotesSync() {
    shutdown();
    {
        std::lock_guard<std::mutex> guard(timerMutex_);
        quitting_ = true;
    }
    timerWake_.notify_all();
    timer_.join();
    executor_.stop();
}

void AppleNotesSync::start() {
    executor_.submit([this] { watchAndPass(); }).get();
}

void AppleNotesSync::startInBackground() {
    executor_.post([this] { watchAndPass(); });
}

void AppleNotesSync::requestSync() {
    executor_.post([this] {
        if (!isClosed()) pass();
    });
}

void AppleNotesSync::startWatching() {
    executor_.submit([this] { watch(); }).get();
}

AppleNotesReport AppleNotesSync::syncNow() {
    return executor_.submit([this] { return pass(); }).get();
}

bool AppleNotesSync::isWatching() {
    return executor_.submit([this] { return watcher_ != nullptr; }).get();
}

void AppleNotesSync::stop() {
    shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(mirror_, ignored);
}

void AppleNotesSync::shutdown() {
    {
        std::lock_guard<std::mutex> guard(timerMutex_);
        closed_ = true;
        deadline_.reset();
    }
    timerWake_.notify_all();
    auto done = executor_.submit([this] { endWatching(); });
    // The executor has stopped only when the object is going away; then nothing watches.
    if (done.valid()) try {
            done.get();
        } catch (const std::future_error&) {
        }
}

// --- on the executor ----------------------------------------------------------------------------

bool AppleNotesSync::isClosed() {
    std::lock_guard<std::mutex> guard(timerMutex_);
    return closed_;
}

void AppleNotesSync::watchAndPass() {
    if (isClosed()) return;
    watch();
    pass();
}

void AppleNotesSync::endWatching() {
    if (watcher_) watcher_->stop();
    watcher_.reset();
}

void AppleNotesSync::watch() {
    endWatching();
    // The handler runs on the stream's thread: it only tests paths and posts to the executor.
    auto stream = std::make_unique<FileEventStream>(
        [this](std::vector<FileEventStream::Event> events) {
            for (const auto& event : events)
                if (event.path.find(databaseName) != std::string::npos) {
                    executor_.post([this] { scheduleSync(); });
                    return;
                }
        },
        // The database and its companions lie directly in the container: its media folders
        // need no watches.
        FileEventStream::Options{[](std::string_view) { return false; }, std::nullopt});
    if (stream->start({container_}, std::nullopt, options_.latency)) watcher_ = std::move(stream);
}

void AppleNotesSync::scheduleSync() {
    {
        std::lock_guard<std::mutex> guard(timerMutex_);
        if (closed_) return;
        deadline_ = std::chrono::steady_clock::now() + options_.debounce;
    }
    timerWake_.notify_all();
}

void AppleNotesSync::runTimer() {
    std::unique_lock<std::mutex> lock(timerMutex_);
    while (!quitting_) {
        if (!deadline_) {
            timerWake_.wait(lock);
            continue;
        }
        const auto due = *deadline_;
        timerWake_.wait_until(lock, due);
        // Woken early, moved by a newer change, or cancelled: look again.
        if (!deadline_ || *deadline_ != due || std::chrono::steady_clock::now() < due) continue;
        deadline_.reset();
        executor_.post([this] {
            if (isClosed()) return;
            // Our own reading raises events on the database's companion files; a pass that
            // followed them would raise them again, for ever. Only written data counts.
            if (lastStamp_ && stampOf(AppleNotesStore::databasePath(container_)) == *lastStamp_) return;
            pass();
        });
    }
}

AppleNotesReport AppleNotesSync::pass() {
    AppleNotesReport report;
    const std::string database = AppleNotesStore::databasePath(container_);
    lastStamp_ = stampOf(database);
    if (const int error = options_.probe(database); error != 0) {
        report.failure = error == EACCES || error == EPERM ? AppleNotesReport::Failure::noAccess
                                                           : AppleNotesReport::Failure::unavailable;
        logger_.error("读不到备忘录的数据库：errno %d", error);
    } else {
        try {
            AppleNotesStore store(container_);
            AppleNotesExporter exporter(mirror_);
            report = exporter.exportFrom(store);
            logger_.info("备忘录同步：%ld 篇，加锁 %ld 篇，只收摘要 %ld 篇", static_cast<long>(report.notes),
                         static_cast<long>(report.locked), static_cast<long>(report.unreadable));
            if (lastFailure_ == AppleNotesReport::Failure::noAccess) watch();
        } catch (const std::exception& error) {
            logger_.error("备忘录同步失败：%s", describe(error).c_str());
            report = AppleNotesReport{};
            report.failure = AppleNotesReport::Failure::unavailable;
        }
    }
    lastFailure_ = report.failure;
    if (onReport_) onReport_(report);
    return report;
}

} // namespace quillet
