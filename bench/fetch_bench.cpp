// Download throughput of the web fetcher beside the curl program on the same address.
//
//   build/bench/fetch_bench [URL] [ROUNDS]
//
// Without a URL the program serves a 10 MiB body itself on 127.0.0.1 (the page limit, so the
// body is exactly as large as a page may be) and fetches that. Rounds interleave the fetcher
// (in this process, one session for all rounds, as the application keeps it) and
// `curl -s -o /dev/null URL` (a new process each round). The fetcher is quoted twice for an
// http address: as the clipper fetches it (https tried first; a plain-HTTP server answers the
// TLS greeting slowly) and with its https port refusing at once (the address reached under a
// routed test host name), which is the download itself. curl is quoted by its own transfer
// time (`-w %{time_total}`) and by the wall-clock time of its whole process. Medians, MB/s.
#include "ChildRun.hpp"
#include "DocumentImport/Web/WebFetcher.hpp"
#include "LoopbackPort.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace quillet;

namespace {

// A loopback server answering every GET of /body with the same bytes.
class BodyServer {
public:
    explicit BodyServer(std::size_t size) : body_(size, 'x') {
        server_.Get("/body", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(body_, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BodyServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/body"; }

private:
    std::string body_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

constexpr const char* routedHost = "quillet-bench.test";

// The http address under the routed host name, and the session that reaches it there.
std::optional<std::pair<Url, WebFetcher>> routed(const Url& url) {
    if (url.schemeName() != "http" || !url.authority) return std::nullopt;
    WebFetcher::SessionOptions options;
    options.connectTo = {
        std::string(routedHost) + ":80:" + url.authority->host + ":" + url.authority->port.value_or("80"),
        std::string(routedHost) + ":443:127.0.0.1:" + std::to_string(bench::closedLoopbackPort())};
    Url address = url;
    address.authority = Url::Authority{std::nullopt, routedHost, std::nullopt};
    return std::pair<Url, WebFetcher>(address, WebFetcher(WebFetcher::makeSession(options)));
}

// Seconds of one fetch, or none when it failed.
std::optional<double> timedFetch(const WebFetcher& fetcher, const Url& url, std::size_t& bytes) {
    const auto started = std::chrono::steady_clock::now();
    try {
        bytes = fetcher.fetch(url, WebFetcher::imageLimit, WebFetcher::pageAccept).data.size();
    } catch (const ImportError& error) {
        std::fprintf(stderr, "the fetch of %s failed: %s\n", url.string().c_str(), error.what());
        return std::nullopt;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void report(const char* who, const std::vector<double>& seconds, std::size_t bytes) {
    const double median = bench::median(seconds);
    std::printf("%-44s %8.2f ms  %8.1f MB/s\n", who, median * 1000,
                median > 0 ? static_cast<double>(bytes) / 1e6 / median : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<BodyServer> server;
    std::string address;
    if (argc > 1) {
        address = argv[1];
    } else {
        server = std::make_unique<BodyServer>(static_cast<std::size_t>(WebFetcher::pageLimit));
        address = server->url();
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const std::optional<Url> url = Url::parse(address);
    if (!url) {
        std::fprintf(stderr, "not an address: %s\n", address.c_str());
        return 2;
    }
    const WebFetcher fetcher(WebFetcher::makeSession());
    const std::optional<std::pair<Url, WebFetcher>> direct = routed(*url);
    const std::string timing =
        (std::filesystem::temp_directory_path() / ("fetch-bench-" + std::to_string(getpid()))).string();
    std::vector<double> asClipped, downloadOnly, curlTransfer, curlProcess;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::optional<double> clipped = timedFetch(fetcher, *url, bytes);
        if (!clipped) return 1;
        asClipped.push_back(*clipped);
        if (direct)
            if (const std::optional<double> seconds = timedFetch(direct->second, direct->first, bytes))
                downloadOnly.push_back(*seconds);
        const std::optional<bench::ChildRun> run = bench::runChild(
            {"curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", address}, {.output = timing});
        double transfer = 0;
        if (run && (std::ifstream(timing) >> transfer) && transfer > 0) {
            curlTransfer.push_back(transfer);
            curlProcess.push_back(run->seconds);
        }
    }
    std::filesystem::remove(timing);
    std::printf("%s: body %zu bytes, %d rounds, medians, load %s\n", address.c_str(), bytes, rounds,
                bench::loadAverage().c_str());
    report("fetcher, as the clipper fetches the link", asClipped, bytes);
    if (!downloadOnly.empty()) report("fetcher, https refused at once", downloadOnly, bytes);
    if (curlTransfer.empty()) {
        std::printf("curl did not run\n");
        return 0;
    }
    report("curl, its own transfer time", curlTransfer, bytes);
    report("curl, whole process", curlProcess, bytes);
    const double reference = bench::median(curlTransfer);
    std::printf("curl transfer time / fetcher time: %.2f as clipped", reference / bench::median(asClipped));
    if (!downloadOnly.empty())
        std::printf(", %.2f https refused at once", reference / bench::median(downloadOnly));
    std::printf("\n");
    return 0;
}
