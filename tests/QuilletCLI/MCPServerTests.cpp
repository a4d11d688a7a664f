/*
 * Exercises MCPServer as a line-based JSON-RPC server, with a fake library behind its tools. Some
 * tests hand one message to `handle`; others let `run` read a whole input from files or pipes and
 * then inspect its output and error streams. The helpers build the expected replies, which are
 * compared as parsed JSON. The fake library counts opens and records reader calls, so a test can
 * also prove that a request did not reach the reader. The last test needs live pipes and a second
 * thread, because cancellation matters only while a call is running.
 */
#include "FakeNoteReader.hpp"
#include "QuilletCLI/MCPServer.hpp"
#include "QuilletCLI/MCPTools.hpp"
#include "QuilletCLI/StreamIO.hpp"
#include "Support/Eventually.hpp"
#include "Support/ProcessorTime.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace quillet;
using namespace quillet::testing;
using nlohmann::json;

namespace {

struct Transcript {
    std::string output;
    std::string errors;
};

// Runs the server over `input` as its standard input, with files standing in for the pipes.
Transcript runServer(MCPServer& server, const std::string& input) {
    TemporaryDirectory folder;
    // A file ends by itself, so `run` reaches the end of its input and returns without anyone
    // closing a pipe.
    folder.write("in", input);
    int in = ::open((folder / "in").c_str(), O_RDONLY);
    int out = ::open((folder / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    int err = ::open((folder / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    server.run(in, out, err);
    ::close(in);
    ::close(out);
    ::close(err);
    // The contents are copied into strings while the temporary folder still exists.
    return {TemporaryDirectory::read(folder / "out"), TemporaryDirectory::read(folder / "err")};
}

// Splits at line feeds only. For "a\nb\n" it takes "a", moves `start` to 2, takes "b" and moves
// `start` to 4, the size of the text. A tail without a line feed is not returned, but it fails the
// check below.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1)
        result.push_back(text.substr(start, feed - start));
    EXPECT_EQ(start, text.size()) << "every reply ends with a line feed";
    return result;
}

// Pass nullptr as `id` for a message whose id could not be read; the reply then carries a JSON
// null, not a missing key.
json errorReply(json id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// A tool that fails still answers with `result`, marked by `isError`; the `error` member is kept
// for protocol faults.
json toolReply(json id, const std::string& text, bool isError) {
    // The extra pair of braces around the text item makes `content` an array of one object; with
    // one pair fewer it would become the object itself.
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"result", {{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", isError}}}};
}

// `version` is the one the server settles on. The session below shows 2024-11-05 echoed back,
// while an unlisted date, a number or no version at all gives 2025-06-18.
json initializeReply(json id, const std::string& version) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"result",
             {{"protocolVersion", version},
              {"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"serverInfo", {{"name", "quillet"}, {"title", "Quillet"}, {"version", "1.2.0"}}},
              {"instructions",
               "Quillet 收录了这台电脑上散落各处的 Markdown 文档（项目文档、agent "
               "写的计划与方案、笔记等）。先用 search_notes 找，再用 read_note 读全文；note_links "
               "看双链关系。所有工具只读。"}}}};
}

} // namespace

// One session through the server: every message kind it must tell apart, in order, with the
// exact reply (or silence) each one gets and the reader operations it caused.
TEST(MCPServer, TranscriptWithFakeReader) {
    FakeLibrary library;
    // The first attempt to open the library fails and the second succeeds, which is what requests
    // 10 and 11 rely on.
    library.failingOpens = 1;
    library.tags = {{"work", 3, "🔥"}};
    MCPServer server(library.opener());

    // Tool output is indented JSON carried as text, so this string is compared byte for byte,
    // unlike the reply around it.
    const std::string tagsText =
        "[\n  {\n    \"count\" : 3,\n    \"emoji\" : \"🔥\",\n    \"name\" : \"work\"\n  }\n]";
    const std::string noIndex = "还没有索引：请先打开 Quillet 完成第一次扫描";
    // No reply means silence. The order matters: if an earlier message opened the library, it
    // would use up the single failing open and request 10 would succeed.
    struct Exchange {
        std::string request;
        std::optional<json> reply;
    } exchanges[] = {
        {"", std::nullopt},
        {" \t\u3000", std::nullopt},
        {"{not json", errorReply(nullptr, -32700, "无法解析的 JSON")},
        {"[]", errorReply(nullptr, -32700, "无法解析的 JSON")},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", errorReply(nullptr, -32700, "无法解析的 JSON")},
        {R"("ping")", errorReply(nullptr, -32700, "无法解析的 JSON")},
        {R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})",
         errorReply(nullptr, -32700, "无法解析的 JSON")},
        // A notification is never carried out, not even a tool call.
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_tags"}})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":"r1","result":{}})", errorReply("r1", -32600, "缺少 method")},
        {R"({"jsonrpc":"2.0","id":4,"method":5})", errorReply(4, -32600, "缺少 method")},
        {R"({"result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
         json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", json::object()}}},
        {R"({"jsonrpc":"2.0","id":"7","method":"Ping"})", errorReply("7", -32601, "不支持的方法：Ping")},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
         initializeReply(1, "2024-11-05")},
        {R"({"id":2,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})",
         initializeReply(2, "2025-06-18")},
        {R"({"id":3,"method":"initialize","params":{"protocolVersion":20241105}})",
         initializeReply(3, "2025-06-18")},
        {R"({"id":4,"method":"initialize"})", initializeReply(4, "2025-06-18")},
        {R"({"id":5,"method":"tools/call"})", errorReply(5, -32602, "缺少工具名")},
        {R"({"id":6,"method":"tools/call","params":{"name":7}})", errorReply(6, -32602, "缺少工具名")},
        // No index yet: a tool result, not a protocol error; the next call opens it again.
        {R"({"id":10,"method":"tools/call","params":{"name":"list_tags"}})", toolReply(10, noIndex, true)},
        {R"({"id":11,"method":"tools/call","params":{"name":"list_tags","arguments":[1]}})",
         toolReply(11, tagsText, false)},
        {R"({"id":12,"method":"tools/call","params":{"name":"search_notes","arguments":{"query":"   "}}})",
         toolReply(12, "缺少参数 query", true)},
        {R"({"id":13,"method":"tools/call","params":{"name":"search_notes","arguments":{"query":5}}})",
         toolReply(13, "缺少参数 query", true)},
        {R"({"id":14,"method":"tools/call","params":{"name":"delete_note","arguments":{}}})",
         toolReply(14, "没有这个工具：delete_note", true)},
        // Line and paragraph separators and NEL are legal inside a JSON string.
        {"{\"id\":15,\"method\":\"tools/call\",\"params\":{\"name\":\"read_note\",\"arguments\":"
         "{\"note\":\"a\u2028b\u2029c\u0085d\",\"max_chars\":10}}}",
         toolReply(15, MCPTools::json(NoteContent{}), false)},
        {"{\"id\":16,\"method\":\"ping\"}\r",
         json{{"jsonrpc", "2.0"}, {"id", 16}, {"result", json::object()}}},
    };

    std::string input;
    std::vector<json> expected;
    for (const Exchange& exchange : exchanges) {
        input += exchange.request + "\n";
        // Silent messages add to the input but not to `expected`, so reply number n lines up with
        // expected entry n.
        if (exchange.reply) expected.push_back(*exchange.reply);
    }
    Transcript transcript = runServer(server, input);
    std::vector<std::string> replies = lines(transcript.output);
    // The counts must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(replies.size(), expected.size()) << transcript.output;
    for (std::size_t index = 0; index < replies.size(); ++index)
        EXPECT_EQ(json::parse(replies[index]), expected[index]) << replies[index];
    EXPECT_EQ(transcript.errors, "");

    // One open fails for request 10 and one succeeds for request 11; the later calls use that
    // reader again.
    EXPECT_EQ(library.opens, 2);
    // The two searches without a usable query and the unknown tool leave no trace here. The read
    // asked for 10 characters but reached the reader with 1000, so small values are raised.
    EXPECT_EQ(library.calls, (std::vector<std::string>{"tags()", "read(a\u2028b\u2029c\u0085d,0,1000)"}));
}

TEST(MCPServer, ReaderFailuresBecomeToolResultsAndTheServerGoesOn) {
    FakeLibrary library;
    library.notes = {sampleNote(1, "a")};
    library.failure = NoteReadError::privateNote("/home/a/.ssh/x.md");
    MCPServer server(library.opener());
    // Calling `handle` directly gives the reply to a single message, without descriptors or a
    // reading loop.
    auto reply = server.handle(
        R"({"id":1,"method":"tools/call","params":{"name":"note_links","arguments":{"note":"x"}}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::parse(*reply),
              toolReply(1, NoteReadError::privateNote("/home/a/.ssh/x.md").what(), true));
    // With the failure cleared, the next call has to work on the same server and the same reader.
    library.failure.reset();
    reply = server.handle(R"({"id":2,"method":"tools/call","params":{"name":"list_projects"}})");
    EXPECT_EQ(json::parse(*reply), toolReply(2, "[]", false));
    EXPECT_EQ(library.opens, 1) << "the reader is kept once opened";
}

TEST(MCPServer, RepliesStayOneLineAndInvalidUTF8IsReplaced) {
    FakeLibrary library;
    // A raw line feed in a reply would split it into two messages, so these characters must leave
    // the server as escapes.
    library.page.content = "line one\nline two\r\n\u2028end";
    MCPServer server(library.opener());
    auto reply =
        server.handle("{\"id\":\"\xff\",\"method\":\"tools/call\",\"params\":{\"name\":\"read_note\","
                      "\"arguments\":{\"note\":\"x\"}}}");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->find('\n'), std::string::npos);
    EXPECT_EQ(reply->find('\r'), std::string::npos);
    json parsed = json::parse(*reply);
    // The byte FF is not valid UTF-8. It comes back as the replacement character, so the reply can
    // still be parsed.
    EXPECT_EQ(parsed.at("id"), "\uFFFD");
    // The note is JSON text inside a JSON string, so it takes two parses to get back the original
    // line breaks.
    EXPECT_EQ(json::parse(parsed.at("result").at("content")[0].at("text").get<std::string>()).at("content"),
              library.page.content);
}

// An over-long line is refused without being held, and the next message is answered.
TEST(MCPServer, OverLongLinesAreRefusedAndSkipped) {
    FakeLibrary library;
    // The limit is 64 bytes: the long line has 233 and the ping after it 24, so only the ping
    // fits.
    MCPServer server(library.opener(), 64);
    std::string longLine = R"({"id":1,"method":"ping","pad":")" + std::string(200, 'x') + "\"}";
    Transcript transcript = runServer(server, longLine + "\n{\"id\":2,\"method\":\"ping\"}\n" +
                                                  longLine); // the last has no line feed
    std::vector<std::string> replies = lines(transcript.output);
    ASSERT_EQ(replies.size(), 3u) << transcript.output;
    // The id is null although the line contains id 1, because a line that is too long is not
    // parsed.
    EXPECT_EQ(json::parse(replies[0]), errorReply(nullptr, -32600, "消息太长"));
    EXPECT_EQ(json::parse(replies[1]).at("id"), 2);
    // Reaching the end of the input without a line feed must still produce the refusal.
    EXPECT_EQ(json::parse(replies[2]), errorReply(nullptr, -32600, "消息太长"));

    MCPServer roomy(library.opener());
    // Processor time is measured instead of elapsed time, so other work on the machine does not
    // fail the test.
    const double start = processorSeconds(CLOCK_PROCESS_CPUTIME_ID);
    // Four MiB of opening brackets fit within the default limit, so the expected answer is the
    // parse error, not the one about length.
    Transcript nested = runServer(roomy, std::string(4 << 20, '[') + "\n{\"id\":3,\"method\":\"ping\"}");
    std::vector<std::string> nestedReplies = lines(nested.output);
    ASSERT_EQ(nestedReplies.size(), 2u);
    EXPECT_EQ(json::parse(nestedReplies[0]), errorReply(nullptr, -32700, "无法解析的 JSON"));
    EXPECT_LT(processorSeconds(CLOCK_PROCESS_CPUTIME_ID) - start, 2.5)
        << "a deeply nested line is refused before it is parsed";
    EXPECT_TRUE(roomy.handle(std::string(64, '[') + "1" + std::string(64, ']')))
        << "ordinary nesting still parses (and, not being an object, is refused by kind)";
}

TEST(MCPServer, UnreadableInputEndsTheServerWithOneLineOnStandardError) {
    FakeLibrary library;
    MCPServer server(library.opener());
    TemporaryDirectory folder;
    // A directory can be opened for reading, but read fails on it, which gives a dependable input
    // error.
    int directory = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    int out = ::open((folder / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    int err = ::open((folder / "err").c_str(), O_WRONLY | O_CREAT, 0600);
    // A read error must end `run`; a retry would loop here, since each read of a directory fails
    // again.
    server.run(directory, out, err);
    ::close(directory);
    ::close(out);
    ::close(err);
    EXPECT_EQ(TemporaryDirectory::read(folder / "out"), "");
    std::string errors = TemporaryDirectory::read(folder / "err");
    EXPECT_TRUE(errors.starts_with("读取标准输入失败：")) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
}

namespace {

// A reader whose search stalls until its call is cancelled (or ten seconds pass).
// The searches under way in a StallingReader, for a test to wait on.
std::atomic<int> stallingSearches{0};

class StallingReader : public FakeNoteReader {
public:
    using FakeNoteReader::FakeNoteReader;
    // Depends on `stopWhen` having stored the call's token beforehand, since the wait below is on
    // that token.
    std::vector<NoteSummary> search(const std::string& query, SearchMode mode, int64_t limit) override {
        FakeNoteReader::search(query, mode, limit);
        // Counted after the base class has recorded the call and before the wait, so a test that
        // sees 1 knows the search has begun.
        ++stallingSearches;
        // A true result means the call was cancelled, and the throw leaves the search the way an
        // interrupted one would. After ten seconds without that, it returns an empty list, so a
        // broken cancellation cannot hang the test for good.
        if (token_.waitFor(std::chrono::seconds(10))) throw std::runtime_error("interrupted");
        return {};
    }
    void stopWhen(CancellationToken token) override { token_ = std::move(token); }

private:
    CancellationToken token_;
};

// The next line the server writes within `seconds`, or nothing.
std::optional<std::string> readLine(int descriptor, std::string& buffer, double seconds) {
    // The deadline is fixed once, so output that arrives in small pieces does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The buffer is searched before waiting, since one read may have brought several lines. It
        // belongs to the caller, who must pass the same one each time so the rest is not lost.
        if (std::size_t feed = buffer.find('\n'); feed != std::string::npos) {
            std::string line = buffer.substr(0, feed);
            buffer.erase(0, feed + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd poll{descriptor, POLLIN, 0};
        // The time left is checked first because poll takes a negative timeout as a wait without
        // end.
        if (left.count() <= 0 || ::poll(&poll, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        // Zero means the writing end is closed. An unfinished line stays in the buffer and is not
        // returned.
        if (count <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(count));
    }
}

} // namespace

// A cancelled call must free the server at once: the running call stops, a queued one is
// dropped, neither is answered, and the next request is served.
TEST(MCPServer, CancellationStopsTheRunningCallAndDropsAQueuedOne) {
    FakeLibrary library;
    // The counter is global and would keep its value if the test were repeated in one process.
    stallingSearches = 0;
    MCPServer server(
        [&]() -> std::unique_ptr<NoteReading> { return std::make_unique<StallingReader>(library); });
    // The test writes to input[1] and the server reads input[0]; the server writes to output[1]
    // and the test reads output[0].
    int input[2], output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    // `run` blocks until its input ends, so it needs a thread of its own while the test sends
    // messages.
    std::thread running([&] { server.run(input[0], output[1], 2); });
    auto send = [&](const std::string& line) { writeAll(input[1], line + "\n"); };
    auto search = [](int id, const std::string& query) {
        return json{{"jsonrpc", "2.0"},
                    {"id", id},
                    {"method", "tools/call"},
                    {"params", {{"name", "search_notes"}, {"arguments", {{"query", query}}}}}}
            .dump();
    };
    // The cancellation has no id of its own, being a notification; the call it aims at is named in
    // `requestId`.
    auto cancel = [](json id) {
        return json{
            {"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}}
            .dump();
    };

    send(search(1, "slow"));
    send(search(2, "queued"));
    send(cancel(2));
    // Without this wait, the cancellation of request 1 could arrive before its search began, and
    // the test would not cover stopping a running call.
    EXPECT_TRUE(eventually([] { return stallingSearches.load() == 1; })) << "the first call is under way";
    const auto start = std::chrono::steady_clock::now();
    send(cancel(1));
    send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
    std::string buffer;
    const std::optional<std::string> reply = readLine(output[0], buffer, 5);
    ASSERT_TRUE(reply) << "the server stayed busy";
    // An uncancelled search holds on for ten seconds, so an answer within one second shows that it
    // was really stopped.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    // The ping is the last message sent but the first one answered, so neither search was answered
    // before it.
    EXPECT_EQ(json::parse(*reply), (json{{"jsonrpc", "2.0"}, {"id", 3}, {"result", json::object()}}));

    ::close(input[1]);
    // Closing the writing end above is what lets `run` see the end of its input; without it this
    // join would wait forever.
    running.join();
    ::close(output[1]);
    // The server's end of the pipe is closed by now, so this sees the end of the stream at once
    // instead of waiting out the second.
    EXPECT_EQ(readLine(output[0], buffer, 1), std::nullopt) << "no reply for a cancelled request";
    // The queued search did not reach the reader. The slow one shows what an omitted mode and
    // limit turn into: semantic and 10.
    EXPECT_EQ(library.calls, (std::vector<std::string>{"search(slow,semantic,10)"}));
    ::close(input[0]);
    ::close(output[0]);
}
