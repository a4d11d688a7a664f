// The web clipper's own HTTP loader over libcurl. One session is shared by every fetch of the
// process: no cookies, no cache, a desktop browser identity, Chinese first, TLS always
// verified, redirects only to http and https (at most 20), at most 4 connections to a host.
// A fetch holds the whole body in memory and never more than the caller's limit: a larger
// announced length is refused before the body is read, and reading stops at the first byte
// past the limit. Every failure is an ImportError with the sentence the user sees.
// Thread-safe: any number of fetches may run at once on one session; a fetch blocks its
// calling thread and stops early (with "已停止") when its stop token is triggered.
#pragma once

#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/Web/FetchedResource.hpp"
#include "DocumentImport/Web/Url.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class WebFetcher {
public:
    struct SessionOptions {
        std::chrono::seconds idleTimeout{20};  // how long a request may wait for more data
        std::chrono::seconds totalTimeout{60}; // the whole download
        // For tests only: requests served locally. Each entry is "HOST:PORT:ADDRESS:PORT" and
        // sends connections for that host and port elsewhere (127.0.0.1); the file holds the
        // certificate authority that signed the local server's certificate. Verification stays
        // on: a local server still needs a certificate for the host name it stands in for.
        std::vector<std::string> connectTo;
        std::string certificateAuthority;
    };
    class Session;

    static constexpr std::int64_t pageLimit = 10'485'760;
    static constexpr std::int64_t imageLimit = 20'971'520;
    static constexpr std::string_view pageAccept = "text/html,application/xhtml+xml,*/*;q=0.8";
    static constexpr std::string_view imageAccept = "image/avif,image/webp,image/png,image/*;q=0.8";
    static constexpr std::string_view userAgent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/18.0 Safari/605.1.15";
    static constexpr std::string_view acceptLanguage = "zh-CN,zh;q=0.9,en;q=0.8";

    static std::shared_ptr<Session> makeSession();
    static std::shared_ptr<Session> makeSession(SessionOptions options);

    explicit WebFetcher(std::shared_ptr<Session> session);

    // Downloads one resource. An http link is tried over https first and, after any failure
    // there, once more as written. Throws ImportError.
    FetchedResource fetch(const Url& url, std::int64_t limit, std::string_view accept,
                          const std::optional<Url>& referer = std::nullopt, std::stop_token stop = {}) const;

    // The ImportError for a libcurl result code.
    static ImportError translate(int curlCode);

    std::shared_ptr<Session> session;

private:
    FetchedResource load(const Url& url, std::int64_t limit, std::string_view accept,
                         const std::optional<Url>& referer, std::stop_token stop) const;
};

} // namespace quillet
