// Keeps the Apple Notes mirror in step with the Notes database while the notes are part of the
// library. It watches the Notes container (the database and its -wal/-shm files lie directly
// in it), waits until changes have settled for 2 seconds, then runs one export pass over a
// freshly opened store and hands the report to `onReport`. A pass that cannot open the
// database tells a missing permission (`noAccess`) from anything else (`unavailable`).
//
// The sync's state belongs to its own executor thread: passes, watch changes and the debounce
// all run there, so two passes never overlap. The public calls post to that thread and wait.
// After `stop` or `shutdown` no pass starts any more, whatever was already on its way. A
// debounced pass runs only when the database file or its write-ahead log was written since the
// last pass: reading the database raises events of its own.
#pragma once

#include "LibraryCore/Models/AppleNotesReport.hpp"
#include "Platform/FileEventStream.hpp"
#include "Platform/Log.hpp"
#include "Platform/SerialExecutor.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillet {

class AppleNotesSync {
public:
    using ReportCallback = std::function<void(const AppleNotesReport&)>;
    // Opens the database file for reading and closes it again; 0 or the error number.
    using OpenProbe = std::function<int(const std::string& path)>;

    struct Options {
        double latency = 1.0;
        std::chrono::milliseconds debounce{2000};
        OpenProbe probe; // the real open(2) when empty
    };

    // Identity, size and modification time of the database file and of its write-ahead log.
    using DatabaseStamp = std::array<std::array<std::int64_t, 4>, 2>;

    AppleNotesSync(std::string mirror, std::string container, ReportCallback onReport);
    AppleNotesSync(std::string mirror, std::string container, ReportCallback onReport, Options options);
    // Shuts down (the mirror stays) and joins the sync's threads.
    ~AppleNotesSync();
    AppleNotesSync(const AppleNotesSync&) = delete;
    AppleNotesSync& operator=(const AppleNotesSync&) = delete;

    // Watches the container, then runs a first pass (its report goes to `onReport`).
    void start();
    // The same without waiting: the first pass runs on the sync's thread.
    void startInBackground();
    // Queues one pass without waiting for it; its report goes to `onReport`.
    void requestSync();
    // (Re)creates the watch; when it cannot start, nothing watches and nothing is reported.
    void startWatching();
    // One pass now; `onReport` receives the report before it is returned.
    AppleNotesReport syncNow();
    // Ends watching, cancels a pending pass and deletes the mirror folder (failure ignored).
    void stop();
    // Ends watching and cancels a pending pass; the mirror stays.
    void shutdown();

    bool isWatching();
    const std::string& mirror() const { return mirror_; }
    const std::string& container() const { return container_; }

private:
    AppleNotesReport pass();
    void watchAndPass();
    bool isClosed();
    void watch();
    void endWatching();
    void scheduleSync();
    void runTimer();

    std::string mirror_;
    std::string container_;
    ReportCallback onReport_;
    Options options_;
    Logger logger_{"apple-notes"};

    // Owned by the executor's thread.
    std::unique_ptr<FileEventStream> watcher_;
    std::optional<AppleNotesReport::Failure> lastFailure_;
    std::optional<DatabaseStamp> lastStamp_; // the database as the last pass found it

    // The debounce: a deadline the timer thread waits for, then hands a pass to the executor.
    std::mutex timerMutex_;
    std::condition_variable timerWake_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool closed_ = false;   // stop or shutdown: no pass starts any more
    bool quitting_ = false; // the timer thread ends

    SerialExecutor executor_{"apple-notes"};
    std::thread timer_;
};

} // namespace quillet
