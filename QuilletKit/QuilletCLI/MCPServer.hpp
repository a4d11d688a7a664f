// The MCP server: JSON-RPC 2.0 over standard input and output, one message per line in each
// direction, answered strictly one at a time and in arrival order. Calls run on a worker
// thread while input is still read, so "notifications/cancelled" stops the running call it
// names (its reply is dropped, as the protocol asks) or removes a queued one unanswered. Lines end at a line
// feed only: U+2028, U+2029 and NEL are legal unescaped inside JSON strings and must not cut a message apart.
// A line longer than maxLineBytes is answered with an error and skipped without being held in memory, and the
// server goes on. The reader is opened at the first tool call and kept; a failed open is retried at the next
// call. Nothing a message contains ends the server; only the end of input or a read error does. It never
// writes the index.
#pragma once

#include "LibraryCore/NoteReader/NoteReading.hpp"

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class MCPServer {
public:
    static const std::vector<std::string>& supportedVersions();
    static constexpr const char* version = "1.2.0";
    static constexpr std::size_t defaultMaxLineBytes = 8 * 1024 * 1024;

    explicit MCPServer(NoteReaderOpener openReader, std::size_t maxLineBytes = defaultMaxLineBytes);

    // Reads `input` to its end, writing each reply and a line feed to `output` with one write.
    // A read failure writes one line to `errors` and returns.
    void run(int input = 0, int output = 1, int errors = 2);

    // One input line (without its line feed) to one reply line, or to no reply.
    std::optional<std::string> handle(std::string_view line);

private:
    // A parsed line: the message, or the reply to a line that is no message (neither for a
    // blank line).
    struct Incoming {
        nlohmann::json message;
        std::optional<std::string> reply;
    };
    static Incoming read(std::string_view line);
    // The request a "notifications/cancelled" message names; nothing for any other message.
    static std::optional<nlohmann::json> cancelledRequest(const nlohmann::json& message);
    static nlohmann::json requestID(const nlohmann::json& message);
    std::optional<std::string> respond(const nlohmann::json& message);
    nlohmann::json call(const std::string& name, const nlohmann::json& arguments);
    nlohmann::json initializeResult(const nlohmann::json& params) const;

    NoteReaderOpener openReader_;
    std::unique_ptr<NoteReading> reader_;
    // The token of the call being carried out; a fresh one for each call under run().
    CancellationToken cancellation_;
    std::size_t maxLineBytes_;
};

} // namespace quillet
