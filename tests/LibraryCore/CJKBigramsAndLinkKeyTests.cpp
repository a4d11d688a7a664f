#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Links/LinkKey.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(CJKBigramsTest, PairsAdjacentCJKScalarsOfEachRun) {
    struct Case {
        const char* input;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"你好世界", "你好 好世 世界"},
             {"你好，世界", "你好 世界"}, // full-width punctuation ends a run
             {"a中b文c", ""},
             {"plain text", ""},
             {"中", ""},
             {"ひらがなカ", "ひら らが がな なカ"},
             {"한국어 text", "한국 국어"},
             {"𠀀𠀁", "𠀀𠀁"}, // beyond the basic plane
             {"中\n文", ""},
             // Invalid bytes read as U+FFFD, which ends a run; a cut sequence does not swallow
             // the character after it.
             {"中\xFF文", ""},
             {"\xE4\xB8中文", "中文"},
             {"中文\xE4\xB8", "中文"},
             {"\xE4\xB8\xAD\xE6\x96\x87", "中文"},
         }) {
        EXPECT_EQ(CJKBigrams::text(c.input), c.expected) << c.input;
    }
}

TEST(LinkKeyTest, FileKeyIsTheNormalizedNameWithoutMarkdownExtension) {
    struct Case {
        const char* path;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {"/notes/Alpha.md", "alpha"},
             {"/notes/Plan.MARKDOWN", "plan"},
             {"/notes/read.me.mdx", "read.me.mdx"}, // not a Markdown extension
             {"/notes/archive.tar.md", "archive.tar"},
             {"/notes/\t Spaced Name .md", "spaced name"},
             {"/notes/Cafe\xCC\x81.md", "caf\xC3\xA9"}, // decomposed é composes
             {"/notes/\xE3\x80\x80全角.md", "全角"},    // ideographic space is a blank
             {"/notes/.md", ".md"},
             {"relative.mdc", "relative"},
         }) {
        EXPECT_EQ(LinkKey::forFile(c.path), c.expected) << c.path;
    }
    EXPECT_EQ(LinkKey::normalize(" A\n"), "a\n"); // line breaks are not trimmed
}

} // namespace
} // namespace quillet
