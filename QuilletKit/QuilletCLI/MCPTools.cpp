/*
 * Takes a tool call from JSON arguments to JSON text. ToolArguments sorts the arguments into
 * strings and integers; call() then matches the tool name, picks and clamps what that tool needs,
 * runs one operation on the reader it was handed and encodes the result. Nothing is kept between
 * calls. definitions() stands apart from that path: no code links its names, defaults and bounds
 * to those in call(), so a change to one has to be repeated in the other.
 */
#include "QuilletCLI/MCPTools.hpp"

#include "LibraryCore/NoteReader/ArgumentText.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet {
namespace {

using JSONValue = nlohmann::json;
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

// A JSON number or boolean as a 64-bit integer: fractions cut toward zero, and values beyond
// the range saturated rather than wrapped, so 1e30 still clamps to the tool's maximum.
std::optional<int64_t> integerValue(const JSONValue& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // This test has to come before is_number_integer(), which is also true for unsigned values: a
    // number above int64Max would otherwise be read as signed and wrap to a negative one.
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<uint64_t>();
        return unsignedValue > static_cast<uint64_t>(int64Max) ? int64Max
                                                               : static_cast<int64_t>(unsignedValue);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        // Truncation comes first, so 2.9 gives 2 and -2.9 gives -2, and the range tests below see
        // the value that will be cast.
        double number = std::trunc(value.get<double>());
        // NaN compares false with everything, so it would slip past both range tests and reach the
        // cast, which is undefined for it.
        if (std::isnan(number)) return std::nullopt;
        // As a double this literal rounds up to 2^63, the first value that no longer fits, hence
        // >= and not >. Casting an out-of-range double is undefined behaviour.
        if (number >= 9223372036854775807.0) return int64Max;
        if (number <= -9223372036854775808.0) return int64Min;
        return static_cast<int64_t>(number);
    }
    // Null, arrays, objects and strings end here; the caller deals with strings before it asks.
    return std::nullopt;
}

JSONValue property(const char* type, const char* description) {
    return JSONValue{{"type", type}, {"description", description}};
}

// Without a maximum the key is left out altogether, which tells the client that the range is open
// upward, as for the offset of read_note.
JSONValue bounded(const char* description, int64_t minimum, std::optional<int64_t> maximum) {
    JSONValue schema = property("integer", description);
    schema["minimum"] = minimum;
    if (maximum) schema["maximum"] = *maximum;
    return schema;
}

JSONValue definition(const char* name, const char* title, const char* description, JSONValue properties,
                     std::vector<std::string> required) {
    JSONValue schema{{"type", "object"},
                     {"properties", properties.is_null() ? JSONValue::object() : std::move(properties)}};
    // Tools whose arguments are all optional carry no "required" key rather than an empty list.
    if (!required.empty()) schema["required"] = required;
    return JSONValue{{"name", name},
                     {"title", title},
                     {"description", description},
                     {"inputSchema", std::move(schema)},
                     {"annotations", {{"readOnlyHint", true}, {"openWorldHint", false}}}};
}

} // namespace

// Text goes into `strings` and, if it reads as a decimal integer, into `integers` as well, so a
// client that quotes its numbers is still understood. For example {"limit": "5", "days": 2.7}
// leaves "5" under strings, and limit 5 and days 2 under integers.
MCPTools::ToolArguments::ToolArguments(const JSONValue& arguments) {
    if (!arguments.is_object()) return;
    for (auto member = arguments.begin(); member != arguments.end(); ++member) {
        const JSONValue& value = member.value();
        if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            strings[member.key()] = text;
            if (auto number = parseDecimalInteger(text))
                integers[member.key()] = *number;
            else
                integers.erase(member.key());
        } else if (auto number = integerValue(value)) {
            integers[member.key()] = *number;
        }
    }
}

// The reference points into `strings`, so it is good only while this object lives and the entry
// stays. Trimming serves the test alone.
const std::string& MCPTools::ToolArguments::string(const std::string& name) const {
    auto found = strings.find(name);
    if (found == strings.end() || unicode::trimmedSpacesAndTabs(found->second).empty())
        throw ToolError::missingArgument(name);
    return found->second;
}

// The fallback passes through the clamp too, so a default outside [low, high] would be altered
// silently; low must not exceed high. With a default of 10 and a range of 1 to 50, a limit of 500
// gives 50, -3 gives 1 and "abc" gives 10.
int64_t MCPTools::ToolArguments::integer(const std::string& name, int64_t fallback, int64_t low,
                                         int64_t high) const {
    auto found = integers.find(name);
    return std::clamp(found == integers.end() ? fallback : found->second, low, high);
}

// The names in each tool's required list are those that call() fetches with string(), which throws
// when they are missing; the others have a fallback there.
JSONValue MCPTools::definitions() {
    return JSONValue::array({
        definition("search_notes", "搜索笔记",
                   "在用户本机的 Markdown 文档里搜索。默认按意思找（semantic），能理解“上周”“最近 3 "
                   "天”“Claude 写的”“agent 写的”这类时间与来源说法；要精确匹配某个词、文件名或代码符号时用 "
                   "keyword。返回标题、路径、标签、摘要与命中片段。query 只读前 500 个字符、前 8 "
                   "个词，其余不参与搜索；控制字符当作空格。",
                   {{"query", property("string", "要找什么，自然语言或关键词；最长 500 个字符，最多 8 个词")},
                    {"mode",
                     {{"type", "string"},
                      {"enum", {"semantic", "keyword"}},
                      {"description", "semantic（默认）或 keyword"}}},
                    {"limit", bounded("最多返回几篇，默认 10", 1, 50)}},
                   {"query"}),
        definition("read_note", "读取笔记全文",
                   "读取一篇文档的全文（Markdown 原文）。note 可以是 search_notes 返回的 id、路径（支持 "
                   "~/），或文档名（按双链规则查找）。很长的文档分段读：返回里 hasMore 为 true 时，用 offset "
                   "接着读。",
                   {{"note", property("string", "文档编号、路径或名字")},
                    {"offset", bounded("从第几个字符开始，默认 0", 0, std::nullopt)},
                    {"max_chars", bounded("最多返回多少字符，默认 60000", 1000, 200000)}},
                   {"note"}),
        definition(
            "recent_notes", "最近修改的笔记",
            "列出最近修改过的文档，按修改时间倒序。适合“最近在写什么”“agent 刚改了哪些计划”。",
            {{"days", bounded("最近几天，默认 7", 1, 365)}, {"limit", bounded("最多几篇，默认 20", 1, 100)}},
            {}),
        definition("list_tags", "全部标签", "列出所有标签及各自的文档数。", JSONValue::object(), {}),
        definition("notes_with_tag", "某个标签下的笔记", "列出带某个标签的文档。",
                   {{"tag", property("string", "标签名（不带 #）")},
                    {"limit", bounded("最多几篇，默认 50", 1, 200)}},
                   {"tag"}),
        definition("note_links", "笔记的双链",
                   "一篇文档链接到了哪些文档（outgoing），以及哪些文档链接到它（backlinks，带上下文）。",
                   {{"note", property("string", "文档编号、路径或名字")}}, {"note"}),
        definition("list_projects", "项目列表", "列出按项目（Git 仓库、Obsidian 库等）归集的文档数。",
                   JSONValue::object(), {}),
    });
}

// Names are compared exactly, and an unmatched one falls through to the throw at the end. Required
// strings are fetched before the reader is asked, so a missing argument costs no query.
std::string MCPTools::call(const std::string& name, const ToolArguments& arguments, NoteReading& reader) {
    if (name == "search_notes") {
        // Only the exact text "keyword" selects keyword search; a missing, misspelt or non-string
        // mode means semantic. contains() guards at(), which throws for an absent key.
        auto mode = arguments.strings.contains("mode") && arguments.strings.at("mode") == "keyword"
                        ? SearchMode::keyword
                        : SearchMode::semantic;
        const std::string& query = arguments.string("query");
        return json(reader.search(query, mode, arguments.integer("limit", 10, 1, 50)));
    }
    if (name == "read_note") {
        const std::string& note = arguments.string("note");
        // The offset has no upper limit of its own: a negative one becomes 0, and one like 1e30
        // has already been saturated to int64Max.
        return json(reader.read(note, arguments.integer("offset", 0, 0, int64Max),
                                arguments.integer("max_chars", 60000, 1000, 200000)));
    }
    if (name == "recent_notes")
        return json(
            reader.recent(arguments.integer("days", 7, 1, 365), arguments.integer("limit", 20, 1, 100)));
    if (name == "list_tags") return json(reader.tags());
    if (name == "notes_with_tag") {
        const std::string& tag = arguments.string("tag");
        return json(reader.notes(tag, arguments.integer("limit", 50, 1, 200)));
    }
    if (name == "note_links") return json(reader.links(arguments.string("note")));
    if (name == "list_projects") return json(reader.projects());
    throw ToolError::unknownTool(name);
}

} // namespace quillet
