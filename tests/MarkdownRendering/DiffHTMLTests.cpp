// The comparison page against pages kept in golden/diff-NAME.html. After an intended change,
// QUILLET_UPDATE_GOLDEN=1 rewrites them; review the diff.
#include "MarkdownRendering/DiffHTML.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillet {
namespace {

std::filesystem::path goldenPage(const std::string& name) {
    return std::filesystem::path(QUILLET_TESTS_DIR) / "MarkdownRendering" / "golden" /
           ("diff-" + name + ".html");
}

// Reads in binary so line endings reach the comparison unchanged. A file that cannot be opened
// yields an empty string, so a missing golden page shows up as a failed comparison and not as an
// exception.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pair differs in two places: two characters inside one sentence, and a last list item that
// only the new text has.
const char* chineseOld = R"(# 周会记录

- 时间：周一上午十点
- 地点：三楼会议室

本周目标是完成登录页面的改版。
设计稿已经确认，前端下周开始实现。

## 待办

- [ ] 整理需求文档
- [x] 约好评审时间
)";

const char* chineseNew = R"(# 周会记录

- 时间：周一上午十点
- 地点：三楼会议室

本周目标是完成注册页面的改版。
设计稿已经确认，前端下周开始实现。

## 待办

- [ ] 整理需求文档
- [x] 约好评审时间
- [ ] 通知测试同事
)";

TEST(diff_page, GoldenPages) {
    // The "identical" pair differs in its first line ending and in the final newline, so its
    // golden page fixes how those two are treated.
    const struct {
        std::string name, oldText, newText, title;
    } cases[] = {
        {"identical", "a\nb\n", "a\r\nb", "笔记.md"},
        {"escaped-title", "a\n", "b\n", "a<b & \"c\" 'd'"},
        {"one-character", "first\nx < y & z\nlast\n", "first\nx > y & z\nlast\n", "t"},
        // The first removed line pairs with the added one; the second has no partner. The empty
        // line shows as one space.
        {"unpaired", "keep\n\nold one\nold two\n", "keep\n\nold 1\n", "t"},
        {"chinese", chineseOld, chineseNew, "周会记录.md"},
    };
    const bool update = std::getenv("QUILLET_UPDATE_GOLDEN") != nullptr;
    for (const auto& c : cases) {
        const std::string page = DiffHTML::render(c.oldText, c.newText, c.title);
        const auto path = goldenPage(c.name);
        // The temporary stream is closed at the end of this statement, so the read on the next
        // line already sees the new page. A write that failed therefore still fails the test.
        if (update) std::ofstream(path, std::ios::binary) << page;
        EXPECT_EQ(page, readFile(path)) << c.name;
    }
}

TEST(diff_page, Rows) {
    // A removed line has an old number but no new one; the empty second number span must stay. The
    // sign is U+2212, not a hyphen.
    const DiffLine removed{DiffLine::Kind::removed, "a<b", 4, std::nullopt};
    EXPECT_EQ(DiffHTML::row(removed, std::nullopt),
              "<div class=\"diff-line diff-del\"><span class=\"num\">4</span><span class=\"num\"></span>"
              "<span class=\"sign\">\u2212</span><span>a&lt;b</span></div>");
    const DiffLine same{DiffLine::Kind::same, "", 1, 2};
    EXPECT_EQ(DiffHTML::row(same, std::nullopt),
              "<div class=\"diff-line\"><span class=\"num\">1</span><span class=\"num\">2</span>"
              "<span class=\"sign\"></span><span> </span></div>");
}

// Ranges count characters of the unescaped text and exclude their end: {1, 2} in "a&b" is the "&",
// which is escaped only inside its mark. In the third case {2, 4} is dropped whole, not cut to the
// text's three characters.
TEST(diff_page, MarksThatDoNotFitAreSkipped) {
    using R = TextDiff::CharacterRange;
    const struct {
        std::vector<R> marks;
        const char* html;
    } cases[] = {
        {{{1, 2}}, "a<mark>&amp;</mark>b"},
        {{{0, 1}, {2, 3}}, "<mark>a</mark>&amp;<mark>b</mark>"},
        {{{1, 2}, {0, 1}, {2, 4}}, "a<mark>&amp;</mark>b"}, // starts before the cursor; runs past the end
        {{}, "a&amp;b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiffHTML::highlighted("a&b", c.marks), c.html);
    // The letter and its combining accent count as one character, so index 1 is the second
    // ideograph.
    EXPECT_EQ(DiffHTML::highlighted("家\u0301人", std::vector<R>{{1, 2}}), "家\u0301<mark>人</mark>");
}

} // namespace
} // namespace quillet
