// The one piece of code that talks to the user's OpenAI-compatible chat service. A client is
// an immutable value (address, key, model, session settings) with no state between calls:
// no cache, no cookies, no retry loop, no logging. Every HTTP status other than success,
// every transport failure and every answer it cannot read becomes one ChatError, whose text
// is the sentence the application shows.
//
// The key travels as a bearer token, so a request leaves only over "https", or over plain
// "http" to this machine itself (loopback addresses and "localhost", where local model
// servers listen); any other address fails before anything is sent. TLS certificates are
// always verified and redirects are never followed.
//
// The only retry is inside `completeJSON`: a service that rejects the field switching the
// model's thinking off gets the same request once more without it. Pacing, back-off, budgets
// and pauses belong to the callers.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"
#include "Platform/CancellationToken.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class ChatClient {
public:
    class ChatError : public std::exception {
    public:
        enum class Kind {
            rateLimited,
            server,
            badRequest,
            network,
            invalidKey,
            insufficientBalance,
            malformedResponse
        };

        static ChatError rateLimited(std::optional<double> retryAfter);
        static ChatError server(int status);
        static ChatError badRequest(std::string message);
        static ChatError network(std::string message);
        static ChatError invalidKey();
        static ChatError insufficientBalance();
        static ChatError malformedResponse();

        Kind kind() const noexcept { return kind_; }
        std::optional<double> retryAfter() const noexcept { return retryAfter_; }
        int status() const noexcept { return status_; }
        const std::string& message() const noexcept { return message_; }
        // The sentence shown to the user.
        const std::string& description() const noexcept { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }
        bool operator==(const ChatError& other) const noexcept {
            return kind_ == other.kind_ && retryAfter_ == other.retryAfter_ && status_ == other.status_ &&
                   message_ == other.message_;
        }

    private:
        ChatError(Kind kind, std::optional<double> retryAfter, int status, std::string message);

        Kind kind_;
        std::optional<double> retryAfter_;
        int status_ = 0;
        std::string message_;
        std::string description_;
    };

    // Tokens of one completion, or summed over a month. The JSON form is the stored monthly
    // usage record: all three keys are required.
    struct Usage {
        std::int64_t promptTokens = 0;
        std::int64_t completionTokens = 0;
        std::int64_t cacheHitTokens = 0;

        Usage& operator+=(const Usage& other) {
            promptTokens += other.promptTokens;
            completionTokens += other.completionTokens;
            cacheHitTokens += other.cacheHitTokens;
            return *this;
        }
        bool operator==(const Usage&) const = default;
    };

    struct Completion {
        std::string content; // the first choice's message exactly as returned
        Usage usage;
    };

    // How requests travel; shared by the clients of one caller. Nothing is cached or stored.
    struct Session {
        // A request in which no byte moves for this long (connecting included) fails.
        std::chrono::seconds idleTimeout{40};
        // The longest a whole request may take.
        std::chrono::seconds requestTimeout{60};

        static std::shared_ptr<const Session> ephemeral() { return std::make_shared<const Session>(); }
    };

    // The text of the address refusal; its description is "请求被拒绝：服务地址不正确".
    static constexpr const char* badAddressMessage = "服务地址不正确";
    // Bodies of rejected requests are kept up to this many bytes.
    static constexpr std::size_t rejectionBytes = 500;
    // The description shows this many characters of a rejection.
    static constexpr std::size_t rejectionCharacters = 160;
    // A Retry-After beyond this is taken as this many seconds.
    static constexpr double longestRetryAfter = 300;

    // A cancelled `cancellation` ends a request in flight, which then fails as `network`.
    ChatClient(std::string baseURL, std::string apiKey, std::string model,
               std::shared_ptr<const Session> session,
               std::optional<CancellationToken> cancellation = std::nullopt);

    const std::string& baseURL() const { return baseURL_; }
    const std::string& apiKey() const { return apiKey_; }
    const std::string& model() const { return model_; }

    // The service's model ids in ascending order (duplicates kept); elements without a string
    // "id" are skipped.
    std::vector<std::string> listModels() const;

    // One JSON-mode completion with a system and a user message, at temperature 0.2. The
    // first request switches thinking off; a 4xx refusal that names "thinking" in its first
    // 500 bytes is answered by one more request without that field, whose outcome is final.
    Completion completeJSON(const std::string& system, const std::string& user, int maxTokens) const;

    // The base address with `relative` appended after exactly one "/". Throws the address
    // refusal when the base is not an address requests may go to.
    std::string address(std::string_view relative) const;

private:
    struct Request {
        std::string method;
        std::string relativePath;
        std::optional<std::string> jsonBody;
    };
    struct Response {
        long status = 0;
        std::string body;
        std::map<std::string, std::string> headers; // names in lower case
    };

    // The checked base address with the relative path appended, ready for a transfer.
    struct Target;
    Target target(std::string_view relative) const;
    // Whether the request asks the model to skip its thinking step (not every server knows it).
    enum class Thinking : bool { serverDefault, disabled };
    Completion send(const std::string& system, const std::string& user, int maxTokens,
                    Thinking thinking) const;
    // Sends the request and maps every status but success to its error.
    Response perform(const Request& request) const;

    std::string baseURL_;
    std::string apiKey_;
    std::string model_;
    std::shared_ptr<const Session> session_;
    std::optional<CancellationToken> cancellation_;
};

void to_json(JSON& json, const ChatClient::Usage& usage);
// All three keys are required; anything else throws DecodingError.
void from_json(const JSON& json, ChatClient::Usage& usage);

} // namespace quillet
