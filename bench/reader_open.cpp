// Opening a document in the reader beside Debian's chromium loading the same document.
//
//   xvfb-run -a build/bench/reader_open [ROUNDS]
//
// Three Markdown documents (100 KB, 2 MB and exactly 16 MiB; headings, Chinese and English
// paragraphs, lists, tables and code) are written to a temporary folder. Each round shows each
// one in the application's reader (one reader for the whole run, its shell page loaded once, as
// in the application) and takes the time from the request to the loaded page as the reader logs
// it ("打开文档耗时"): reading, decoding, the block-wise render, the live document and the page
// load. Beside it, `chromium --headless --dump-dom` loads the same document rendered to a
// standalone HTML file beforehand (a new browser process per load, so its time includes the
// browser's start). Medians over the rounds; the machine's load is printed beside them.
// chromium comes with scripts/setup.sh.
#include "ChildRun.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/ReaderAssets.hpp"
#include "Platform/Log.hpp"
#include "QuilletApp/QuilletApp.hpp"
#include "Reader/ReaderController.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace quillet;

namespace {

// About `size` bytes of varied Markdown, cut at a line end and padded to exactly `size`.
std::string document(std::size_t size) {
    std::string text;
    text.reserve(size + 4096);
    int section = 0;
    while (text.size() < size) {
        ++section;
        text += "## 第 " + std::to_string(section) + " 节：登录方案与 session handling\n\n";
        text += "这一节说明客户端如何保存令牌，以及刷新失败时的处理。The client keeps the token in memory "
                "and refreshes it **before** it expires; see `refresh()` and [[设计笔记]].\n\n";
        text += "- 第一步：读取配置\n- 第二步：建立连接\n  - 超时 30 秒\n- 第三步：校验 #登录\n\n";
        text += "| 字段 | 含义 |\n|---|---|\n| token | 访问令牌 |\n| expires | 过期时间 |\n\n";
        text += "```cpp\nauto token = session.refresh(std::chrono::seconds(30));\nif (!token) return "
                "retry();\n```\n\n";
        text += "> 注意：离线时不要清除缓存。\n\n";
    }
    text.resize(size);
    text.back() = '\n';
    return text;
}

class Timings {
public:
    Timings() {
        Logger::setSink([this](LogLevel, std::string_view, std::string_view message) {
            const std::string_view prefix = "打开文档耗时 ";
            if (message.substr(0, prefix.size()) != prefix) return;
            std::lock_guard lock(mutex_);
            last_ = std::strtod(std::string(message.substr(prefix.size())).c_str(), nullptr);
        });
    }
    ~Timings() { Logger::setSink({}); }
    std::optional<double> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(last_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<double> last_;
};

bool waitFor(ReaderController& reader, const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    (void)reader;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QuilletApp::registerSchemes();
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    auto folder = std::filesystem::temp_directory_path() / ("reader-open-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        std::size_t size;
        DocumentRecord record;
        std::string html;
    };
    std::vector<Case> cases{
        {"100 KB", 100'000, {}, {}}, {"2 MB", 2'000'000, {}, {}}, {"16 MiB", 16'777'216, {}, {}}};
    for (std::size_t index = 0; index < cases.size(); ++index) {
        auto& item = cases[index];
        auto path = folder / ("doc-" + std::to_string(index) + ".md");
        auto text = document(item.size);
        std::ofstream(path, std::ios::binary) << text;
        item.record.id = static_cast<std::int64_t>(index + 1);
        item.record.path = path.string();
        item.record.title = item.name;
        // The browser's copy: the whole document rendered beforehand, highlighted as the reader
        // would highlight it.
        RenderOptions options(item.record.url(), item.size <= ReaderController::maximumHighlightedBytes);
        auto rendered = MarkdownRenderer::render(text, options);
        item.html = (folder / ("doc-" + std::to_string(index) + ".html")).string();
        std::ofstream(item.html, std::ios::binary)
            << ReaderAssets::standaloneHTML(rendered.html, item.name, false);
    }

    ReaderController reader;
    reader.webView()->resize(1000, 800);
    reader.webView()->show();
    Timings timings;
    // The shell page is loaded once, before the first request, as at the application's start.
    if (!waitFor(
            reader, [&] { return reader.isShellReady(); }, 60000)) {
        std::fprintf(stderr, "阅读器页面没有加载\n");
        return 1;
    }

    std::printf("reader_open: %d rounds, load %s\n", rounds, bench::loadAverage().c_str());
    std::printf("%-8s %14s %14s %18s %8s\n", "document", "reader (ms)", "wall (ms)", "chromium (ms)",
                "ratio");
    for (auto& item : cases) {
        std::vector<double> logged, wall, peer;
        for (int round = 0; round < rounds; ++round) {
            // Another document in between, so every round opens the document afresh.
            reader.clear();
            QElapsedTimer clock;
            clock.start();
            reader.show(item.record, LinkTargetIndex{}, std::nullopt, std::nullopt, std::nullopt);
            if (!waitFor(
                    reader, [&] { return reader.state() != ReaderControlling::State::loading; }, 600000) ||
                reader.state() != ReaderControlling::State::ready) {
                std::fprintf(stderr, "%s: %s\n", item.name, reader.failureMessage().c_str());
                return 1;
            }
            wall.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            if (auto figure = timings.take()) logged.push_back(*figure);

            auto output = (folder / "dump.html").string();
            bench::ChildOptions options;
            options.output = output;
            auto run =
                bench::runChild({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                                 "--no-first-run", "--incognito", "--window-size=1000,800",
                                 "--user-data-dir=" + (folder / "profile").string(), "file://" + item.html},
                                options);
            std::filesystem::remove_all(folder / "profile");
            if (run && std::filesystem::file_size(output) > item.size / 2)
                peer.push_back(run->seconds * 1000);
        }
        double ours = bench::median(logged);
        double theirs = peer.empty() ? 0 : bench::median(peer);
        std::printf("%-8s %14.1f %14.1f %18.1f %8.2f\n", item.name, ours, bench::median(wall), theirs,
                    theirs > 0 ? ours / theirs : 0.0);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
