// Download throughput of the web fetcher beside the curl program on the same address.
//
//   build/bench/fetch_bench [URL] [ROUNDS]
//
// Without a URL the program serves a 10 MiB body itself on 127.0.0.1 (the page limit, so the
// body is exactly as large as a page may be) and fetches that. Rounds alternate between the
// fetcher (in this process, one session for all rounds, as the application keeps it) and
// `curl -s -o /dev/null URL` (a new process each round, so its figure includes starting it);
// the medians of the rounds are printed as MB/s. An http address is fetched as the clipper
// fetches it: https is tried first, so its refusal is part of the fetcher's time.
#include "ChildRun.hpp"
#include "DocumentImport/Web/WebFetcher.hpp"

#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <memory>
#include <thread>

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

double megabytesPerSecond(std::size_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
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
    std::vector<double> ours, peer;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto started = std::chrono::steady_clock::now();
        try {
            bytes = fetcher.fetch(*url, WebFetcher::imageLimit, WebFetcher::pageAccept).data.size();
        } catch (const ImportError& error) {
            std::fprintf(stderr, "the fetch failed: %s\n", error.what());
            return 1;
        }
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (const std::optional<bench::ChildRun> run =
                bench::runChild({"curl", "-s", "-o", "/dev/null", address}))
            peer.push_back(run->seconds);
    }
    const double oursSeconds = bench::median(ours);
    std::printf("body %zu bytes, %d rounds, medians\n", bytes, rounds);
    std::printf("fetcher  %8.2f ms  %8.1f MB/s\n", oursSeconds * 1000,
                megabytesPerSecond(bytes, oursSeconds));
    if (!peer.empty()) {
        const double peerSeconds = bench::median(peer);
        std::printf("curl     %8.2f ms  %8.1f MB/s\n", peerSeconds * 1000,
                    megabytesPerSecond(bytes, peerSeconds));
        std::printf("fetcher / curl throughput: %.2f\n", peerSeconds / oursSeconds);
    } else {
        std::printf("curl did not run\n");
    }
    return 0;
}
