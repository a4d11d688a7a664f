// One web clip of a page with many large images, beside curl downloading the same files.
//
//   build/bench/clip_bench [IMAGES] [ROUNDS]
//
// Serves on 127.0.0.1 an article with IMAGES (default 200) distinct PNG images of 1 MiB each,
// which is exactly the clipper's budget of 100 MiB plus the images beyond it (so the budget's
// stop is part of the figure), and clips it ROUNDS times (default 5) in this process: fetch,
// reading, extraction, four image downloads at a time, sniffing, assets and hash. The page is
// reached under a routed host name whose https port refuses at once, as the fetcher benchmark
// does. curl is given the page and the same images the clipper stored, four transfers at a
// time (`--parallel --parallel-max 4`), as the peer of the downloads alone. Medians; the
// clipper's peak resident memory is this process's.
#include "ChildRun.hpp"
#include "DocumentImport/Web/WebClipper.hpp"
#include "LoopbackPort.hpp"

#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <sys/resource.h>
#include <thread>

using namespace quillet;

namespace {

constexpr const char* host = "clip-bench.test";
constexpr std::size_t imageSize = 1024 * 1024;

std::string pageHTML(int images) {
    std::string html =
        "<html><head><meta charset=\"utf-8\"><title>图片很多的一页</title></head><body><article>";
    for (int i = 1; i <= images; ++i)
        html +=
            "<p>第" + std::to_string(i) +
            "段，文章的正文在这里继续写下去，内容不少，句子也长，读起来有逗号，也有句号。<img src=\"/img/" +
            std::to_string(i) + ".png\"></p>";
    return html + "</article></body></html>";
}

class Site {
public:
    explicit Site(int images) : page_(pageHTML(images)), image_(imageSize, '\0') {
        image_.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);
        server_.Get("/page", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(page_, "text/html; charset=utf-8");
        });
        server_.Get(R"(/img/\d+\.png)", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(image_, "image/png");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Site() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    std::string page_;
    std::string image_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    const int images = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const Site site(images);
    WebFetcher::SessionOptions options;
    options.connectTo = {std::string(host) + ":80:127.0.0.1:" + std::to_string(site.port()),
                         std::string(host) + ":443:127.0.0.1:" + std::to_string(bench::closedLoopbackPort())};
    const WebFetcher fetcher(WebFetcher::makeSession(options));
    const Url link = *Url::parse(std::string("http://") + host + "/page");

    std::vector<double> clipSeconds, curlSeconds;
    std::size_t stored = 0, warnings = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto started = std::chrono::steady_clock::now();
        const WebClip clip = WebClipper::clip(link, fetcher, {}, std::chrono::system_clock::now());
        clipSeconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        stored = clip.document.assets.size();
        warnings = clip.document.warnings.size();

        std::vector<std::string> command = {"curl", "-s", "--parallel", "--parallel-max", "4"};
        const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
        for (std::size_t i = 0; i <= stored; ++i) {
            command.push_back(i == 0 ? base + "/page" : base + "/img/" + std::to_string(i) + ".png");
            command.push_back("-o");
            command.push_back("/dev/null");
        }
        if (const std::optional<bench::ChildRun> run = bench::runChild(command))
            curlSeconds.push_back(run->seconds);
    }
    std::printf("clip of a page with %d images of 1 MiB, %d rounds, medians, load %s\n", images, rounds,
                bench::loadAverage().c_str());
    std::printf("images stored: %zu (budget %lld bytes), warnings: %zu\n", stored,
                static_cast<long long>(WebClipper::imageBudget), warnings);
    const double clipMedian = bench::median(clipSeconds);
    std::printf("%-52s %9.1f ms\n", "clipper: whole clip", clipMedian * 1000);
    std::printf("%-52s %9.1f MB\n", "clipper: peak resident memory of this process", peakMegabytes());
    if (curlSeconds.empty()) {
        std::printf("curl did not run\n");
        return 0;
    }
    const double curlMedian = bench::median(curlSeconds);
    std::printf("%-52s %9.1f ms\n", "curl: page and the same images, 4 at a time", curlMedian * 1000);
    std::printf("clipper time / curl time: %.2f\n", clipMedian / curlMedian);
    return 0;
}
