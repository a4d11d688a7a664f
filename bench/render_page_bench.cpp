// The off-screen page renderer beside Debian's chromium dumping the same page's DOM.
//
//   build/bench/render_page_bench [URL] [ROUNDS]
//
// Without a URL (or with an empty one) the program serves on 127.0.0.1 a page whose text a script builds.
// Each round renders the page once with the renderer (a fresh off-the-record profile and web view, as for
// every clip) and once with `chromium --headless --dump-dom URL` (a new browser process).
// Latency is from the request to the HTML in hand; the renderer's includes its fixed 1.5 s
// settle after the load, so it is also quoted without it. Memory is the peak of the resident
// set summed over the process tree (this program or chromium, with every helper process they
// start), sampled every 20 ms. The first page also starts the renderer's engine, so it is quoted
// on its own. Offscreen, without a GPU; as root both engines run without their sandboxes
// (chromium always gets --no-sandbox here).
// chromium comes with scripts/setup.sh, for the reader page script's browser tests.
#include "ChildRun.hpp"
#include "Support/RenderedPageLoader.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <map>
#include <set>
#include <signal.h>
#include <thread>

using namespace quillet;

namespace {

const char* page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>脚本页</title></head><body>"
                   "<div id=app>加载中</div><script>const parts = [];"
                   "for (let i = 0; i < 200; i++) parts.push('<p>第' + i + '段，由脚本写出的正文。</p>');"
                   "document.getElementById('app').innerHTML = parts.join('');</script></body></html>";

// Resident kilobytes of a process, and its parent.
std::optional<std::pair<long, int>> status(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long rss = 0;
    int parent = 0;
    bool any = false;
    for (std::string line; std::getline(file, line);) {
        any = true;
        if (line.starts_with("VmRSS:")) rss = std::atol(line.c_str() + 6);
        if (line.starts_with("PPid:")) parent = std::atoi(line.c_str() + 5);
    }
    if (!any) return std::nullopt;
    return std::pair<long, int>(rss, parent);
}

// The resident megabytes of a process and all its descendants.
double treeMegabytes(int root) {
    std::map<int, std::pair<long, int>> processes;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc))
            if (const int pid = std::atoi(entry->d_name); pid > 0)
                if (const auto found = status(pid)) processes[pid] = *found;
        closedir(proc);
    }
    std::set<int> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, info] : processes)
            if (tree.contains(info.second) && tree.insert(pid).second) grew = true;
    }
    long kilobytes = 0;
    for (const int pid : tree)
        if (const auto found = processes.find(pid); found != processes.end())
            kilobytes += found->second.first;
    return static_cast<double>(kilobytes) / 1024.0;
}

// Samples the tree's memory on a thread of its own until stopped; keeps the peak.
class PeakSampler {
public:
    explicit PeakSampler(int root)
        : root_(root), thread_([this] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), treeMegabytes(root_));
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    double finish() {
        stop_ = true;
        thread_.join();
        return peak_;
    }

private:
    const int root_;
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

struct Figure {
    double seconds = 0;
    double megabytes = 0;
    std::size_t bytes = 0;
};

std::optional<Figure> rendered(RenderedPageLoader& loader, const QUrl& url) {
    PeakSampler sampler(getpid());
    std::optional<QString> html;
    bool answered = false;
    QEventLoop loop;
    const auto started = std::chrono::steady_clock::now();
    loader.html(url, [&](std::optional<QString> answer) {
        html = std::move(answer);
        answered = true;
        loop.quit();
    });
    if (!answered) loop.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double megabytes = sampler.finish();
    if (!html) return std::nullopt;
    return Figure{seconds, megabytes, static_cast<std::size_t>(html->toUtf8().size())};
}

std::optional<Figure> chromium(const std::string& url, const std::string& output) {
    std::vector<std::string> command = {"chromium",
                                        "--headless",
                                        "--no-sandbox",
                                        "--disable-gpu",
                                        "--dump-dom",
                                        "--no-first-run",
                                        "--incognito",
                                        "--window-size=1280,900",
                                        "--user-data-dir=" + output + ".profile",
                                        url};
    // Started here rather than through runChild, so the sampler can watch its process tree.
    std::vector<char*> argv;
    for (std::string& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const auto started = std::chrono::steady_clock::now();
    const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::nullopt;
    PeakSampler sampler(child);
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double megabytes = sampler.finish();
    std::filesystem::remove_all(output + ".profile");
    std::ifstream dumped(output, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<std::size_t>(std::max<std::streamoff>(0, dumped.tellg()));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes == 0) return std::nullopt;
    return Figure{seconds, megabytes, bytes};
}

void report(const char* who, const std::vector<Figure>& figures, double minus = 0) {
    std::vector<double> seconds, megabytes;
    for (const Figure& figure : figures) {
        seconds.push_back(figure.seconds - minus);
        megabytes.push_back(figure.megabytes);
    }
    std::printf("%-46s %9.1f ms  %8.1f MB peak  %7zu bytes of HTML\n", who, bench::median(seconds) * 1000,
                bench::median(megabytes), figures.empty() ? 0 : figures.front().bytes);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html; charset=utf-8");
    });
    std::thread serving;
    std::string address;
    if (argc > 1 && *argv[1]) {
        address = argv[1];
    } else {
        const int port = server.bind_to_any_port("127.0.0.1");
        serving = std::thread([&] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        address = "http://127.0.0.1:" + std::to_string(port) + "/";
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string output =
        (std::filesystem::temp_directory_path() / ("render-page-bench-" + std::to_string(getpid()))).string();

    RenderedPageLoader loader;
    std::vector<Figure> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        if (const auto figure = rendered(loader, QUrl(QString::fromStdString(address))))
            ours.push_back(*figure);
        if (const auto figure = chromium(address, output)) theirs.push_back(*figure);
    }
    std::filesystem::remove(output);
    if (serving.joinable()) {
        server.stop();
        serving.join();
    }
    std::printf("%s: %d rounds, medians, load %s\n", address.c_str(), rounds, bench::loadAverage().c_str());
    if (ours.empty()) {
        std::printf("the renderer gave no page\n");
        return 1;
    }
    std::printf("%-46s %9.1f ms  %8.1f MB peak\n", "renderer, first page (starts the engine)",
                ours.front().seconds * 1000, ours.front().megabytes);
    report("renderer (load, 1.5 s settle, outer HTML)", ours);
    report("renderer without the fixed settle", ours, 1.5);
    if (theirs.empty()) {
        std::printf("chromium did not run (is the chromium package installed?)\n");
        return 0;
    }
    report("chromium --headless --dump-dom", theirs);
    std::vector<double> a, b;
    for (const Figure& figure : ours)
        a.push_back(figure.seconds - 1.5);
    for (const Figure& figure : theirs)
        b.push_back(figure.seconds);
    std::printf("renderer time without settle / chromium time: %.2f\n", bench::median(a) / bench::median(b));
    return 0;
}
