/*
 * Checks how a note is cut down to the part an embed shows: each row passes a note with an
 * optional heading and block id to EmbedSection::extract and compares the returned text exactly,
 * line feeds included.
 */
#include "MarkdownText/EmbedSection.hpp"

#include <gtest/gtest.h>

using namespace quillet;

TEST(EmbedSection, HeadingAndBlockSections) {
    // Asking for "Setup" runs through the deeper "### Detail" and stops at "## Next"; the line
    // feed before that heading is not part of the result.
    const std::string guide = "# Guide\n## Setup\ntext one\n### Detail\ntext two\n## Next\nlast";
    // For "abc" the result starts after the blank line, at "two", and ends with the line holding
    // the id, so "four" is left out although no blank line separates it.
    const std::string blocks = "one\n\ntwo\nthree ^abc\nfour";
    struct Case {
        std::string note;
        std::optional<std::string> heading;
        // Decides the result only when heading is nullopt; the row that sets both expects the
        // heading's section.
        std::optional<std::string> blockID;
        std::string expected;
        const char* fault;
    } cases[] = {
        {guide, "Setup", std::nullopt, "## Setup\ntext one\n### Detail\ntext two",
         "ends before a same-level heading"},
        {guide, "  setup ", std::nullopt, "## Setup\ntext one\n### Detail\ntext two",
         "headings compare by base slug"},
        {guide, "Guide", std::nullopt, guide, "a level-1 section runs to the end"},
        {guide, "Missing", std::nullopt, guide, "an unknown heading gives the whole body"},
        {guide, "Setup", "abc", "## Setup\ntext one\n### Detail\ntext two",
         "the heading wins over a block id"},
        {"#Setup\n####### Setup\n  ## Setup\nbody", "Setup", std::nullopt,
         "#Setup\n####### Setup\n  ## Setup\nbody",
         "no space, seven \"#\" and indented lines are not headings"},
        {blocks, std::nullopt, "abc", "two\nthree ^abc", "the paragraph that carries the id"},
        {"first ^abc\nmore", std::nullopt, "abc", "first ^abc", "a paragraph at the top"},
        {blocks, std::nullopt, "zzz", blocks, "an unknown block gives the whole body"},
        {"---\ntitle: T\n---\n## A\nx", "A", std::nullopt, "## A\nx", "front matter is cut off"},
        {"---\ntitle: T\n---\nbody", std::nullopt, std::nullopt, "body", "no section: the whole body"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmbedSection::extract(c.note, c.heading, c.blockID), c.expected) << c.fault;
}
