/*
 * Checks that title, summary and body become one line of text, with Markdown markers, rules and
 * fenced code dropped from the body.
 */
#include "LibraryCore/Queries/SemanticText.hpp"
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(SemanticTextTest, JoinsTitleSummaryAndAProseExcerpt) {
    const std::string body = "# Heading\n\n---\n> quoted\n```\ncode line\n```\n- item one\n  + item two\n";
    EXPECT_EQ(SemanticText::make("标题", "摘要", body), "标题。摘要。Heading quoted item one item two");
    EXPECT_EQ(SemanticText::make("Title", "", "text"), "Title。text") << "an empty summary is left out";

    // One-byte and three-byte characters are mixed so that a limit counted in bytes would give a
    // different length.
    const std::string excerpt = SemanticText::make(
        "", "", std::string(300, 'a') + "\n" + [] {
            std::string s;
            for (int i = 0; i < 300; ++i)
                s += "中";
            return s;
        }());
    EXPECT_EQ(unicode::graphemeCount(excerpt), 1 + 500u) << "the excerpt is cut to 500 characters";
}

} // namespace
} // namespace quillet
