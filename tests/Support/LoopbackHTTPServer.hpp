// A tiny HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients: it listens on a free port,
// answers every request with the canned reply the test set (or what the test's responder
// makes of the request), closes the connection, and keeps what it received. One connection at a time on a
// thread of its own; stops with the object.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillet::testing {

// The constructor binds and listens before it starts the thread, so a client can connect as soon
// as the object exists. On that thread, serve accepts a connection and handle reads one request,
// records it, picks the answer and sends it. The test's calls and the server's thread share the
// reply, the responder and the recorded requests under mutex_.
class LoopbackHTTPServer {
public:
    struct Request {
        std::string method;
        std::string target;                         // path and query as sent
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };
    struct Reply {
        int status = 200;
        std::string reason = "OK";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };

    LoopbackHTTPServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname then reads back which one it was.
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0)
            throw std::runtime_error("bind failed");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because serve reads listener_ without a lock.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHTTPServer() {
        // An idle serve sees the flag within about 50 ms; one busy with a connection finishes it
        // first. The listener is closed after the join, so the thread never polls a closed
        // descriptor.
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Holds for later requests until replaced. A responder that is set still decides the answer,
    // since this does not clear it.
    void reply(Reply reply) {
        std::lock_guard<std::mutex> guard(mutex_);
        reply_ = std::move(reply);
    }
    void reply(int status, std::string body, std::string reason = "Status") {
        reply(Reply{status, std::move(reason), {{"Content-Type", "application/json"}}, std::move(body)});
    }
    // Replaces the canned reply: every request is answered with what `responder` returns. It
    // runs on the server's thread.
    void respond(std::function<Reply(const Request&)> responder) {
        std::lock_guard<std::mutex> guard(mutex_);
        responder_ = std::move(responder);
    }
    // A copy, so the test can read it while the server's thread appends. A request is recorded
    // before its answer is sent, so a client that has its answer finds its request here.
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd entry{listener_, POLLIN, 0};
            // The timeout brings the loop back to stopping_; a blocking accept would hold up the
            // destructor until a client came.
            if (::poll(&entry, 1, 50) <= 0) continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            handle(connection);
            ::close(connection);
        }
    }

    void handle(int connection) {
        std::string received;
        std::size_t headerEnd = std::string::npos;
        std::size_t wanted = 0;
        char buffer[4096];
        for (;;) {
            pollfd entry{connection, POLLIN, 0};
            // A client that stays silent for two seconds, or closes before its request is whole,
            // gets no answer and is not recorded.
            if (::poll(&entry, 1, 2000) <= 0) return;
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) return;
            received.append(buffer, static_cast<std::size_t>(count));
            if (headerEnd == std::string::npos) {
                // Searches all that was received, as the blank line may be split between two
                // reads.
                headerEnd = received.find("\r\n\r\n");
                if (headerEnd == std::string::npos) continue;
                // The 4 counts the blank line's "\r\n\r\n": 60 bytes of head with "Content-Length:
                // 10" make 74 bytes wanted, or 64 without that header.
                wanted = headerEnd + 4 + contentLength(received.substr(0, headerEnd));
            }
            if (received.size() >= wanted) break;
        }
        Request request = parsed(received.substr(0, headerEnd));
        request.body = received.substr(headerEnd + 4);
        Reply reply;
        std::function<Reply(const Request&)> responder;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            requests_.push_back(request);
            reply = reply_;
            responder = responder_;
        }
        // Called on copies after the lock is released, so a responder may itself call requests()
        // or reply() without a deadlock.
        if (responder) reply = responder(request);
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto& [name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        std::size_t sent = 0;
        while (sent < out.size()) {
            // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that hung up into an error here instead of a SIGPIPE that would end the test
            // process.
            const ssize_t count = ::send(connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) return;
            sent += static_cast<std::size_t>(count);
        }
    }

    static std::string lowercased(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    static Request parsed(const std::string& head) {
        Request request;
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const std::size_t space = first.find(' ');
        request.method = first.substr(0, space);
        // The target lies between the first and last space: in "GET /a?b=1 HTTP/1.1" these are at
        // 3 and 10, which leaves 6 characters from position 4.
        request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ')
                ++value;
            // When a header name is repeated, in whatever case, the last value stays.
            request.headers[lowercased(line.substr(0, colon))] = line.substr(value);
        }
        return request;
    }
    // Without the header the body counts as empty, and the request is complete at the blank line.
    static std::size_t contentLength(const std::string& head) {
        const auto headers = parsed(head).headers;
        const auto found = headers.find("content-length");
        return found == headers.end() ? 0 : std::stoul(found->second);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    Reply reply_{200, "OK", {{"Content-Type", "application/json"}}, "{\"data\":[]}"};
    std::function<Reply(const Request&)> responder_;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace quillet::testing
