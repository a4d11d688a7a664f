/*
 * Feeds sets of reported style names to FormatState and checks which commands read as on and what
 * block title results, then checks the lookups from a command to its raw value, title and key. Two
 * of the tests walk allFormatCommands, so a newly added command is held to these rules without
 * being named here. The tests share no state.
 */
#include "Reader/FormatState.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace quillet {
namespace {

TEST(FormatStateTest, ActiveCommandsAndBlockTitleFollowTheReportedStyles) {
    struct Case {
        std::set<std::string> blocks;
        std::set<std::string> inlines;
        std::vector<FormatCommand> active; // every other command is off
        std::string blockTitle;
    };
    // Two reported blocks cancel each other: h2 together with body gives neither a command nor a
    // title of its own. Inline styles are judged apart, so strong stays on beside checklist and
    // bulleted. h4 to h6 have a title but turn no command on.
    const Case cases[] = {
        {{}, {}, {}, "段落样式"},
        {{"h2"}, {}, {FormatCommand::heading}, "小标题"},
        {{"h2", "body"}, {}, {}, "段落样式"},
        {{"h5"}, {}, {}, "五级标题"},
        {{"h4"}, {}, {}, "四级标题"},
        {{"h6"}, {}, {}, "六级标题"},
        {{"h1"}, {}, {FormatCommand::title}, "标题"},
        {{"body"},
         {"strong", "code"},
         {FormatCommand::body, FormatCommand::strong, FormatCommand::code},
         "正文"},
        {{"checklist", "bulleted"}, {"strong"}, {FormatCommand::strong}, "段落样式"},
        // A style the page may report that no command stands for.
        {{"table"}, {"link"}, {}, "段落样式"},
    };
    for (const Case& c : cases) {
        FormatState state{c.blocks, c.inlines};
        SCOPED_TRACE(c.blockTitle);
        for (FormatCommand command : allFormatCommands) {
            bool expected = std::find(c.active.begin(), c.active.end(), command) != c.active.end();
            EXPECT_EQ(state.isOn(command), expected) << rawValue(command);
        }
        EXPECT_EQ(state.blockTitle(), c.blockTitle);
    }
}

TEST(FormatStateTest, ActionsAreNeverActiveEvenWhenTheirNameIsReported) {
    FormatState state{{"toggleTasks"}, {"indent", "outdent", "toggleTasks"}};
    EXPECT_FALSE(state.isOn(FormatCommand::toggleTasks));
    EXPECT_FALSE(state.isOn(FormatCommand::indent));
    EXPECT_FALSE(state.isOn(FormatCommand::outdent));
}

TEST(FormatCommandTest, RawValuesTitlesAndKeys) {
    // Lookup goes by the style name, not the enumerator's, and minds case.
    EXPECT_EQ(formatCommand("title"), std::nullopt);
    EXPECT_EQ(formatCommand("h1"), FormatCommand::title);
    EXPECT_EQ(formatCommand("H1"), std::nullopt);
    EXPECT_EQ(formatCommand(""), std::nullopt);
    // Every command comes back from its raw value, and no two share a title or a key.
    std::set<std::string_view> titles, keys;
    for (FormatCommand command : allFormatCommands) {
        EXPECT_EQ(formatCommand(rawValue(command)), command);
        EXPECT_TRUE(titles.insert(title(command)).second) << title(command);
        // An empty shortcut means no key, so it must stay out of the duplicate check.
        if (!shortcut(command).empty()) {
            EXPECT_TRUE(keys.insert(shortcut(command)).second) << shortcut(command);
        }
    }
    EXPECT_EQ(keys.size(), 15u);
    EXPECT_EQ(shortcut(FormatCommand::strong), "Ctrl+B");
    EXPECT_EQ(shortcut(FormatCommand::body), "Ctrl+Shift+B");
    EXPECT_EQ(shortcut(FormatCommand::codeBlock), "");
    EXPECT_EQ(title(FormatCommand::toggleTasks), "勾选 / 取消勾选");
}

} // namespace
} // namespace quillet
