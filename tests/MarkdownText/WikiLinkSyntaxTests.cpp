/*
 * Checks how wiki links are read, first from the text between the brackets and then by scanning
 * whole texts for bracket pairs. Both tables compare complete WikiLink values, so target, heading,
 * block, alias and embed flag are checked together. The scan also compares byte ranges. The last
 * test covers equality and hashing, which the comparisons in the tables and any hashed container
 * depend on.
 */
#include "MarkdownText/WikiLinkSyntax.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace quillet;

namespace {

// Parts left out stay nullopt, meaning that they were not written. Passing "" means written but
// empty, and several rows depend on the difference.
WikiLink wiki(std::string target, std::optional<std::string> heading = std::nullopt,
              std::optional<std::string> blockID = std::nullopt,
              std::optional<std::string> alias = std::nullopt, bool isEmbed = false) {
    return WikiLink{std::move(target), std::move(heading), std::move(blockID), std::move(alias), isEmbed};
}

} // namespace

TEST(WikiLinkSyntax, InnerForms) {
    struct Case {
        const char* inner;
        std::optional<WikiLink> expected;
        const char* display;
    } cases[] = {
        {"Note", wiki("Note"), "Note"},
        {" Note ", wiki("Note"), "Note"},
        {"Note#Chapter#Section|  Shown  ", wiki("Note", "Section", std::nullopt, "Shown"), "Shown"},
        {"Note#Heading", wiki("Note", "Heading"), "Note \u203A Heading"},
        {"Note#^abc", wiki("Note", std::nullopt, "abc"), "Note \u203A ^abc"},
        {"Note#^", wiki("Note", std::nullopt, ""), "Note \u203A ^"},
        {"Note#Heading#^blk", wiki("Note", std::nullopt, "blk"), "Note \u203A ^blk"},
        {"Note##", wiki("Note"), "Note"},
        {"#Heading", wiki("", "Heading"), "Heading"},
        {"#^blk", wiki("", std::nullopt, "blk"), "^blk"},
        {"Note|", wiki("Note", std::nullopt, std::nullopt, ""), "Note"},
        {"Note\\|Shown", wiki("Note", std::nullopt, std::nullopt, "Shown"), "Shown"},
        {"Note|a|b", wiki("Note", std::nullopt, std::nullopt, "a|b"), "a|b"},
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
        {"|Shown", std::nullopt, ""},
        {"#", std::nullopt, ""},
        {"a\nb", std::nullopt, ""},
    };
    // In "Note#Chapter#Section|  Shown  " the first pipe splits off the alias, which is trimmed to
    // "Shown", and the last "#" part becomes the heading. Later pipes belong to the alias, so
    // "Note|a|b" gives "a|b". A "^" after the last "#" makes that part a block instead of a
    // heading.
    for (const auto& c : cases) {
        const auto parsed = WikiLinkSyntax::parse(c.inner, WikiLinkSyntax::Form::link);
        EXPECT_EQ(parsed, c.expected) << "inner: " << c.inner;
        // Rows that expect no link have no value to ask for its display text; the comparison above
        // has already checked them.
        if (parsed) {
            // A non-empty alias is shown alone. Otherwise the target and the heading or block are
            // joined, and an empty alias as in "Note|" falls back to the target.
            EXPECT_EQ(parsed->displayText(), c.display) << "inner: " << c.inner;
        }
    }
}

TEST(WikiLinkSyntax, ScanRangesEmbedsAndNesting) {
    struct Case {
        std::string text;
        // A range is a start byte and an end byte that is not included. In "see [[Note]]." the
        // link starts at 4 and takes 8 bytes, so it ends at 12. The two Chinese characters before
        // "[[笔记]]" take 3 bytes each, so that link starts at 6.
        std::vector<WikiLinkMatch> expected;
        const char* fault;
    } cases[] = {
        {"see [[Note]].", {{{4, 12}, wiki("Note")}}, "range covers both bracket pairs"},
        {"![[Pic.png]]",
         {{{0, 12}, wiki("Pic.png", std::nullopt, std::nullopt, std::nullopt, true)}},
         "an embed's range starts at the \"!\""},
        {"| [[Note\\|Shown]] |",
         {{{2, 17}, wiki("Note", std::nullopt, std::nullopt, "Shown")}},
         "a table-cell pipe escape"},
        {"[[]] [[ ]] [[|x]] [[Real]]",
         {{{18, 26}, wiki("Real")}},
         "empty links are skipped and scanning goes on"},
        {"[[a\nb]] [[c]]", {{{8, 13}, wiki("c")}}, "a line break inside the brackets opens no link"},
        {"[[outer [[inner]]", {{{8, 17}, wiki("inner")}}, "of nested openers only the inner one links"},
        {"[[open only", {}, "no closing brackets"},
        {"[[[[a]]", {{{2, 7}, wiki("a")}}, "a run of openers links only the last"},
        {"[[a\n[[b]] [[c\n]] [[d]]",
         {{{4, 9}, wiki("b")}, {{17, 22}, wiki("d")}},
         "closers and line feeds found for an earlier opener still count for later ones"},
        {"中文[[笔记]]", {{{6, 16}, wiki("笔记")}}, "byte ranges after multi-byte text"},
        {"no links here", {}, "no opener"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WikiLinkSyntax::matches(c.text), c.expected) << c.fault;
}

TEST(WikiLinkSyntax, EqualityAndHashTellAbsentFromEmpty) {
    const WikiLink withEmptyAlias = wiki("Note", std::nullopt, std::nullopt, "");
    EXPECT_NE(withEmptyAlias, wiki("Note"));
    // Three values go in and two stay: the second plain link must equal the first and hash alike
    // to be dropped, while the one with the empty alias must remain a separate entry.
    std::unordered_set<WikiLink> set{withEmptyAlias, wiki("Note"), wiki("Note")};
    EXPECT_EQ(set.size(), 2u);
}
