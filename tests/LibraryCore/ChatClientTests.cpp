// The chat client's completions against a real HTTP server on 127.0.0.1: the request it sends,
// the one retry without the thinking switch, how every status and answer maps to its error, the
// usage it reads, cancellation, and a machine without network. No real service is ever called.
#include "../Support/Eventually.hpp"
#include "../Support/LoopbackHTTPServer.hpp"
#include "LibraryCore/AI/ChatClient.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

using Kind = ChatClient::ChatError::Kind;
using Reply = LoopbackHTTPServer::Reply;

Reply json(int status, std::string body) {
    return Reply{status, "Status", {{"Content-Type", "application/json"}}, std::move(body)};
}

// The usage is given as JSON text, so a test can pass a value of the wrong type; an empty string
// leaves the key out altogether.
std::string answer(const std::string& content, const std::string& usage = "") {
    JSON body = {{"id", "x"},
                 {"choices",
                  JSON::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}};
    if (!usage.empty()) body["usage"] = JSON::parse(usage);
    return body.dump();
}

ChatClient client(const LoopbackHTTPServer& server, std::optional<CancellationToken> token = std::nullopt) {
    // The base address ends at /v1 and the client adds the rest of the path. The session is
    // ephemeral, and without a token the request can't be cancelled.
    return ChatClient(server.url("/v1"), "sk-test", "model-x", ChatClient::Session::ephemeral(), token);
}

// Hands back the error for closer checks. A completion that succeeds throws a runtime_error, which
// fails the calling test, and exceptions other than ChatError pass straight through.
ChatClient::ChatError completionError(const ChatClient& chat) {
    try {
        chat.completeJSON("system", "user", 300);
    } catch (const ChatClient::ChatError& error) {
        return error;
    }
    throw std::runtime_error("the completion succeeded");
}

} // namespace

TEST(ChatClient, TheFirstRequestCarriesTheFixedShapeAndTheAnswerComesBackUntrimmed) {
    LoopbackHTTPServer server;
    server.reply(json(
        200,
        answer(
            "  {\"tags\":[\"计划\"]}\n",
            R"({"prompt_tokens":120,"completion_tokens":30,"prompt_cache_hit_tokens":64,"total_tokens":150})")));
    const auto completion = client(server).completeJSON("你是助手。", "请整理：\"引号\"", 300);
    // The blanks and the line break around the answer are kept; whoever uses the content must be
    // ready for them.
    EXPECT_EQ(completion.content, "  {\"tags\":[\"计划\"]}\n");
    // The order is prompt, completion, cache hit. The service's total_tokens has no place in it
    // and is passed over.
    EXPECT_EQ(completion.usage, (ChatClient::Usage{120, 30, 64}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer sk-test");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    const JSON expected = {
        {"model", "model-x"},
        {"messages", JSON::array({{{"role", "system"}, {"content", "你是助手。"}},
                                  {{"role", "user"}, {"content", "请整理：\"引号\""}}})},
        {"response_format", {{"type", "json_object"}}},
        {"max_tokens", 300},
        {"temperature", 0.2},
        {"thinking", {{"type", "disabled"}}},
    };
    // Compared as parsed JSON, so the order of the keys doesn't matter, but one field too many or
    // too few fails.
    EXPECT_EQ(JSON::parse(requests[0].body), expected);
    // JSON escapes line breaks inside strings, so a raw one could only come from indented output.
    EXPECT_EQ(requests[0].body.find('\n'), std::string::npos) << "the body is serialized compactly";
}

TEST(ChatClient, ARefusalNamingThinkingGetsExactlyOneRetryWithoutTheField) {
    const std::string early = R"({"error":{"message":"Unknown parameter: Thinking"}})";
    // The opening text is 21 bytes long, and with 490 more and a blank the word begins after byte
    // 512. A search of the first 500 bytes must miss it.
    const std::string late =
        std::string(R"({"error":{"message":")") + std::string(490, 'x') + " thinking\"}}";
    struct Case {
        const char* name;
        Reply first;
        Reply second;
        std::size_t requests;
        std::optional<Kind> error; // none: the second answer is returned
    };
    // Where no retry is expected the second reply is a good answer. A stray retry would then show
    // up twice over: as a success and as a second request. 400, 404 and 422 count as refusals that
    // may be retried, while 401 does not, even when its text names the field.
    const Case cases[] = {
        {"400 within the first 500 bytes, any case", json(400, early), json(200, answer("{}")), 2,
         std::nullopt},
        {"404 counts as a refusal too", json(404, "thinking is not supported"), json(200, answer("{}")), 2,
         std::nullopt},
        {"mentioned only after byte 500", json(400, late), json(200, answer("{}")), 1, Kind::badRequest},
        {"a 400 about something else", json(400, "max_tokens too large"), json(200, answer("{}")), 1,
         Kind::badRequest},
        {"the second refusal is thrown", json(400, early), json(400, early), 2, Kind::badRequest},
        {"the retry's own failure is final", json(422, early), json(503, ""), 2, Kind::server},
        {"401 is no reason to retry", json(401, early), json(200, answer("{}")), 1, Kind::invalidKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server;
        // Shared with the handler, which keeps its own pointer to it, and atomic because the
        // handler may run on a thread of the server. The first request gets the first reply and
        // every later one the second.
        auto count = std::make_shared<std::atomic<int>>(0);
        server.respond(
            [&, count](const LoopbackHTTPServer::Request&) { return (*count)++ == 0 ? c.first : c.second; });
        if (c.error) {
            EXPECT_EQ(completionError(client(server)).kind(), *c.error);
        } else {
            EXPECT_EQ(client(server).completeJSON("s", "u", 300).content, "{}");
        }
        // The number of requests is what shows whether a retry took place; the result alone can't
        // tell a first refusal from a second.
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_TRUE(JSON::parse(requests[0].body).contains("thinking"));
        if (c.requests == 2) {
            JSON first = JSON::parse(requests[0].body);
            // Taking the field out of the first body must give exactly the second, so the retry
            // changes nothing else.
            first.erase("thinking");
            EXPECT_EQ(JSON::parse(requests[1].body), first) << "the same request without the field";
        }
    }
}

TEST(ChatClient, StatusesMapToTheirErrors) {
    struct Case {
        Reply reply;
        Kind kind;
        std::string description;
    };
    // 401 and 403 share one kind. A status that is neither a success nor a refusal, such as 304,
    // counts as a server failure, and its number appears in the text. The six replies with status
    // 200 fail only when read: no JSON, no choices, null content, or a string, object or array
    // where another shape is needed.
    const Case cases[] = {
        {json(401, "{}"), Kind::invalidKey, "密钥无效或没有权限"},
        {json(403, "{}"), Kind::invalidKey, "密钥无效或没有权限"},
        {json(402, "{}"), Kind::insufficientBalance, "账户余额不足"},
        {json(429, "{}"), Kind::rateLimited, "请求太频繁，请稍后再试"},
        {json(500, "{}"), Kind::server, "服务暂时不可用（500）"},
        {json(502, "{}"), Kind::server, "服务暂时不可用（502）"},
        {json(503, "{}"), Kind::server, "服务暂时不可用（503）"},
        {Reply{304, "Not Modified", {}, ""}, Kind::server, "服务暂时不可用（304）"},
        {json(200, "not json"), Kind::malformedResponse, "服务返回的内容无法解析"},
        {json(200, R"({"choices":[]})"), Kind::malformedResponse, "服务返回的内容无法解析"},
        {json(200, R"({"choices":[{"message":{"content":null}}]})"), Kind::malformedResponse,
         "服务返回的内容无法解析"},
        {json(200, R"({"choices":[{"message":"text"}]})"), Kind::malformedResponse, "服务返回的内容无法解析"},
        {json(200, R"({"choices":{"message":{"content":"{}"}}})"), Kind::malformedResponse,
         "服务返回的内容无法解析"},
        {json(200, R"([{"message":{"content":"{}"}}])"), Kind::malformedResponse, "服务返回的内容无法解析"},
    };
    LoopbackHTTPServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.status);
        SCOPED_TRACE(c.reply.body);
        // One server serves all the cases; each round replaces its reply before a new client asks.
        server.reply(c.reply);
        const auto error = completionError(client(server));
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.description(), c.description);
    }

    // A long refusal keeps its first 500 bytes and shows 160 characters of them.
    std::string body(2000, 'y');
    server.reply(json(400, body));
    const auto refusal = completionError(client(server));
    // Two limits apply one after the other: the message keeps 500 of the 2000 bytes, and the
    // description shows 160 of those.
    EXPECT_EQ(refusal.message(), std::string(500, 'y'));
    EXPECT_EQ(refusal.description(), "请求被拒绝：" + std::string(160, 'y'));
}

TEST(ChatClient, RetryAfterCountsOnlyAsAPlainFiniteNumberHeldToFiveMinutes) {
    struct Case {
        // An absent header and an empty one are separate cases, though both end without a waiting
        // time.
        std::optional<std::string> header;
        std::optional<double> seconds;
    };
    // Numbers outside the range are moved to its nearest end: -5 becomes 0, and both 300.5 and 1e9
    // become 300. Text that is no plain number, a date, inf and nan give no value, which is not
    // the same as a wait of 0.
    const Case cases[] = {
        {"30", 30.0},
        {"1.5", 1.5},
        {"0", 0.0},
        {" 30", std::nullopt}, // a blank of its own before the number
        {"30 ", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"-5", 0.0},
        {"1e9", 300.0},
        {"300.5", 300.0},
    };
    LoopbackHTTPServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.value_or("(no header)"));
        Reply reply = json(429, R"({"error":"slow down"})");
        if (c.header) reply.headers.emplace_back("Retry-After", *c.header);
        server.reply(reply);
        const auto error = completionError(client(server));
        // Stops the test on a wrong kind, since the waiting time would say nothing about any other
        // error.
        ASSERT_EQ(error.kind(), Kind::rateLimited);
        EXPECT_EQ(error.retryAfter(), c.seconds);
    }
}

TEST(ChatClient, UsageIsReadFieldByFieldWithZeroForWhatIsMissingOrNotAWholeNumber) {
    struct Case {
        std::string usage; // empty: no "usage" key
        ChatClient::Usage expected;
    };
    // Each field is judged by itself, so a bad one doesn't cost the others. 10.0 is a whole number
    // and counts as 10, while the text "5" and the fraction 2.5 both become 0. A usage that isn't
    // an object gives three zeros.
    const Case cases[] = {
        {"", {0, 0, 0}},
        {R"({"prompt_tokens":10,"completion_tokens":5})", {10, 5, 0}},
        {R"({"prompt_tokens":10.0,"completion_tokens":"5","prompt_cache_hit_tokens":2.5})", {10, 0, 0}},
        {R"("many")", {0, 0, 0}},
    };
    LoopbackHTTPServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usage);
        server.reply(json(200, answer("{}", c.usage)));
        // Odd usage must not fail the completion: this call would throw if it did.
        EXPECT_EQ(client(server).completeJSON("s", "u", 300).usage, c.expected);
    }
}

TEST(ChatClient, UsageJSONNeedsAllThreeKeys) {
    EXPECT_EQ(
        decodeJSONText<ChatClient::Usage>(R"({"promptTokens":1,"completionTokens":2,"cacheHitTokens":0})"),
        (ChatClient::Usage{1, 2, 0}));
    // Stricter than reading the service's own usage, where a gap becomes 0. Here a missing key or
    // a number given as text makes the whole value unreadable.
    EXPECT_FALSE(decodeJSONText<ChatClient::Usage>(R"({"promptTokens":1,"completionTokens":2})"));
    EXPECT_FALSE(
        decodeJSONText<ChatClient::Usage>(R"({"promptTokens":1,"completionTokens":2,"cacheHitTokens":"0"})"));
    const ChatClient::Usage usage{7, 8, 9};
    EXPECT_EQ(JSON::parse(encodeJSONText(usage)),
              JSON::parse(R"({"promptTokens":7,"completionTokens":8,"cacheHitTokens":9})"));
    EXPECT_EQ(decodeJSONText<ChatClient::Usage>(encodeJSONText(usage)), usage);
}

TEST(ChatClient, TheKeyNeverTravelsInClearToAnotherMachine) {
    LoopbackHTTPServer server;
    // Plain http to a host that isn't this machine. The other tests use http too, but on the
    // loopback address, where it is accepted.
    const ChatClient remote("http://example.com/v1", "sk-test", "m", ChatClient::Session::ephemeral());
    const auto error = completionError(remote);
    // The kind is badRequest and not network, and the text speaks of the address: the client turns
    // it down itself and doesn't report a failed connection.
    EXPECT_EQ(error.kind(), Kind::badRequest);
    EXPECT_EQ(error.description(), "请求被拒绝：服务地址不正确");
    EXPECT_TRUE(server.requests().empty());
}

TEST(ChatClient, CancellingEndsARequestInFlightAsANetworkFailure) {
    // The service holds its answer until the client has given up; the request is cancelled once
    // the service has it.
    std::atomic<bool> received{false}, over{false};
    // Declared after the two flags its handler refers to, so it is destroyed before them.
    LoopbackHTTPServer server;
    server.respond([&](const LoopbackHTTPServer::Request&) {
        received = true;
        // Holds the answer back so that the request is still in flight when it is cancelled. The
        // limit of 60 seconds keeps a failed test from hanging for good.
        eventually([&] { return over.load(); }, std::chrono::seconds(60));
        return json(200, answer("{}"));
    });
    CancellationToken token;
    std::atomic<std::chrono::steady_clock::time_point> cancelled{};
    // A second thread is needed because the completion blocks this one. It waits for the request
    // to arrive, since cancelling earlier would test a request that was never sent.
    std::thread canceller([&] {
        eventually([&] { return received.load(); }, std::chrono::seconds(60));
        // Taken before the call to cancel, so the time measured below includes all of the
        // cancelling.
        cancelled = std::chrono::steady_clock::now();
        token.cancel();
    });
    // The client gets a copy of the token. Cancelling the original still has to reach it, so
    // copies must share their state.
    const auto error = completionError(client(server, token));
    const auto ended = std::chrono::steady_clock::now();
    // Lets the handler go. Without it the handler would go on waiting for up to 60 seconds after
    // the client had left.
    over = true;
    canceller.join();
    EXPECT_EQ(error.kind(), Kind::network);
    EXPECT_EQ(error.description(), "网络错误：请求已取消");
    EXPECT_LT(ended - cancelled.load(), std::chrono::milliseconds(2000));
}

// In a network namespace of its own the child has no network at all, not even loopback.
TEST(ChatClient, WithoutNetworkBothOperationsFailAtOnceAsNetworkErrors) {
    // Leaving the network namespace changes the whole process, so it is done in a child and the
    // other tests keep their network.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first call needs privileges. The second also makes a user namespace, which many
        // systems allow an ordinary user to do. Exit code 3 is kept for the case where neither
        // works.
        if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(3);
        const auto started = std::chrono::steady_clock::now();
        int failures = 0;
        // One address needs no name lookup and the other does; the ending .invalid is reserved and
        // never resolves. Two addresses with two operations each make the four failures counted
        // below.
        for (const char* address : {"http://127.0.0.1:8/v1", "https://quillet.invalid/v1"}) {
            const ChatClient offline(address, "k", "m", ChatClient::Session::ephemeral());
            try {
                offline.completeJSON("s", "u", 10);
            } catch (const ChatClient::ChatError& error) {
                if (error.kind() == Kind::network && error.description().starts_with("网络错误："))
                    ++failures;
            }
            try {
                offline.listModels();
            } catch (const ChatClient::ChatError& error) {
                if (error.kind() == Kind::network && error.description().starts_with("网络错误："))
                    ++failures;
            }
        }
        // The child reports through its exit code, because a failed expectation in it would never
        // reach the parent's results. _exit also skips the exit handlers and buffers copied from
        // the parent.
        const bool quick = std::chrono::steady_clock::now() - started < std::chrono::seconds(10);
        ::_exit(failures == 4 && quick ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself and wasn't killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    // Checked apart from the real result, so that a machine that can't make namespaces is named as
    // the cause.
    EXPECT_NE(WEXITSTATUS(status), 3) << "no network namespace could be made";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
