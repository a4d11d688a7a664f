// Requests go through libcurl, one easy handle per request. The address that was checked is
// the address that is used: the parsed URL handle itself is handed to the transfer.
#include "LibraryCore/AI/ChatClient.hpp"

#include "LibraryCore/Models/JSONCoding.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <curl/curl.h>
#include <mutex>

namespace quillet {
namespace {

struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using URLHandle = std::unique_ptr<CURLU, URLDeleter>;

// call_once makes concurrent first requests wait until the setup is done. checkedAddress calls
// this before it touches libcurl, and perform checks the address before it creates its easy
// handle, so that handle also comes after the setup.
void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl allocates the returned string, so it is copied and then released with curl_free. A part
// that is absent and a failed call both give an empty string; checkedAddress refuses an empty
// host, and joinedPath reads an empty path as "/".
std::string urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
    std::string text(value);
    curl_free(value);
    return text;
}

// Loopback addresses and the name "localhost": a plain-http request to them never leaves the machine.
bool isLoopback(std::string host) {
    if (unicode::asciiLowercased(host) == "localhost") return true;
    // libcurl returns an IPv6 host with its brackets, which inet_pton does not accept: "[::1]" has
    // to become "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // Names are not resolved: a host that is neither "localhost" nor a literal address ends here
    // as not loopback, even if it would resolve to this machine.
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// Keeps the parsed URL together with the scheme decision, because perform turns the proxy off for
// plain http.
struct CheckedAddress {
    URLHandle url;
    bool plainHTTP = false;
};

// The base address parsed, with its scheme exactly "https", or exactly "http" towards this machine.
CheckedAddress checkedAddress(std::string_view text) {
    const auto refuse = [] { return ChatClient::ChatError::badRequest(ChatClient::badAddressMessage); };
    if (text.empty()) throw refuse();
    // Blanks and control characters are refused anywhere in the text, at its ends too. Reading
    // each byte as unsigned char matters: where char is signed, the bytes of non-ASCII text would
    // be negative and count as control characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) throw refuse();
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) throw refuse();
    const std::string_view scheme = text.substr(0, colon);
    if (scheme != "https" && scheme != "http") throw refuse();

    initializeCurlOnce();
    URLHandle url(curl_url());
    if (!url) throw std::bad_alloc();
    // libcurl copies the text into the handle, so the temporary string may end with this call.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) throw refuse();
    const std::string host = urlPart(url.get(), CURLUPART_HOST);
    if (host.empty()) throw refuse();
    const bool plain = scheme == "http";
    if (plain && !isLoopback(host)) throw refuse();
    return {std::move(url), plain};
}

// The base path and the relative path joined by exactly one "/".
std::string joinedPath(std::string base, std::string_view relative) {
    // With "chat/completions", the base paths "/v1" and "/v1/" both give "/v1/chat/completions",
    // and an empty one gives "/chat/completions".
    if (base.empty()) base = "/";
    if (base.back() != '/') base += '/';
    while (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    return base + std::string(relative);
}

// Invalid sequences become U+FFFD.
std::string repairedUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t index = 0;
    // The loop has no step of its own: nextCodePoint has to move index forward, past invalid bytes
    // as well.
    while (index < bytes.size())
        unicode::appendCodePoint(out, unicode::nextCodePoint(bytes, index));
    return out;
}

// A decimal number covering the whole value (no blanks, no HTTP date), kept only when finite
// and then held to 0…300 s: a service must not be able to stall its caller for years.
std::optional<double> parsedRetryAfter(const std::string& value) {
    if (value.empty()) return std::nullopt;
    double seconds = 0;
    const char* end = value.data() + value.size();
    // from_chars ignores the locale and takes no leading blank or plus sign. It stops at the first
    // character that does not fit, so "12s" fails the end test, and it accepts "inf" and "nan",
    // which is why the finite test follows. "900" becomes 300 and "-5" becomes 0.
    const auto [stop, error] = std::from_chars(value.data(), end, seconds);
    if (error != std::errc() || stop != end || !std::isfinite(seconds)) return std::nullopt;
    return std::clamp(seconds, 0.0, ChatClient::longestRetryAfter);
}

// What the user reads after "网络错误：".
std::string transportMessage(CURLcode code, const char* detail) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "找不到服务器";
    case CURLE_COULDNT_CONNECT:
        return "无法连接到服务器";
    case CURLE_OPERATION_TIMEDOUT:
        return "请求超时";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return "无法建立安全连接";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return "网络连接已中断";
    default:
        // detail is the buffer given to libcurl as CURLOPT_ERRORBUFFER. It can stay empty after a
        // failure, and then the general text for the code is used.
        return detail && *detail ? detail : curl_easy_strerror(code);
    }
}

// Called for each piece of the body as it arrives. The data is not zero-terminated, so the length
// decides; returning any other number than the one received makes libcurl abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Values are kept as sent after the one space that conventionally follows the colon: a value
// with blanks of its own is not the plain number a Retry-After must be.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* target) {
    const std::string_view line(data, size * count);
    auto& headers = *static_cast<std::map<std::string, std::string>*>(target);
    if (line.starts_with("HTTP/")) headers.clear(); // a new response (after 100 Continue)
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.remove_suffix(1);
        // A repeated header keeps its last value. Lower-casing the name lets perform find
        // "retry-after" however the service wrote it.
        headers[unicode::asciiLowercased(line.substr(0, colon))] = std::string(value);
    }
    return size * count;
}

// Asked by the transfer about once a second and whenever data moves; non-zero aborts it.
int cancellationCheck(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const CancellationToken*>(token)->isCancelled() ? 1 : 0;
}

// A whole number the JSON value represents exactly; 0 for anything else.
std::int64_t tokenCount(const JSON& usage, const char* key) {
    const auto found = usage.find(key);
    if (found == usage.end() || !found->is_number()) return 0;
    if (found->is_number_integer()) {
        // is_number_integer is true for unsigned values too, so those are split off first: one
        // above INT64_MAX has to give 0 rather than wrap to a negative count in the signed read.
        if (found->is_number_unsigned())
            return found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
                       ? 0
                       : static_cast<std::int64_t>(found->get<std::uint64_t>());
        return found->get<std::int64_t>();
    }
    const double value = found->get<double>();
    // 120.0 counts as 120, while 12.5 gives 0. The bounds lie just inside the 64-bit range of
    // about ±9.22e18, because converting a double outside it is undefined behaviour.
    if (std::trunc(value) != value || value < -9.2e18 || value > 9.2e18) return 0;
    return static_cast<std::int64_t>(value);
}

} // namespace

// --- errors ------------------------------------------------------------------------------------

ChatClient::ChatError::ChatError(Kind kind, std::optional<double> retryAfter, int status, std::string message)
    : kind_(kind), retryAfter_(retryAfter), status_(status), message_(std::move(message)) {
    // The sentence is built once, so description() and what() can hand out stored text without
    // throwing. It follows from the other fields, which is why operator== can leave it out.
    switch (kind_) {
    case Kind::rateLimited:
        description_ = "请求太频繁，请稍后再试";
        break;
    case Kind::server:
        description_ = "服务暂时不可用（" + std::to_string(status_) + "）";
        break;
    case Kind::badRequest:
        // Only the sentence is shortened; message_ keeps the whole text, which completeJSON
        // searches.
        description_ = "请求被拒绝：" + std::string(unicode::prefixGraphemes(message_, rejectionCharacters));
        break;
    case Kind::network:
        description_ = "网络错误：" + message_;
        break;
    case Kind::invalidKey:
        description_ = "密钥无效或没有权限";
        break;
    case Kind::insufficientBalance:
        description_ = "账户余额不足";
        break;
    case Kind::malformedResponse:
        description_ = "服务返回的内容无法解析";
        break;
    }
}

// Each factory sets just the field its kind uses and leaves the rest at none, 0 or empty, so
// errors of one kind compare equal unless that field differs.
ChatClient::ChatError ChatClient::ChatError::rateLimited(std::optional<double> retryAfter) {
    return ChatError(Kind::rateLimited, retryAfter, 0, {});
}
ChatClient::ChatError ChatClient::ChatError::server(int status) {
    return ChatError(Kind::server, std::nullopt, status, {});
}
ChatClient::ChatError ChatClient::ChatError::badRequest(std::string message) {
    return ChatError(Kind::badRequest, std::nullopt, 0, std::move(message));
}
ChatClient::ChatError ChatClient::ChatError::network(std::string message) {
    return ChatError(Kind::network, std::nullopt, 0, std::move(message));
}
ChatClient::ChatError ChatClient::ChatError::invalidKey() {
    return ChatError(Kind::invalidKey, std::nullopt, 0, {});
}
ChatClient::ChatError ChatClient::ChatError::insufficientBalance() {
    return ChatError(Kind::insufficientBalance, std::nullopt, 0, {});
}
ChatClient::ChatError ChatClient::ChatError::malformedResponse() {
    return ChatError(Kind::malformedResponse, std::nullopt, 0, {});
}

// --- the client -------------------------------------------------------------------------------

ChatClient::ChatClient(std::string baseURL, std::string apiKey, std::string model,
                       std::shared_ptr<const Session> session, std::optional<CancellationToken> cancellation)
    : baseURL_(std::move(baseURL)), apiKey_(std::move(apiKey)), model_(std::move(model)),
      session_(session ? std::move(session) : Session::ephemeral()), cancellation_(std::move(cancellation)) {}

// Defined here because it holds a libcurl handle, and the header does not include libcurl.
struct ChatClient::Target {
    CheckedAddress address;
};

ChatClient::Target ChatClient::target(std::string_view relative) const {
    CheckedAddress checked = checkedAddress(baseURL_);
    if (curl_url_set(checked.url.get(), CURLUPART_PATH,
                     joinedPath(urlPart(checked.url.get(), CURLUPART_PATH), relative).c_str(),
                     0) != CURLUE_OK)
        throw ChatError::badRequest(badAddressMessage);
    return {std::move(checked)};
}

// Reads the URL back from a handle built just as perform builds its own, so the result is the
// address a request would use.
std::string ChatClient::address(std::string_view relative) const {
    return urlPart(target(relative).address.url.get(), CURLUPART_URL);
}

// Runs one blocking transfer: address check, key check, setup, transfer, status mapping. A refusal
// by either check comes before anything is sent. libcurl keeps plain pointers to the URL handle,
// header list, body, header map and error buffer, so these locals must live until the transfer has
// ended.
ChatClient::Response ChatClient::perform(const Request& request) const {
    Target checked = target(request.relativePath);
    // A key with a line break inside would end the header and start another one.
    for (unsigned char c : apiKey_)
        if (c < 0x20 || c == 0x7f) throw ChatError::invalidKey();

    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) throw ChatError::network(curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* curl = handle.get();
    Response response;
    char detail[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    // curl_slist_append returns the head of the list, or null with the old list untouched.
    // Ownership is given up only after success: a failure still frees the old list, and reset
    // without the release would free the very list it is about to hold.
    const auto addHeader = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) throw std::bad_alloc();
        (void)headers.release();
        headers.reset(next);
    };
    addHeader("Authorization: Bearer " + apiKey_);
    if (request.jsonBody) {
        addHeader("Content-Type: application/json");
        // A header name without a value removes the header libcurl would add itself. Without this
        // line a larger body could wait for a "100 Continue" before being sent.
        addHeader("Expect:");
    }

    curl_easy_setopt(curl, CURLOPT_CURLU, checked.address.url.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx answer is therefore final and ends as a server error below; the key is not carried on
    // to a second address.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which would affect the whole process when
    // requests run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(session_->idleTimeout.count()));
    // Together with the next option this forms the idle limit: a transfer slower than 1 byte per
    // second for idleTimeout seconds ends as a timeout. CURLOPT_TIMEOUT caps the whole request,
    // even one that keeps moving.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(session_->idleTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(session_->requestTimeout.count()));
    // Plain http only ever goes to this machine: no proxy in between gets to read the key.
    if (checked.address.plainHTTP) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // This replaces only the method word. It is POSTFIELDS that makes libcurl send a body, so the
    // GET of listModels goes out without one.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.jsonBody) {
        // libcurl does not copy these bytes; they belong to request, which outlives the transfer.
        // The explicit size spares libcurl from looking for a terminating zero.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.jsonBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.jsonBody->size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    if (cancellation_) {
        // libcurl calls the progress function only while NOPROGRESS is off, so without this line a
        // cancellation would go unnoticed.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancellationCheck);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &*cancellation_);
    }

    const CURLcode result = curl_easy_perform(curl);
    // A reply that is not valid HTTP counts as an unreadable answer, not as a network failure, so
    // this test has to precede the general mapping.
    if (result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_UNSUPPORTED_PROTOCOL)
        throw ChatError::malformedResponse();
    // Results from cancellationCheck returning 1. It has its own text because transportMessage
    // would show libcurl's.
    if (result == CURLE_ABORTED_BY_CALLBACK) throw ChatError::network("请求已取消");
    if (result != CURLE_OK) throw ChatError::network(transportMessage(result, detail));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);

    const long status = response.status;
    if (status >= 200 && status <= 299) return response;
    if (status == 401 || status == 403) throw ChatError::invalidKey();
    if (status == 402) throw ChatError::insufficientBalance();
    if (status == 429) {
        const auto header = response.headers.find("retry-after");
        throw ChatError::rateLimited(header == response.headers.end() ? std::nullopt
                                                                      : parsedRetryAfter(header->second));
    }
    // The range also covers 401, 402, 403 and 429, so their tests must stay above it. The cut at
    // 500 bytes can split a character; the repair afterwards turns the broken rest into U+FFFD.
    if (status >= 400 && status <= 499)
        throw ChatError::badRequest(repairedUTF8(std::string_view(response.body).substr(0, rejectionBytes)));
    if (status <= 0) throw ChatError::malformedResponse();
    // What is left here is 1xx, 3xx and everything from 500 up.
    throw ChatError::server(static_cast<int>(status));
}

ChatClient::Completion ChatClient::completeJSON(const std::string& system, const std::string& user,
                                                int maxTokens) const {
    try {
        return send(system, user, maxTokens, Thinking::disabled);
    } catch (const ChatError& error) {
        // The other kinds pass straight through, as does a badRequest for another reason: the
        // address refusal, for example, does not contain "thinking". The search ignores ASCII
        // case.
        if (error.kind() != ChatError::Kind::badRequest ||
            unicode::asciiLowercased(error.message()).find("thinking") == std::string::npos)
            throw;
    }
    // Stands outside the try block, so an error of the second request reaches the caller and
    // cannot start a third.
    return send(system, user, maxTokens, Thinking::serverDefault);
}

ChatClient::Completion ChatClient::send(const std::string& system, const std::string& user, int maxTokens,
                                        Thinking thinking) const {
    JSON body = {
        {"model", model_},
        {"messages",
         JSON::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
        {"response_format", {{"type", "json_object"}}},
        {"max_tokens", maxTokens},
        {"temperature", 0.2},
    };
    // This field is the sole difference between the two requests completeJSON can send.
    if (thinking == Thinking::disabled) body["thinking"] = {{"type", "disabled"}};
    // Text that is no UTF-8 is sent with replacement characters rather than not at all.
    const Response response =
        perform({"POST", "chat/completions", body.dump(-1, ' ', false, JSON::error_handler_t::replace)});

    // Parsing without exceptions turns broken JSON into a discarded value, so callers get a
    // ChatError and not the JSON library's own exception.
    const JSON json = JSON::parse(response.body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw ChatError::malformedResponse();
    const auto choices = json.find("choices");
    // Only the first choice is read, yet one element that is no object rejects the whole answer.
    if (choices == json.end() || !choices->is_array() || choices->empty() ||
        !std::all_of(choices->begin(), choices->end(), [](const JSON& choice) { return choice.is_object(); }))
        throw ChatError::malformedResponse();
    const auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object()) throw ChatError::malformedResponse();
    const auto content = message->find("content");
    // An empty string passes and is left to the caller; a null or missing content does not.
    if (content == message->end() || !content->is_string()) throw ChatError::malformedResponse();

    Completion completion;
    completion.content = content->get<std::string>();
    const auto usage = json.find("usage");
    // Usage is optional: without it the counts stay 0 and the completion still succeeds.
    if (usage != json.end() && usage->is_object()) {
        completion.usage.promptTokens = tokenCount(*usage, "prompt_tokens");
        completion.usage.completionTokens = tokenCount(*usage, "completion_tokens");
        completion.usage.cacheHitTokens = tokenCount(*usage, "prompt_cache_hit_tokens");
    }
    return completion;
}

std::vector<std::string> ChatClient::listModels() const {
    const Response response = perform({"GET", "models", std::nullopt});
    const JSON json = JSON::parse(response.body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw ChatError::malformedResponse();
    const auto data = json.find("data");
    if (data == json.end() || !data->is_array()) throw ChatError::malformedResponse();

    std::vector<std::pair<std::string, std::string>> models; // (normalized, as given)
    for (const JSON& element : *data) {
        // Stricter than the id test below: a non-object makes the whole list unreadable, while an
        // object without a string "id" is merely passed over.
        if (!element.is_object()) throw ChatError::malformedResponse();
        const auto id = element.find("id");
        if (id == element.end() || !id->is_string()) continue;
        std::string text = id->get<std::string>();
        // std::move is just a cast here. text is emptied when the pair is built inside
        // emplace_back, after nfc has read it, so the order of the two arguments does not matter.
        models.emplace_back(unicode::nfc(text), std::move(text));
    }
    // UTF-8 byte order is code-point order.
    std::stable_sort(models.begin(), models.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    // The normalized form served the sorting alone; callers get the ids as the service spelled
    // them. Ids with equal normalized forms stay in the order received, thanks to the stable sort.
    std::vector<std::string> ids;
    ids.reserve(models.size());
    for (auto& model : models)
        ids.push_back(std::move(model.second));
    return ids;
}

// These key names differ from the service's own, such as "prompt_tokens", which send reads.
// Renaming one makes records already stored unreadable, since from_json requires all three.
void to_json(JSON& json, const ChatClient::Usage& usage) {
    json = {{"promptTokens", usage.promptTokens},
            {"completionTokens", usage.completionTokens},
            {"cacheHitTokens", usage.cacheHitTokens}};
}

// The fields are assigned one after another, so when a later key throws, usage already holds the
// new values of the earlier ones.
void from_json(const JSON& json, ChatClient::Usage& usage) {
    usage.promptTokens = decodeRequired<std::int64_t>(json, "promptTokens");
    usage.completionTokens = decodeRequired<std::int64_t>(json, "completionTokens");
    usage.cacheHitTokens = decodeRequired<std::int64_t>(json, "cacheHitTokens");
}

} // namespace quillet
