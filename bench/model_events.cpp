// model_events: how the application model copes with a stream of library events, headless.
//
// Builds a generated library (20,000 documents by default) in a temporary home, launches the
// real model on it and sends `documentsChanged` from another thread at a steady rate: first
// with no scan running, then while a scan reports progress. Prints the reloads that ran, the
// shortest gap between two reloads, and the longest main-thread stall seen by a 1 ms timer,
// next to what the same timer sees over the same time with no events (the machine's floor).
// Then times list reloads of 300 and 5,000 rows through the model next to the same statements
// run by the sqlite3 command-line tool, interleaved, and prints medians and ratios.
//
//   model_events [--documents N] [--seconds S] [--rate PER_SECOND] [--runs K]
#include "ChildRun.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Model/AppModel.hpp"
#include "ModelLibrary.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LibraryHub.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPromise>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <qcoro/qcorofuture.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillet;

namespace {

struct Options {
    std::size_t documents = 20000;
    int seconds = 10;
    int rate = 1000;
    int runs = 7;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        long value = std::strtol(argv[i + 1], nullptr, 10);
        if (flag == "--documents") options.documents = static_cast<std::size_t>(value);
        if (flag == "--seconds") options.seconds = static_cast<int>(value);
        if (flag == "--rate") options.rate = static_cast<int>(value);
        if (flag == "--runs") options.runs = static_cast<int>(value);
    }
    return options;
}

// The longest gap between ticks of a 1 ms timer on the main thread.
class StallProbe {
public:
    StallProbe() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return static_cast<double>(longest_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// The system's timers, noting when each reload delay ran out: that is when a reload starts.
class RecordingTimerSource final : public TimerSource {
public:
    QFuture<void> sleep(std::chrono::milliseconds delay, const TaskCancellation& cancellation) override {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        bool isReloadDelay = delay == AppModel::reloadDelay || delay == AppModel::scanReloadDelay;
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(),
                           [this, promise, isReloadDelay] {
                               if (promise->future().isFinished()) return;
                               if (isReloadDelay)
                                   reloadStarts.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
                               promise->finish();
                           });
        cancellation.onCancel([promise] {
            if (!promise->future().isFinished()) promise->finish();
        });
        return promise->future();
    }

    QElapsedTimer clock;
    std::vector<double> reloadStarts; // seconds on `clock`
};

struct StreamResult {
    std::int64_t events = 0;
    std::int64_t reloads = 0;
    double shortestGap = 0;  // seconds between the starts of two reloads
    double longestStall = 0; // milliseconds
    double seconds = 0;      // from the first event to the last reload it caused
};

StreamResult stream(AppModel& model, RecordingTimerSource& timers, const Options& options,
                    const std::vector<std::int64_t>& ids, bool duringScan) {
    auto service = model.service();
    if (duringScan) service->events().yield(LibraryEvent::scanProgress(ScanProgress()));
    timers.reloadStarts.clear();
    StallProbe probe;
    probe.start();
    QElapsedTimer wall;
    wall.start();
    std::atomic<bool> finished{false};
    std::int64_t sent = 0;
    std::thread producer([&] {
        std::mt19937 random(1);
        std::uniform_int_distribution<std::size_t> pick(0, ids.size() - 1);
        auto interval = std::chrono::nanoseconds(1'000'000'000 / options.rate);
        auto next = std::chrono::steady_clock::now();
        auto end = next + std::chrono::seconds(options.seconds);
        while (next < end) {
            // Straight into the event stream, as the service's writes announce them; going through
            // the service's executor would let a busy executor slow the generator down.
            service->events().yield(LibraryEvent::documentsChanged({ids[pick(random)]}, {}));
            ++sent;
            next += interval;
            std::this_thread::sleep_until(next);
        }
        finished = true;
    });
    bench::runUntil([&] { return finished.load(); });
    producer.join();
    if (duringScan) {
        ScanReport report;
        service->events().yield(LibraryEvent::scanFinished(report));
    }
    // Let the last pending reload run.
    QElapsedTimer tail;
    tail.start();
    bench::runUntil([&] { return tail.elapsed() > (duringScan ? 2500 : 600); });
    StreamResult result;
    result.longestStall = probe.stop();
    const auto& reloadTimes = timers.reloadStarts;
    result.events = sent;
    result.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    result.reloads = static_cast<std::int64_t>(reloadTimes.size());
    result.shortestGap = 1e9;
    for (std::size_t i = 1; i < reloadTimes.size(); ++i)
        result.shortestGap = std::min(result.shortestGap, reloadTimes[i] - reloadTimes[i - 1]);
    if (reloadTimes.size() < 2) result.shortestGap = 0;
    return result;
}

// One list load through the model, from the request to the applied rows, in milliseconds.
double modelListLoad(AppModel& model, int limit) {
    model.setDocuments({});
    model.setLoadedLimit(limit);
    bool applied = false;
    auto connection = QObject::connect(&model, &AppModel::documentsChanged, [&] { applied = true; });
    QElapsedTimer clock;
    clock.start();
    model.reloadList();
    bench::runUntil([&] { return applied; });
    double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return elapsed;
}

// The same two reads through the library's own queries, on the service's executor.
double queriesListLoad(LibraryService& service, int limit) {
    QElapsedTimer clock;
    clock.start();
    service.queries([&](LibraryQueries& queries) {
        auto rows = queries.documents(DocumentFilter::all(), DocumentSort::modified, limit + 1);
        return rows.size() + static_cast<std::size_t>(queries.count(DocumentFilter::all()));
    });
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    auto base =
        std::filesystem::temp_directory_path() / ("quillet-model-events-" + std::to_string(::getpid()));
    std::string home = base.string();
    bench::useHome(home);
    QCoreApplication application(argc, argv);
    bench::useSettings(home);

    QElapsedTimer setup;
    setup.start();
    auto ids = bench::buildLibrary(home, options.documents);
    std::printf("library: %zu documents written and indexed in %.1f s\n", ids.size(),
                setup.elapsed() / 1000.0);

    LibraryServiceOptions serviceOptions;
    serviceOptions.embedding = BackgroundEmbedding::off;
    LibraryHub::setOptions(serviceOptions);
    int reloadsBeforeStream = 0;
    {
        auto timers = std::make_shared<RecordingTimerSource>();
        timers->clock.start();
        AppModel model(AppModel::Environment{nullptr, timers});
        bench::launch(model);
        QElapsedTimer calm;
        calm.start();
        bench::runUntil([&] { return calm.elapsed() > 1000; });
        reloadsBeforeStream = static_cast<int>(model.reloadCount());
        std::printf("launch: phase %s, %zu rows listed, %d reloads during start-up\n",
                    model.phase() == AppModel::Phase::library() ? "library" : "other",
                    model.documents().size(), reloadsBeforeStream);

        {
            // The same probe over the same time with no events: what the machine's scheduling
            // alone costs the main thread, the floor the stalls below are read against.
            StallProbe probe;
            probe.start();
            QElapsedTimer idle;
            idle.start();
            bench::runUntil([&] { return idle.elapsed() > options.seconds * 1000; });
            std::printf("idle, no events, %d s: longest main-thread stall %.1f ms\n", options.seconds,
                        probe.stop());
        }

        for (bool duringScan : {false, true}) {
            auto result = stream(model, *timers, options, ids, duringScan);
            double window = duringScan ? 2.0 : 0.25;
            std::printf("%s: %lld events in %d s → %lld reloads (at most %.0f allowed), shortest gap %.3f s "
                        "(goal ≥ %.2f s), longest main-thread stall %.1f ms (goal < 16 ms)\n",
                        duringScan ? "stream during a scan" : "stream", static_cast<long long>(result.events),
                        options.seconds, static_cast<long long>(result.reloads), options.seconds / window + 1,
                        result.shortestGap, window, result.longestStall);
        }

        {
            // What waiting costs by itself: an empty call to the pool and back to the main thread.
            std::vector<double> trips;
            for (int run = 0; run < options.runs; ++run) {
                QElapsedTimer clock;
                clock.start();
                bool back = false;
                [](bool& flag) -> QCoro::Task<> {
                    auto call = BackgroundCall::run([] { return 0; });
                    co_await call;
                    flag = true;
                }(back);
                bench::runUntil([&] { return back; });
                trips.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            }
            std::printf("an empty background call and back: %.2f ms (median of %d)\n", bench::median(trips),
                        options.runs);
        }
        auto reloadsBeforeLists = model.reloadCount();
        for (int limit : {300, 5000}) {
            std::vector<double> ours, direct, peer;
            for (int run = 0; run < options.runs; ++run) {
                ours.push_back(modelListLoad(model, limit));
                direct.push_back(queriesListLoad(*model.service(), limit));
                peer.push_back(bench::sqliteListLoad(LibraryLocation::defaultDatabasePath(), limit));
            }
            double a = bench::median(ours), d = bench::median(direct), b = bench::median(peer);
            std::printf(
                "list of %d rows: model %.2f ms (request to applied rows), the queries alone %.2f ms, "
                "sqlite3 tool %.2f ms (its own timer, rows printed); model/tool %.2f; medians of %d "
                "interleaved runs\n",
                limit, a, d, b, b > 0 ? a / b : 0.0, options.runs);
        }
        std::printf("reloads while the lists were timed: %lld\n",
                    static_cast<long long>(model.reloadCount() - reloadsBeforeLists));
        if (auto service = LibraryHub::reset()) service->shutdown();
    }
    std::filesystem::remove_all(base);
    return 0;
}
