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
#pragma once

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

    ChatClient(std::string baseURL, std::string apiKey, std::string model,
               std::shared_ptr<const Session> session);

    const std::string& baseURL() const { return baseURL_; }
    const std::string& apiKey() const { return apiKey_; }
    const std::string& model() const { return model_; }

    // The service's model ids in ascending order (duplicates kept); elements without a string
    // "id" are skipped.
    std::vector<std::string> listModels() const;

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

    // Sends the request and maps every status but success to its error.
    Response perform(const Request& request) const;

    std::string baseURL_;
    std::string apiKey_;
    std::string model_;
    std::shared_ptr<const Session> session_;
};

} // namespace quillet
