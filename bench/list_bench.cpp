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
#include "ChildRun.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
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
#include <unistd.h>

using namespace quillet;

namespace {

struct Options {
    std::size_t documents = 6000;
    int runs = 9;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (flag == "--documents") options.documents = std::size_t(value);
        if (flag == "--runs") options.runs = int(value);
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
