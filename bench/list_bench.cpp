// list_bench: how fast the library window's lists answer, on a real X server (run it under
// xvfb-run). Builds a generated library in a temporary home, shows the library page at the
// window's size and times, in interleaved runs:
//   - a reload of 5,000 rows: from the request to the first paint of the new rows (query, the
//     model's comparison and the list's reset), next to the sqlite3 tool running the statements;
//   - scrolling through the 5,000 rows a page at a time: the time of each frame (scroll and
//     paint), its median and 95th percentile;
//   - rebuilding the sidebar for a summary with 500 projects (and its paint).
// Goals: under 100 ms, 16 ms and 50 ms.
//
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bench/list_bench [--documents N] [--runs K]
//
// With --launch INDEX the program instead starts the application's model and library page on a
// copy of an existing index (one of 50,000 documents, say) and times, in this one process:
//   - launch to rows: from the model's launch (the window already shown) to the first paint of
//     the list's rows, of that the part after the service has started and the window has left
//     its loading page, and whether the list said "这里还没有文档" once shown (goal: 1 s, never);
//   - keystroke to list: for each query (--queries "the,link,笔记"), from typing it into the
//     empty search field to the list repainted with its hits, the search field's pause
//     included (goal: 0.2 s at 50,000 documents), each query --runs times, medians.
// With --second-launch 1 it waits after the first launch until the start-up maintenance an
// older index asks for is over (a sort under new source rules, the test of stored bodies), shuts
// down, and times a second launch on the same copy, the keystrokes after that one; --keep-index
// PATH keeps a copy of that settled index (to time another build's second launch on it).
// --roots DIR makes the copy a library scanned from DIR (the folder its documents are in): the
// folders are watched from the start, and the second start crawls them to catch up.
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bench/list_bench --launch INDEX [--queries Q,Q] [--runs K]
//       [--second-launch 1] [--keep-index PATH] [--roots DIR]
#include "ChildRun.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Model/AppModel.hpp"
#include "Model/Preferences.hpp"
#include "ModelLibrary.hpp"
#include "QuilletApp/QuilletApp.hpp"
#include "Reader/ReaderController.hpp"
#include "Support/LibraryHub.hpp"
#include "Views/DocumentListView/DocumentListModel.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/LibraryView/SidebarView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QMainWindow>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillet;

namespace {

struct Options {
    std::size_t documents = 6000;
    int runs = 9;
    std::string launchIndex;
    std::vector<std::string> queries = {"the", "link", "笔记"};
    bool secondLaunch = false;
    std::string keepIndex;
    std::string roots;
};

std::vector<std::string> commaSeparated(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (flag == "--documents") options.documents = std::size_t(value);
        if (flag == "--runs") options.runs = int(value);
        if (flag == "--launch") options.launchIndex = argv[i + 1];
        if (flag == "--queries") options.queries = commaSeparated(argv[i + 1]);
        if (flag == "--second-launch") options.secondLaunch = value != 0;
        if (flag == "--keep-index") options.keepIndex = argv[i + 1];
        if (flag == "--roots") options.roots = argv[i + 1];
    }
    return options;
}

double milliseconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// From the request to the first paint of 5,000 rows in the other order.
double reload(AppModel& model, LibraryView& page, DocumentSort sort) {
    model.setSort(sort);
    bench::runUntil(
        [&] { return page.list()->rows()->rowCount() > 0 && model.loadedLimit() == AppModel::pageSize; });
    QElapsedTimer clock;
    clock.start();
    const auto before = model.documents();
    model.setLoadedLimit(AppModel::maximumListLimit);
    model.reloadList();
    bench::runUntil([&] { return model.documents().size() >= 5000 && model.documents() != before; });
    bench::runUntil([&] { return page.list()->rows()->rowCount() >= 5000; });
    page.list()->listView()->viewport()->repaint();
    return milliseconds(clock);
}

// Whether the start-up maintenance an older index asks for is over: its documents sorted under
// the current source rules and every stored body tested for secrets.
bool maintenanceDone(const std::string& database) {
    Database db(database, Database::Access::readOnly);
    const auto meta = [&](const char* key) {
        return db.queryOne("SELECT value FROM meta WHERE key = ?", {std::string(key)},
                           [](const Statement::Row& row) { return row.text(0); });
    };
    return meta("classifier.sourceVersion") == LibraryService::sourceRuleVersion &&
           !meta(LibraryIndex::secretFlagsKey);
}

// One start of the application's model and library page on the index in place, the window up
// before the launch as the program shows it; prints launch → rows and returns the window.
struct Launched {
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QMainWindow> window;
    LibraryView* page = nullptr;
};

Launched launchOnce(const char* which) {
    Launched launched;
    AppModel::Environment environment;
    environment.reader = std::make_shared<ReaderController>();
    launched.model = std::make_unique<AppModel>(std::move(environment));
    AppModel& model = *launched.model;
    launched.window = std::make_unique<QMainWindow>();
    launched.window->resize(1320, 820);
    launched.page = new LibraryView(model, launched.window.get());
    LibraryView* page = launched.page;
    launched.window->setCentralWidget(page);
    launched.window->show();
    QCoreApplication::processEvents();

    bool saidEmpty = false;
    const auto placeholderTitle = [&] {
        const auto shown = DocumentListView::emptyState(model);
        return shown ? shown->title : QString();
    };
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    [](AppModel& m, bool& flag) -> QCoro::Task<> {
        co_await m.launch();
        flag = true;
    }(model, done);
    // The window shows its loading page until the service has started; the list from then on.
    double toLibrary = 0;
    bench::runUntil([&] {
        if (model.phase().kind == AppModel::Phase::Kind::loading) return false;
        if (toLibrary == 0) toLibrary = milliseconds(clock);
        saidEmpty = saidEmpty || placeholderTitle() == "这里还没有文档";
        return page->list()->rows()->rowCount() > 0;
    });
    page->list()->listView()->viewport()->repaint();
    const double toRows = milliseconds(clock);
    std::printf(
        "%s launch to rows painted: %.0f ms (goal 1,000 ms), of which %.0f ms from the library page shown; "
        "%lld rows; the empty state %s; load %s\n",
        which, toRows, toRows - toLibrary, static_cast<long long>(page->list()->rows()->rowCount()),
        saidEmpty ? "WAS SHOWN" : "never shown", bench::loadAverage().c_str());
    std::fflush(stdout);
    bench::runUntil([&] { return done; });
    return launched;
}

void keystrokes(const Options& options, AppModel& model, LibraryView& page) {
    for (const std::string& query : options.queries) {
        std::vector<double> times;
        std::size_t hits = 0;
        for (int run = 0; run < options.runs; ++run) {
            model.setSearchText("");
            bench::runUntil([&] { return !model.isSearchPending() && model.searchResults().empty(); });
            QCoreApplication::processEvents();
            QElapsedTimer keystroke;
            keystroke.start();
            model.setSearchText(query);
            bench::runUntil([&] {
                return !model.isSearchPending() && model.isSearching() &&
                       page.list()->rows()->rowCount() == static_cast<int>(model.searchResults().size());
            });
            page.list()->listView()->viewport()->repaint();
            times.push_back(milliseconds(keystroke));
            hits = model.searchResults().size();
        }
        std::printf(
            "keystroke to list repainted, \"%s\": median %.0f ms, max %.0f ms (goal 200 ms, the %lld ms "
            "pause included); %zu hits; %d runs\n",
            query.c_str(), bench::median(times), *std::max_element(times.begin(), times.end()),
            static_cast<long long>(AppModel::keywordSearchDelay.count()), hits, options.runs);
    }
}

// The application's start on a copy of an existing index, then keystrokes into the search
// field; see the header.
void launchOnIndex(const Options& options) {
    const std::string database = LibraryLocation::defaultDatabasePath();
    std::filesystem::create_directories(std::filesystem::path(database).parent_path());
    std::filesystem::copy_file(options.launchIndex, database);
    if (!options.roots.empty()) {
        // A library that was scanned from that folder: watched from the start, and caught up
        // with by a crawl at the second.
        Preferences::setRoots({options.roots});
        Database db(database);
        db.run("INSERT OR REPLACE INTO meta (key, value) VALUES ('scan.scannedRoots', ?)",
               {JSON::array({encodePath(options.roots)}).dump()});
    }
    LibraryServiceOptions serviceOptions;
    serviceOptions.embedding = BackgroundEmbedding::off;
    LibraryHub::setOptions(serviceOptions);

    {
        Launched first = launchOnce("first");
        if (!options.secondLaunch) {
            keystrokes(options, *first.model, *first.page);
            if (auto service = LibraryHub::reset()) service->shutdown();
            return;
        }
        // What the first start left to do in the background is done before the second.
        QElapsedTimer maintenance;
        maintenance.start();
        bench::runUntil([&] { return maintenanceDone(database) || maintenance.elapsed() > 600'000; });
        std::printf("start-up maintenance over %.1f s after the first launch\n",
                    maintenance.elapsed() / 1000.0);
        if (auto service = LibraryHub::reset()) service->shutdown();
    }
    if (!options.keepIndex.empty()) std::filesystem::copy_file(database, options.keepIndex);
    Launched second = launchOnce("second");
    keystrokes(options, *second.model, *second.page);
    if (auto service = LibraryHub::reset()) service->shutdown();
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const auto base =
        std::filesystem::temp_directory_path() / ("quillet-list-bench-" + std::to_string(::getpid()));
    const std::string home = base.string();
    bench::useHome(home);
    // The reader's page runs as it does in the program: its scheme registered before the
    // application exists, and without the sandbox for the superuser.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QuilletApp::registerSchemes();
    QApplication application(argc, argv);
    bench::useSettings(home);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    if (!options.launchIndex.empty()) {
        launchOnIndex(options);
        std::filesystem::remove_all(base);
        return 0;
    }

    QElapsedTimer setup;
    setup.start();
    const auto ids = bench::buildLibrary(home, options.documents, bench::Filing::repositoryNotes);
    std::printf("library: %zu documents written and indexed in %.1f s; load %s\n", ids.size(),
                setup.elapsed() / 1000.0, bench::loadAverage().c_str());

    LibraryServiceOptions serviceOptions;
    serviceOptions.embedding = BackgroundEmbedding::off;
    LibraryHub::setOptions(serviceOptions);
    {
        // The window's detail column is the reader: the page needs one, as the program gives it.
        AppModel::Environment environment;
        environment.reader = std::make_shared<ReaderController>();
        AppModel model(std::move(environment));
        bench::launch(model);
        QMainWindow window;
        window.resize(1320, 820);
        auto* page = new LibraryView(model, &window);
        window.setCentralWidget(page);
        window.show();
        bench::runUntil([&] { return page->list()->rows()->rowCount() > 0; });

        std::vector<double> reloads, peer;
        for (int run = 0; run < options.runs; ++run) {
            reloads.push_back(reload(model, *page, run % 2 ? DocumentSort::modified : DocumentSort::title));
            peer.push_back(
                bench::sqliteListLoad(LibraryLocation::defaultDatabasePath(), AppModel::maximumListLimit));
        }
        const double a = bench::median(reloads), b = bench::median(peer);
        std::printf(
            "reload of 5,000 rows to the first paint: median %.1f ms (goal < 100 ms); the sqlite3 tool "
            "on the list's statements %.1f ms; ratio %.1f; %d interleaved runs\n",
            a, b, b > 0 ? a / b : 0.0, options.runs);

        // Scrolling: one page per frame from the top to the bottom, then back.
        QListView* list = page->list()->listView();
        QScrollBar* bar = list->verticalScrollBar();
        std::vector<double> frames;
        for (int pass = 0; pass < 2; ++pass) {
            bar->setValue(pass == 0 ? bar->minimum() : bar->maximum());
            const int step = std::max(1, bar->pageStep());
            for (int position = bar->minimum(); position <= bar->maximum(); position += step) {
                QElapsedTimer clock;
                clock.start();
                bar->setValue(pass == 0 ? position : bar->maximum() - position + bar->minimum());
                list->viewport()->repaint();
                frames.push_back(milliseconds(clock));
            }
        }
        std::printf("scrolling 5,000 rows: %zu frames, median %.2f ms, p95 %.2f ms (goal < 16 ms)\n",
                    frames.size(), bench::median(frames), percentile(frames, 0.95));

        // The sidebar with 500 projects, alternating two summaries so that each is a change.
        std::vector<double> rebuilds;
        for (int run = 0; run < options.runs; ++run) {
            LibrarySummary summary = model.summary();
            summary.projects.clear();
            for (int p = 0; p < 500; ++p)
                summary.projects.push_back({home + "/project-" + std::to_string(p),
                                            "project-" + std::to_string(p), std::int64_t(p + run)});
            QElapsedTimer clock;
            clock.start();
            model.setSummary(std::move(summary));
            QCoreApplication::processEvents();
            page->sidebar()->repaint();
            rebuilds.push_back(milliseconds(clock));
        }
        std::printf("sidebar with 500 projects: rebuild and paint median %.2f ms (goal < 50 ms), %d runs\n",
                    bench::median(rebuilds), options.runs);
        if (auto service = LibraryHub::reset()) service->shutdown();
    }
    std::filesystem::remove_all(base);
    return 0;
}
