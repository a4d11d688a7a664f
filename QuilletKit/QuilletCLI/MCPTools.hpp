// The seven read-only tools of the MCP server: how the server lists them, how a call's
// arguments are read, which reader operation each call runs, and the JSON text of the result.
// The schemas are advice to the client only; a call never fails validation. Integer arguments
// of the wrong kind fall back to the tool's default, and every integer is clamped into the
// tool's range, so nothing a client sends can ask the reader for an unbounded list or page.
#pragma once

#include "LibraryCore/NoteReader/NoteReading.hpp"
#include "QuilletCLI/JSONText.hpp"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace quillet {

struct MCPTools {
    // The arguments of one call, split by kind.
    struct ToolArguments {
        // Every argument whose value is a string, unchanged.
        std::map<std::string, std::string> strings;
        // Every number or boolean (fractions cut toward zero, values beyond the 64-bit range
        // saturated), and every string that is a decimal integer.
        std::map<std::string, int64_t> integers;

        ToolArguments() = default;
        // Members of any other kind (null, arrays, objects) are ignored; a non-object gives
        // no arguments.
        explicit ToolArguments(const nlohmann::json& arguments);

        // A required string: present and not only spaces; returned untrimmed. Throws
        // ToolError "缺少参数 <name>" otherwise.
        const std::string& string(const std::string& name) const;
        // The integer argument, or `fallback` when there is none, clamped to [low, high].
        int64_t integer(const std::string& name, int64_t fallback, int64_t low, int64_t high) const;
    };

    class ToolError : public std::runtime_error {
    public:
        static ToolError missingArgument(const std::string& name) { return ToolError("缺少参数 " + name); }
        static ToolError unknownTool(const std::string& name) { return ToolError("没有这个工具：" + name); }

    private:
        explicit ToolError(const std::string& message) : std::runtime_error(message) {}
    };

    // The seven definitions in their listed order; built on each use.
    static nlohmann::json definitions();

    // Runs one tool and returns its JSON text. Reader errors pass through unchanged.
    static std::string call(const std::string& name, const ToolArguments& arguments, NoteReading& reader);

    // Pretty-printed JSON text with sorted keys and no line feed at the end; "[]" if the value
    // cannot be encoded.
    template <typename T> static std::string json(const T& value) {
        try {
            return prettyJSON(nlohmann::json(value));
        } catch (const nlohmann::json::exception&) {
            return "[]";
        }
    }
};

} // namespace quillet
