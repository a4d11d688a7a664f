#include "FakeNoteReader.hpp"
#include "QuilletCLI/MCPTools.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;
using nlohmann::json;

namespace {

// The reader operation one tool call makes, or the error text when it fails.
std::string callLog(const std::string& tool, const std::string& arguments) {
    FakeLibrary library;
    library.notes = {sampleNote(1, "a")};
    FakeNoteReader reader(library);
    try {
        MCPTools::call(tool, MCPTools::ToolArguments(json::parse(arguments)), reader);
    } catch (const std::exception& failure) {
        return std::string("error: ") + failure.what();
    }
    return library.calls.size() == 1 ? library.calls[0] : "calls: " + std::to_string(library.calls.size());
}

} // namespace

TEST(MCPTools, ArgumentsAreDefaultedAndClampedNeverRejected) {
    struct Case {
        const char* tool;
        const char* arguments;
        const char* call;
    } cases[] = {
        {"search_notes", R"({"query":"q"})", "search(q,semantic,10)"},
        {"search_notes", R"({"query":"q","mode":"keyword"})", "search(q,keyword,10)"},
        {"search_notes", R"({"query":"q","mode":"Keyword"})", "search(q,semantic,10)"},
        {"search_notes", R"({"query":"q","mode":1})", "search(q,semantic,10)"},
        {"search_notes", R"({"query":" q ","limit":0})", "search( q ,semantic,1)"},
        {"search_notes", R"({"query":"q","limit":500})", "search(q,semantic,50)"},
        {"search_notes", R"({"query":"q","limit":"7"})", "search(q,semantic,7)"},
        {"search_notes", R"({"query":"q","limit":"+7"})", "search(q,semantic,7)"},
        {"search_notes", R"({"query":"q","limit":" 7"})", "search(q,semantic,10)"},
        {"search_notes", R"({"query":"q","limit":3.9})", "search(q,semantic,3)"},
        {"search_notes", R"({"query":"q","limit":-2.5})", "search(q,semantic,1)"},
        {"search_notes", R"({"query":"q","limit":"ten"})", "search(q,semantic,10)"},
        {"search_notes", R"({"query":"q","limit":null})", "search(q,semantic,10)"},
        {"search_notes", R"({"query":"q","limit":[5]})", "search(q,semantic,10)"},
        // Numbers beyond the 64-bit range saturate, then clamp like any other value.
        {"search_notes", R"({"query":"q","limit":1e30})", "search(q,semantic,50)"},
        {"search_notes", R"({"query":"q","limit":-1e30})", "search(q,semantic,1)"},
        {"search_notes", R"({"query":"q","limit":18446744073709551615})", "search(q,semantic,50)"},
        {"search_notes", R"({"query":"q","limit":"99999999999999999999"})", "search(q,semantic,10)"},
        {"search_notes", R"({"query":"   "})", "error: 缺少参数 query"},
        {"search_notes", R"({"query":5})", "error: 缺少参数 query"},
        {"search_notes", R"({})", "error: 缺少参数 query"},
        {"read_note", R"({"note":"~/a.md"})", "read(~/a.md,0,60000)"},
        {"read_note", R"({"note":"x","offset":-5,"max_chars":10})", "read(x,0,1000)"},
        {"read_note", R"({"note":"x","offset":1e300,"max_chars":999999})",
         "read(x,9223372036854775807,200000)"},
        {"read_note", R"({"note":"\n"})", "read(\n,0,60000)"}, // only spaces count as missing
        {"recent_notes", R"({})", "recent(7,20)"},
        {"recent_notes", R"({"days":0,"limit":1000})", "recent(1,100)"},
        {"recent_notes", R"({"days":1000})", "recent(365,20)"},
        {"notes_with_tag", R"({"tag":" #work "})", "notes( #work ,50)"},
        {"notes_with_tag", R"({"tag":"w","limit":true})", "notes(w,1)"},
        {"notes_with_tag", R"({"tag":"w","limit":false})", "notes(w,1)"},
        {"note_links", R"({"note":"12"})", "links(12)"},
        {"list_tags", R"({"limit":3})", "tags()"},
        {"list_projects", R"({"x":[]})", "projects()"},
        {"Search_notes", R"({"query":"q"})", "error: 没有这个工具：Search_notes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callLog(c.tool, c.arguments), c.call) << c.tool << " " << c.arguments;
}

TEST(MCPTools, DefinitionsListTheSevenToolsWithTheirBounds) {
    json definitions = MCPTools::definitions();
    struct Expected {
        const char* name;
        std::vector<std::string> required;
        // property: minimum, maximum (-1: none)
        std::vector<std::tuple<std::string, int, int>> integers;
    } expected[] = {
        {"search_notes", {"query"}, {{"limit", 1, 50}}},
        {"read_note", {"note"}, {{"offset", 0, -1}, {"max_chars", 1000, 200000}}},
        {"recent_notes", {}, {{"days", 1, 365}, {"limit", 1, 100}}},
        {"list_tags", {}, {}},
        {"notes_with_tag", {"tag"}, {{"limit", 1, 200}}},
        {"note_links", {"note"}, {}},
        {"list_projects", {}, {}},
    };
    ASSERT_EQ(definitions.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        const json& tool = definitions[index];
        const Expected& want = expected[index];
        EXPECT_EQ(tool.at("name"), want.name);
        EXPECT_EQ(tool.size(), 5u) << want.name;
        EXPECT_EQ(tool.at("annotations"), (json{{"readOnlyHint", true}, {"openWorldHint", false}}));
        const json& schema = tool.at("inputSchema");
        EXPECT_EQ(schema.at("type"), "object");
        EXPECT_TRUE(schema.at("properties").is_object());
        EXPECT_EQ(schema.contains("required"), !want.required.empty()) << want.name;
        if (!want.required.empty()) {
            EXPECT_EQ(schema.at("required"), json(want.required));
        }
        for (const auto& [property, minimum, maximum] : want.integers) {
            const json& bounds = schema.at("properties").at(property);
            EXPECT_EQ(bounds.at("type"), "integer");
            EXPECT_EQ(bounds.at("minimum"), minimum) << property;
            EXPECT_EQ(bounds.contains("maximum"), maximum >= 0) << property;
            if (maximum >= 0) {
                EXPECT_EQ(bounds.at("maximum"), maximum) << property;
            }
        }
    }
    EXPECT_EQ(definitions[0].at("inputSchema").at("properties").at("mode").at("enum"),
              json({"semantic", "keyword"}));
}

TEST(MCPTools, JSONTextIsPrettySortedAndLeavesSlashesAlone) {
    NoteSummary note = sampleNote(3, "计划");
    note.tags = {"work"};
    NoteContent page{note, "a/b", 3, 0, false, false};
    EXPECT_EQ(MCPTools::json(page), "{\n"
                                    "  \"content\" : \"a/b\",\n"
                                    "  \"hasMore\" : false,\n"
                                    "  \"mayBeOutdated\" : false,\n"
                                    "  \"note\" : {\n"
                                    "    \"id\" : 3,\n"
                                    "    \"kind\" : \"笔记\",\n"
                                    "    \"modified\" : \"2025-03-07T09:05:02Z\",\n"
                                    "    \"path\" : \"~/notes/计划.md\",\n"
                                    "    \"source\" : \"Obsidian 库\",\n"
                                    "    \"tags\" : [\n"
                                    "      \"work\"\n"
                                    "    ],\n"
                                    "    \"title\" : \"计划\"\n"
                                    "  },\n"
                                    "  \"offset\" : 0,\n"
                                    "  \"totalCharacters\" : 3\n"
                                    "}");
    EXPECT_EQ(MCPTools::json(std::vector<TagInfo>{}), "[]");
    EXPECT_EQ(MCPTools::json(NoteLinks{}), "{\n  \"backlinks\" : [],\n  \"outgoing\" : []\n}");
}
