// Each fetch is one blocking libcurl easy transfer on the caller's thread. The session's share
// handle gives all transfers one connection cache, DNS cache and TLS session cache; libcurl has
// no per-host cap across easy handles, so the session's host gate keeps it to 4 transfers per
// host. The checks that must happen before the body (final address, status, announced length)
// run when the header block of the final response ends, so a refused body is never read.
#include "DocumentImport/Web/WebFetcher.hpp"

#include "Platform/Unicode.hpp"

#include <array>
#include <condition_variable>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <map>
#include <mutex>
#include <net/if.h>

namespace quillet {

namespace {

// Counted by host name without the port, over all fetchers that share a session.
constexpr int connectionsPerHost = 4;
// A long because curl_easy_setopt is variadic and reads this option as a long; the 1L and 0L
// literals below have the same reason.
constexpr long maximumRedirects = 20;

// Sessions may be created on several threads, so the once flag makes the global set-up run a
// single time, before the first share handle is made.
void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// True when an interface other than loopback is up with an address: without one, a failed
// name look-up or connection means the machine is offline rather than the site unreachable.
bool networkInterfaceUp() {
    ifaddrs* list = nullptr;
    // When the interfaces cannot be listed the answer is "up", so the failure is reported as
    // unreachable and not as offline.
    if (getifaddrs(&list) != 0) return true;
    bool up = false;
    for (const ifaddrs* entry = list; entry && !up; entry = entry->ifa_next) {
        // An entry may carry no address at all, so the pointer is tested before the family is
        // read.
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP)) continue;
        // Link-level entries are listed too, even for an interface without a network address; just
        // IPv4 and IPv6 count.
        up = entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return up;
}

// Called for a non-zero status outside 200 to 299. For example 429 and 521 give blocked, 410 gives
// notFound, and 500 or an unfollowed 302 gives unreachable.
ImportError statusError(long status) {
    if (status == 401) return ImportError(ImportError::Code::needsLogin);
    if (status == 403 || status == 429 || (status >= 520 && status <= 529))
        return ImportError(ImportError::Code::blocked);
    if (status == 404 || status == 410) return ImportError(ImportError::Code::notFound);
    return ImportError(ImportError::Code::unreachable);
}

ImportError unsupportedAddress() {
    return ImportError::unsupportedLink("这种地址");
}

bool isWebScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

// Owns a libcurl string list. Copying is deleted because two owners would free the same list
// twice. libcurl does not copy a list given as an option, so the owner must outlive the transfer
// that uses it.
struct CurlList {
    curl_slist* list = nullptr;
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    ~CurlList() { curl_slist_free_all(list); }
    // curl_slist_append copies the characters, so a temporary string may be passed.
    void append(const std::string& entry) { list = curl_slist_append(list, entry.c_str()); }
};

} // namespace

// What the transfers of all fetchers holding this session have in common: the share handle, the
// connect-to list and the per-host gate. A transfer borrows the first two as raw pointers, so the
// session must outlive it.
class WebFetcher::Session {
public:
    explicit Session(SessionOptions options) : options(std::move(options)) {
        initializeCurlOnce();
        share_ = curl_share_init();
        // The lock callbacks are set before the kinds of shared data are chosen, and get this
        // object back through the user pointer; that is also why the session can be neither copied
        // nor moved.
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Session::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Session::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        // The parameter of the same name has been moved from by now, so the member must be named
        // through "this".
        for (const std::string& entry : this->options.connectTo)
            connectTo_.append(entry);
    }
    ~Session() { curl_share_cleanup(share_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CURLSH* share() const { return share_; }
    curl_slist* connectTo() const { return connectTo_.list; }

    // Waits for one of the host's connection slots; false when stopped while waiting.
    bool enter(const std::string& host, std::stop_token stop) {
        std::unique_lock guard(gateMutex_);
        // The wait returns the predicate's value, so a stop gives false only while the host is
        // still full; with a free slot the call succeeds and the stop is noticed later by the
        // transfer.
        if (!gateOpened_.wait(guard, stop, [&] { return active_[host] < connectionsPerHost; })) return false;
        ++active_[host];
        return true;
    }
    void leave(const std::string& host) {
        {
            std::lock_guard guard(gateMutex_);
            // Dropping the entry at zero keeps the map down to hosts in use; the next enter()
            // creates it again, starting from 0.
            if (--active_[host] == 0) active_.erase(host);
        }
        // All waiters share one condition variable whatever host they wait for. Waking a single
        // one might pick a waiter for another host and leave the freed slot unused.
        gateOpened_.notify_all();
    }

    // Constant after construction, so transfers on several threads read it without a lock.
    const SessionOptions options;

private:
    // The access mode is ignored: shared and exclusive requests both take the one mutex of that
    // kind of data.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Session*>(self)->locks_[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Session*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
    }

    CURLSH* share_ = nullptr;
    CurlList connectTo_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex gateMutex_;
    // The "any" variant is needed for a wait that a stop token can interrupt.
    std::condition_variable_any gateOpened_;
    // Running transfers per host, guarded by gateMutex_.
    std::map<std::string, int> active_;
};

namespace {

// Holds a host slot for the length of one transfer.
class HostSlot {
public:
    HostSlot(WebFetcher::Session& session, std::string host, std::stop_token stop)
        : session_(session), host_(std::move(host)) {
        // Throwing from the constructor means the destructor does not run, so leave() is never
        // called for a slot that was not taken.
        if (!session_.enter(host_, stop)) throw ImportError(ImportError::Code::cancelled);
    }
    ~HostSlot() { session_.leave(host_); }
    HostSlot(const HostSlot&) = delete;
    HostSlot& operator=(const HostSlot&) = delete;

private:
    WebFetcher::Session& session_;
    std::string host_;
};

// The state of one transfer, filled by libcurl's callbacks.
struct Transfer {
    // Borrowed from load(), which owns the handle; used here to ask for the current address.
    CURL* curl = nullptr;
    std::int64_t limit = 0;
    std::stop_token stop;

    // the response whose headers are arriving
    long status = 0;
    std::optional<std::string> location;
    // -1 means that no usable length was announced.
    std::int64_t announced = -1;
    std::string contentType;

    // Set once a response is judged as final; interim responses and followed redirects leave it
    // false.
    bool headersDone = false;
    // The precise reason for stopping. libcurl itself would report merely that a callback failed.
    std::optional<ImportError> failure;
    std::string body;

    // Every response of a redirect chain passes through here, so the fields are cleared first;
    // otherwise a Location or length from one hop would be applied to the next.
    void startResponse(std::string_view statusLine) {
        status = 0;
        location.reset();
        announced = -1;
        contentType.clear();
        const std::size_t space = statusLine.find(' ');
        if (space == std::string_view::npos) return;
        // "HTTP/1.1 404 Not Found" is read from after the first space as 4, 40, 404 and stops at
        // the next space. A line without digits there leaves 0.
        for (std::size_t i = space + 1; i < statusLine.size() && statusLine[i] >= '0' && statusLine[i] <= '9';
             ++i)
            status = status * 10 + (statusLine[i] - '0');
    }

    void header(std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string name = unicode::asciiLowercased(line.substr(0, colon));
        const std::string value(unicode::trimmed(line.substr(colon + 1)));
        if (name == "location")
            location = value;
        else if (name == "content-type")
            contentType = value;
        else if (name == "content-length") {
            announced = 0;
            for (const char c : value) {
                // The bound is tested before multiplying, so the sum cannot overflow. "1234" grows
                // 1, 12, 123, 1234, while "12a" or a number too large falls back to -1, and the
                // limit is then enforced by append() alone.
                if (c < '0' || c > '9' || announced > (INT64_MAX - 9) / 10) {
                    announced = -1;
                    break;
                }
                announced = announced * 10 + (c - '0');
            }
        }
    }

    // The end of a header block: interim responses and redirects to http or https pass on (a
    // redirect elsewhere is refused here, so libcurl's own refusal is only a safety net); the
    // final response is judged before a byte of its body is taken.
    bool endOfHeaders() {
        if (status >= 100 && status < 200) return true;
        const char* effective = nullptr;
        // During a redirect chain this is the address of the response at hand, which a relative
        // Location is resolved against.
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        const std::optional<Url> address = effective ? Url::parse(effective) : std::nullopt;
        // 304 and a 3xx without a Location lead nowhere, so they fall through and are judged as
        // final responses.
        if (status >= 300 && status < 400 && status != 304 && location) {
            const std::optional<Url> target = Url::parse(*location, address ? &*address : nullptr);
            if (!target || isWebScheme(target->schemeName())) return true;
            failure = unsupportedAddress();
            return false;
        }
        headersDone = true;
        // From here on each false return has set failure; load() relies on that when it
        // dereferences it.
        if (address && !isWebScheme(address->schemeName()))
            failure = unsupportedAddress();
        else if (status != 0 && (status < 200 || status > 299))
            failure = statusError(status);
        else if (announced > limit)
            failure = ImportError(ImportError::Code::tooLarge);
        if (failure) return false;
        // An unknown length of -1 reserves nothing, and the earlier check has already ruled out an
        // announcement above the limit.
        body.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(limit, announced))));
        return true;
    }

    bool append(std::string_view chunk) {
        // Counts the bytes received, which also covers bodies with a missing or wrong length. With
        // a limit of 1000, 900 plus 100 is accepted and one more byte is refused.
        if (static_cast<std::int64_t>(body.size() + chunk.size()) > limit) {
            failure = ImportError(ImportError::Code::tooLarge);
            return false;
        }
        body.append(chunk);
        return true;
    }

    // libcurl delivers one header line per call, not null-terminated. A status line starts a
    // response and an empty line ends its header block. Returning a count other than the one
    // received makes libcurl abort the transfer.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        Transfer& transfer = *static_cast<Transfer*>(self);
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.starts_with("HTTP/"))
            transfer.startResponse(line);
        else if (line.empty())
            return transfer.endOfHeaders() ? size * count : 0;
        else
            transfer.header(line);
        return size * count;
    }
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->append(std::string_view(data, size * count)) ? size * count : 0;
    }
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // A non-zero result aborts with CURLE_ABORTED_BY_CALLBACK, which translate() turns into
        // cancelled.
        return static_cast<Transfer*>(self)->stop.stop_requested() ? 1 : 0;
    }
};

// MIME type without parameters, lower-cased; the charset parameter exactly as sent.
void describe(FetchedResource& resource, std::string_view contentType) {
    const std::size_t semicolon = contentType.find(';');
    const std::string type = unicode::asciiLowercased(unicode::trimmed(contentType.substr(0, semicolon)));
    if (!type.empty()) resource.mimeType = type;
    std::string_view parameters =
        semicolon == std::string_view::npos ? "" : contentType.substr(semicolon + 1);
    while (!parameters.empty()) {
        // Without a further semicolon find() gives npos; the minimum turns that into "the rest",
        // and the next line then empties the view and ends the loop.
        const std::size_t end = std::min(parameters.find(';'), parameters.size());
        const std::string_view parameter = unicode::trimmed(parameters.substr(0, end));
        parameters.remove_prefix(std::min(end + 1, parameters.size()));
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            unicode::asciiLowercased(unicode::trimmed(parameter.substr(0, equals))) != "charset")
            continue;
        std::string_view value = unicode::trimmed(parameter.substr(equals + 1));
        // A quoted value loses its quotes: charset="GBK" is stored as GBK.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (!value.empty()) resource.textEncodingName = std::string(value);
        // The first charset parameter decides, even an empty one, which leaves the encoding unset.
        return;
    }
}

} // namespace

std::shared_ptr<WebFetcher::Session> WebFetcher::makeSession() {
    return makeSession(SessionOptions{});
}

// Fetchers given the same session share its caches and its per-host limit; separate sessions count
// their transfers separately.
std::shared_ptr<WebFetcher::Session> WebFetcher::makeSession(SessionOptions options) {
    return std::make_shared<Session>(std::move(options));
}

WebFetcher::WebFetcher(std::shared_ptr<Session> session) : session(std::move(session)) {}

// An http link is tried over https first. When both attempts fail, the caller sees the error of
// the http one. Each attempt has its own total timeout, so a call may take about twice that long,
// besides any wait for a slot.
FetchedResource WebFetcher::fetch(const Url& url, std::int64_t limit, std::string_view accept,
                                  const std::optional<Url>& referer, std::stop_token stop) const {
    if (url.schemeName() == "http") {
        Url secure = url;
        secure.scheme = "https";
        if (const std::optional<Url> rebuilt = Url::parse(secure.string())) {
            try {
                return load(*rebuilt, limit, accept, referer, stop);
            } catch (const ImportError&) {
                // Whatever went wrong over https, the link as written gets its own try.
            }
        }
    }
    return load(url, limit, accept, referer, stop);
}

// Waits for a host slot, runs one transfer with its redirects, and turns the outcome into a
// resource or an ImportError. The callbacks in Transfer do the judging while curl_easy_perform
// blocks.
FetchedResource WebFetcher::load(const Url& url, std::int64_t limit, std::string_view accept,
                                 const std::optional<Url>& referer, std::stop_token stop) const {
    if (!isWebScheme(url.schemeName())) throw unsupportedAddress();
    if (stop.stop_requested()) throw ImportError(ImportError::Code::cancelled);
    // Lower-cased so that "Example.com" and "example.com" use the same slots. A redirect to
    // another host still counts against the first one.
    const std::string host = url.authority ? unicode::asciiLowercased(url.authority->host) : std::string();
    // Declared before the handle and therefore destroyed after it: the slot is given back once the
    // handle has been cleaned up.
    HostSlot slot(*session, host, stop);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) throw ImportError(ImportError::Code::unreachable);
    CURL* curl = handle.get();
    Transfer transfer;
    transfer.curl = curl;
    transfer.limit = limit;
    transfer.stop = stop;

    // Must stay alive until the transfer ends, since libcurl keeps just the pointer to the list.
    CurlList headers;
    headers.append("User-Agent: " + std::string(userAgent));
    headers.append("Accept-Language: " + std::string(acceptLanguage));
    headers.append("Accept: " + std::string(accept));
    if (referer) headers.append("Referer: " + referer->string());

    const SessionOptions& options = session->options;
    const std::string address = url.string();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_SHARE, session->share());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maximumRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which would not work with transfers on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.idleTimeout.count()));
    // Together with the next option this ends a transfer that stays below one byte per second for
    // the whole idle timeout, while a slow but moving one goes on until the total timeout.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.idleTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options.totalTimeout.count()));
    if (!options.connectTo.empty()) {
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, session->connectTo());
        curl_easy_setopt(curl, CURLOPT_PROXY, ""); // locally served: never through a proxy
    }
    if (!options.certificateAuthority.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.certificateAuthority.c_str());
    // A proxy's own answer to CONNECT is not the site's response.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress reporting is off by default; without this line the stop token would not be looked
    // at during the transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    // Tested before the result code: a refusal by a callback reaches libcurl as a write error,
    // which translate() would flatten to unreachable.
    if (transfer.failure) throw *transfer.failure;
    if (result != CURLE_OK) throw translate(result);
    // If no response was judged as final during the transfer, the last one is judged now, with the
    // body already taken.
    if (!transfer.headersDone && !transfer.endOfHeaders()) throw *transfer.failure;

    FetchedResource resource{url, std::nullopt, std::nullopt, std::move(transfer.body)};
    const char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    // After redirects the resource carries the address that really answered; if that cannot be
    // parsed, the requested one stays.
    if (effective)
        if (std::optional<Url> final = Url::parse(effective)) resource.url = std::move(*final);
    describe(resource, transfer.contentType);
    return resource;
}

// Maps failures for which Transfer recorded no reason. Timeouts, certificate errors and too many
// redirects take the default and become unreachable.
ImportError WebFetcher::translate(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_ABORTED_BY_CALLBACK:
        return ImportError(ImportError::Code::cancelled);
    case CURLE_LOGIN_DENIED:
        return ImportError(ImportError::Code::needsLogin);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        // The interfaces are inspected after the failure, so the answer describes the machine at
        // that moment.
        return ImportError(networkInterfaceUp() ? ImportError::Code::unreachable
                                                : ImportError::Code::offline);
    default:
        return ImportError(ImportError::Code::unreachable);
    }
}

} // namespace quillet
