/*
 * Answers JSON-RPC messages, one per line, with the notebook tools behind them. The calling thread
 * cuts the input into lines, parses them and queues requests and ready-made error replies; a
 * worker thread takes them in turn, carries them out and writes the replies. Cancellations skip
 * the queue, so they can reach a request that is running or still waiting. The queue, the
 * end-of-input flag and the running request's id and token are shared between the two threads
 * under one mutex, and the worker is joined before run returns.
 */
#include "QuilletCLI/MCPServer.hpp"

#include "Platform/SystemErrorText.hpp"
#include "Platform/Unicode.hpp"
#include "QuilletCLI/JSONText.hpp"
#include "QuilletCLI/MCPTools.hpp"
#include "QuilletCLI/StreamIO.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace quillet {
namespace {

using json = nlohmann::json;

// Error codes defined by JSON-RPC 2.0. A line that is not a JSON object, a batch array included,
// is answered with parseError; invalidRequest also serves for lines over the length bound.
constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;

// Kept as finished text, so that encode can still answer when turning a reply into JSON text has
// thrown. The id is null because the reply could not be encoded.
constexpr const char* internalErrorLine =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"内部错误"}})";

const char* instructions =
    "Quillet 收录了这台电脑上散落各处的 Markdown 文档（项目文档、agent "
    "写的计划与方案、笔记等）。先用 search_notes 找，再用 read_note 读全文；note_links "
    "看双链关系。所有工具只读。";

std::string encode(const json& reply) {
    try {
        return compactJSON(reply);
    } catch (const std::exception&) {
        return internalErrorLine;
    }
}

std::string result(const json& id, json value) {
    return encode(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}});
}

std::string error(const json& id, int code, const std::string& message) {
    return encode(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// A tool's answer: its text, or the text of its failure.
enum class ToolOutcome : bool { answered, failed };

// A failed tool call is still a successful JSON-RPC result: the failure is told by isError and the
// text, so the client can show it as the tool's answer.
json toolResult(const std::string& text, ToolOutcome outcome) {
    return json{{"content", json::array({{{"type", "text"}, {"text", text}}})},
                {"isError", outcome == ToolOutcome::failed}};
}

// The line as UTF-8, invalid sequences replaced by U+FFFD.
std::string repairedUTF8(std::string_view line) {
    if (unicode::isValidUTF8(line)) return std::string(line);
    std::string repaired;
    for (char32_t scalar : unicode::codePoints(line))
        unicode::appendCodePoint(repaired, scalar);
    return repaired;
}

// A line made only of white space (line breaks other than the line feed included) is no message.
bool isBlank(std::string_view line) {
    std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos) return true;
    // An ASCII character that is not a blank settles the matter at once. Otherwise the line starts
    // with a non-ASCII character that may be Unicode white space, and each character has to be
    // checked.
    if (static_cast<unsigned char>(line[first]) < 0x80) return false;
    for (char32_t scalar : unicode::codePoints(line))
        if (!unicode::isWhitespace(scalar)) return false;
    return true;
}

// Whether arrays and objects nest deeper than `limit` anywhere in the text (strings skipped).
// The parser builds every level before it can fail, so a few megabytes of "[" would hold
// the server for seconds; no message of this protocol nests more than a handful of levels.
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (inString) {
            // Skips the escaped character, so the quote in "a\"[" does not end the string and the
            // bracket after it is not counted.
            if (c == '\\')
                ++index;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            // Stray closing brackets can take the depth below zero, which does no harm: the parser
            // stops at the first of them and builds nothing that follows.
            --depth;
        }
    }
    return false;
}

// The 512th open level is still accepted and the 513th is refused.
constexpr int maxNesting = 512;

} // namespace

const std::vector<std::string>& MCPServer::supportedVersions() {
    // The order matters: the first version is the one offered to a client that asks for a version
    // not in this list.
    static const std::vector<std::string> versions = {"2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

// Only stores the opener. The reader is opened by the first tool call, so a client can connect and
// list the tools without it.
MCPServer::MCPServer(NoteReaderOpener openReader, std::size_t maxLineBytes)
    : openReader_(std::move(openReader)), maxLineBytes_(maxLineBytes) {}

void MCPServer::run(int input, int output, int errors) {
    // Lines are read here and carried out on the worker, one at a time in arrival order, so a
    // cancellation can reach the call it names while that call runs. Every reply is written
    // by the worker, parse errors included, which keeps replies in the order of their lines.
    struct Work {
        json message;
        std::optional<std::string> reply; // a reply already known, written in turn
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Work> queue;
    bool inputEnded = false;
    // Holds a value only while the worker is carrying out a request. A message without an id sets
    // it to null, which no cancellation matches, because cancelledRequest accepts only strings and
    // numbers.
    std::optional<json> runningID;
    CancellationToken runningToken;

    std::thread worker([&] {
        for (;;) {
            Work work;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return inputEnded || !queue.empty(); });
                // Work already queued when the input ends is still carried out; the worker leaves
                // only once the queue is empty.
                if (queue.empty()) return;
                work = std::move(queue.front());
                queue.pop_front();
                // Done under the same lock as the removal from the queue. Otherwise a cancellation
                // arriving in between would find the request neither waiting nor running and be
                // lost. Each request gets a new token, so cancelling one does not stop the next.
                if (!work.reply) {
                    runningID = requestID(work.message);
                    runningToken = CancellationToken();
                    cancellation_ = runningToken;
                }
            }
            // Runs without the lock, so that the reading thread can queue and cancel while a tool
            // is working.
            std::optional<std::string> reply = work.reply ? work.reply : respond(work.message);
            bool cancelled = false;
            {
                std::lock_guard<std::mutex> guard(mutex);
                // Reading the token and clearing the id happen in one locked step. A cancellation
                // that comes later no longer finds the request, and its reply is written.
                cancelled = !work.reply && runningToken.isCancelled();
                runningID.reset();
            }
            // The protocol asks for no reply to a cancelled request.
            if (reply && !cancelled) writeAll(output, *reply + "\n");
        }
    });

    auto enqueue = [&](Work work) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            queue.push_back(std::move(work));
        }
        ready.notify_one();
    };
    // Called on the reading thread. With request 1 running and request 2 waiting, cancelling 1
    // signals its token and cancelling 2 removes it from the queue, and neither gets a reply. An
    // id that has already been answered matches nothing. The comparison is between JSON values, so
    // the string "1" does not match the number 1.
    auto cancel = [&](const json& id) {
        std::lock_guard<std::mutex> guard(mutex);
        if (runningID && *runningID == id) {
            runningToken.cancel();
            return;
        }
        std::erase_if(queue, [&](const Work& work) { return !work.reply && requestID(work.message) == id; });
    };
    auto deliver = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Incoming incoming = read(line);
        // A blank line produces neither a reply nor an object, so it passes through all three
        // tests and is dropped.
        if (incoming.reply)
            enqueue({json(), std::move(incoming.reply)});
        else if (auto cancelled = cancelledRequest(incoming.message))
            cancel(*cancelled);
        else if (incoming.message.is_object())
            enqueue({std::move(incoming.message), std::nullopt});
    };
    // The line was never parsed, so its id is unknown and the reply carries null.
    auto rejectLongLine = [&] { enqueue({json(), error(nullptr, invalidRequest, "消息太长")}); };
    // Has to run on each way out of run: destroying a thread that was not joined ends the program,
    // and the worker uses the local variables above.
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> guard(mutex);
            inputEnded = true;
        }
        ready.notify_one();
        worker.join();
    };

    std::string pending;
    bool skippingLongLine = false; // inside a line already past the bound; its bytes are dropped
    char chunk[65536];
    for (;;) {
        ssize_t count = ::read(input, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Saved first, because finish takes locks and waits for the worker, which may change
            // errno.
            const int error = errno;
            finish();
            writeAll(errors, "读取标准输入失败：" + SystemErrorText::forCode(error) + "\n");
            return;
        }
        if (count == 0) break;
        std::string_view data(chunk, static_cast<std::size_t>(count));
        while (!data.empty()) {
            std::size_t feed = data.find('\n');
            std::string_view piece = data.substr(0, feed);
            if (!skippingLongLine) {
                // The bound applies to the line without its line feed: with a limit of 10, 8 bytes
                // pending and 3 more make 11 and the line is dropped, while exactly 10 is
                // accepted. Checking before appending keeps pending within the limit.
                if (pending.size() + piece.size() > maxLineBytes_) {
                    skippingLongLine = true;
                    pending.clear();
                    pending.shrink_to_fit();
                } else {
                    pending.append(piece);
                }
            }
            // The rest of the chunk is an unfinished line. It has been copied to pending, since
            // the next read overwrites chunk.
            if (feed == std::string_view::npos) break;
            if (skippingLongLine)
                rejectLongLine();
            else
                deliver(pending);
            pending.clear();
            skippingLongLine = false;
            data.remove_prefix(feed + 1);
        }
    }
    // The input may end without a final line feed; what has been collected by then counts as a
    // line.
    if (skippingLongLine)
        rejectLongLine();
    else if (!pending.empty())
        deliver(pending);
    finish();
}

MCPServer::Incoming MCPServer::read(std::string_view rawLine) {
    std::string line = repairedUTF8(rawLine);
    if (isBlank(line)) return {};
    // This check has to come before the parse, which is the costly step for deeply nested text.
    if (nestsDeeperThan(line, maxNesting)) return {json(), error(nullptr, parseError, "无法解析的 JSON")};
    json message = json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return {json(), error(nullptr, parseError, "无法解析的 JSON")};
    return {std::move(message), std::nullopt};
}

json MCPServer::requestID(const json& message) {
    auto id = message.find("id");
    return id != message.end() ? *id : json(nullptr);
}

// A message that has an id is a request, not a notification, and is not taken as a cancellation.
// Incomplete cancellations also give nothing here; they are queued like other messages and respond
// then ignores them for lack of an id.
std::optional<json> MCPServer::cancelledRequest(const json& message) {
    if (!message.is_object() || message.contains("id")) return std::nullopt;
    auto method = message.find("method");
    if (method == message.end() || *method != "notifications/cancelled") return std::nullopt;
    auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return std::nullopt;
    auto id = params->find("requestId");
    if (id == params->end() || !(id->is_string() || id->is_number())) return std::nullopt;
    return *id;
}

// Answers a single line on the calling thread, without the queue or the worker. A cancellation has
// no effect here and returns nothing.
std::optional<std::string> MCPServer::handle(std::string_view rawLine) {
    Incoming incoming = read(rawLine);
    if (incoming.reply) return incoming.reply;
    if (!incoming.message.is_object()) return std::nullopt;
    return respond(incoming.message);
}

std::optional<std::string> MCPServer::respond(const json& message) {
    auto idMember = message.find("id");
    bool hasID = idMember != message.end();
    json id = hasID ? *idMember : json(nullptr);
    auto methodMember = message.find("method");
    // Lets params be a reference in both cases, without copying the member. Parameters that are
    // missing or not an object, such as an array, are read as empty.
    static const json noParams = json::object();
    auto paramsMember = message.find("params");
    const json& params =
        paramsMember != message.end() && paramsMember->is_object() ? *paramsMember : noParams;

    if (methodMember == message.end() || !methodMember->is_string()) {
        if (hasID) return error(id, invalidRequest, "缺少 method");
        return std::nullopt;
    }
    // An explicit null id counts as an id, so such a message is still carried out and answered
    // with id null.
    if (!hasID) return std::nullopt; // a notification is never carried out

    const auto& method = methodMember->get_ref<const std::string&>();
    if (method == "initialize") return result(id, initializeResult(params));
    if (method == "ping") return result(id, json::object());
    if (method == "tools/list") return result(id, json{{"tools", MCPTools::definitions()}});
    if (method == "tools/call") {
        auto name = params.find("name");
        if (name == params.end() || !name->is_string()) return error(id, invalidParams, "缺少工具名");
        auto arguments = params.find("arguments");
        return result(
            id, call(name->get<std::string>(), arguments != params.end() ? *arguments : json::object()));
    }
    return error(id, methodNotFound, "不支持的方法：" + method);
}

json MCPServer::initializeResult(const json& params) const {
    auto requested = params.find("protocolVersion");
    std::string negotiated = supportedVersions().front();
    if (requested != params.end() && requested->is_string()) {
        // A listed version is confirmed as requested; for an unlisted or missing one the default
        // set above stays.
        for (const std::string& version : supportedVersions())
            if (*requested == version) negotiated = version;
    }
    return json{{"protocolVersion", negotiated},
                {"capabilities", {{"tools", {{"listChanged", false}}}}},
                {"serverInfo", {{"name", "quillet"}, {"title", "Quillet"}, {"version", version}}},
                {"instructions", instructions}};
}

// Turns exceptions into a failed tool result, since one escaping on the worker thread would end
// the program.
json MCPServer::call(const std::string& name, const json& arguments) {
    try {
        // The reader is kept for later calls. If opening it fails, reader_ stays empty and the
        // next call tries again.
        if (!reader_) reader_ = openReader_();
        if (!reader_) throw NoteReadError::noIndex();
        // Set again for each call, because the reader outlives the request while the token belongs
        // to one request.
        reader_->stopWhen(cancellation_);
        return toolResult(MCPTools::call(name, MCPTools::ToolArguments(arguments), *reader_),
                          ToolOutcome::answered);
    } catch (const std::exception& failure) {
        return toolResult(SystemErrorText::describe(failure), ToolOutcome::failed);
    } catch (...) {
        return toolResult("内部错误", ToolOutcome::failed);
    }
}

} // namespace quillet
