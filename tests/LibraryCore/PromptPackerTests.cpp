/*
 * Checks how a list of documents, a template and a question become one or more prompt texts that
 * respect a token limit. Short results are compared whole, so the wording, blank lines and fences
 * are part of the contract; longer ones are searched for the fragments that matter. Documents made
 * of a repeated Chinese character give predictable token counts, which place each case just above
 * or below a splitting threshold. The built-in templates are picked by position, so reordering
 * them changes what these tests exercise.
 */
#include "LibraryCore/Scanning/PromptPacker.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Returning a reference relies on builtIn() handing out a list that outlives the call.
const PromptTemplate& contextTemplate() {
    return PromptTemplate::builtIn()[0];
}
const PromptTemplate& reviewTemplate() {
    return PromptTemplate::builtIn()[1];
}

// Each repetition is estimated as about one token though it takes three bytes, so `count` is
// roughly the token count.
std::string han(std::size_t count) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k)
        out += "字";
    return out;
}

} // namespace

TEST(PromptPacker, EstimateTokens) {
    // Chinese, Japanese and Korean characters count one each, other text a quarter each, rounded
    // up, and blanks alone nothing. "中文abc" is 2 plus 3/4 rounded up, so 3.
    const struct {
        std::string text;
        int tokens;
    } cases[] = {
        {"", 0},        {" \t\n\u3000", 0}, {"abcd", 1},       {"abcde", 2},
        {"中文abc", 3}, {"かな한글", 4},    {"\U00020000", 1}, {"😀", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PromptPacker::estimateTokens(c.text), c.tokens) << c.text;
}

TEST(PromptPacker, OnePartHoldsHeaderSectionAndTrimmedQuestion) {
    // The item has a diff, yet none appears in the expected text because this template does not
    // ask for it.
    const auto chunks =
        PromptPacker::pack({{"/a/x.md", "X", "hello\n", "@@ -1 +1 @@"}}, contextTemplate(), "  why?\n", 8000);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].text,
              "下面是我本地的几份 Markdown 文档，请先通读，之后回答我的问题。\n\n共 1 份文档。\n\n"
              "## 1. X\n路径：/a/x.md\n\n```markdown\nhello\n```\n\n我的问题：why?");
    EXPECT_EQ(chunks[0].index, 0);
    EXPECT_EQ(chunks[0].total, 1);
    EXPECT_EQ(chunks[0].tokens, PromptPacker::estimateTokens(chunks[0].text));
}

TEST(PromptPacker, EmptyListGivesOnePartWithZeroCount) {
    const auto withQuestion = PromptPacker::pack({}, PromptTemplate::builtIn()[2], "总结", 100);
    ASSERT_EQ(withQuestion.size(), 1u);
    EXPECT_EQ(withQuestion[0].text,
              "请阅读下面的文档，用要点总结核心内容、结论和待办事项。\n\n共 0 份文档。\n\n我的问题：总结");
    const auto blankQuestion = PromptPacker::pack({}, PromptTemplate::builtIn()[2], "  \n ", 100);
    EXPECT_EQ(blankQuestion[0].text,
              "请阅读下面的文档，用要点总结核心内容、结论和待办事项。\n\n共 0 份文档。");
}

TEST(PromptPacker, FenceOutgrowsBackticksInTheContent) {
    // The longest run in the content is five backticks, so the fence needs six; a shorter one
    // could be closed by the content itself.
    const auto chunks =
        PromptPacker::pack({{"/p", "T", "a `````b````` c", std::nullopt}}, contextTemplate(), "", 8000);
    EXPECT_NE(chunks[0].text.find("\n``````markdown\na `````b````` c\n``````"), std::string::npos)
        << chunks[0].text;
}

TEST(PromptPacker, DiffPartOnlyWhenTheTemplateAsksAndTheDiffIsNotEmpty) {
    const PromptItem changed{"/p", "T", "x", "-a\n+b\n"};
    const PromptItem emptyDiff{"/q", "U", "y", ""};
    const auto review = PromptPacker::pack({changed, emptyDiff}, reviewTemplate(), "", 8000)[0].text;
    EXPECT_NE(review.find("```markdown\nx\n```\n\n自上次查看以来的改动：\n```diff\n-a\n+b\n```\n\n## 2. U"),
              std::string::npos)
        << review;
    // The search starts at the second heading, so the first document's diff cannot satisfy it.
    EXPECT_EQ(review.find("改动：", review.find("## 2. U")), std::string::npos);
    const auto context = PromptPacker::pack({changed}, contextTemplate(), "", 8000)[0].text;
    EXPECT_EQ(context.find("自上次查看以来的改动"), std::string::npos);
}

TEST(PromptPacker, SectionBudgetIsTheLimitLessFourHundredButAtLeastOneThousand) {
    // About 905 tokens: whole under a budget of 1000, cut under 800.
    const PromptItem item{"/p", "T", han(450) + "\n" + han(450), std::nullopt};
    // 1200 less 400 would be 800, so the document staying whole shows that the floor of 1000
    // applies.
    const auto chunks = PromptPacker::pack({item}, contextTemplate(), "", 1200);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].text.find("（第 "), std::string::npos);
    // About 4,705 tokens against a limit of 5000: cut, since the budget is 4600.
    const PromptItem big{"/p", "T", han(2000) + "\n" + han(2000) + "\n" + han(700), std::nullopt};
    const auto bigChunks = PromptPacker::pack({big}, contextTemplate(), "", 5000);
    EXPECT_NE(bigChunks[0].text.find("## 1. T（第 1/2 段）"), std::string::npos);
}

TEST(PromptPacker, LongDocumentIsCutAtLinesWithOwnFencesAndDiffOnTheLastPiece) {
    const std::string a = han(400), b = han(400), c = han(400);
    const PromptItem item{"/p/doc.md", "Doc", a + "\n" + b + "\n" + c, "+new\n"};
    // The first two lines come to about 800 tokens and the third would make about 1200, so the cut
    // falls before it.
    const auto chunks = PromptPacker::pack({item}, reviewTemplate(), "", 1000); // section budget 1000
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text,
              "【第 1/2 部分】内容较长，分 2 次发送。请先不要回答，收到全部 2 部分后再处理。\n\n"
              "下面这些文档最近被修改了。请审阅改动是否合理，指出问题、遗漏和风险。\n\n共 1 份文档。\n\n"
              "## 1. Doc（第 1/2 段）\n路径：/p/doc.md\n\n```markdown\n" +
                  a + "\n" + b + "\n```");
    EXPECT_EQ(chunks[1].text, "【第 2/2 部分】内容较长，分 2 次发送。这是最后一部分，现在可以开始了。\n\n"
                              "## 1. Doc（第 2/2 段）\n路径：/p/doc.md\n\n```markdown\n" +
                                  c +
                                  "\n```"
                                  "\n\n自上次查看以来的改动：\n```diff\n+new\n```");
}

TEST(PromptPacker, ThreePartsAskToWaitUntilTheLast) {
    std::vector<PromptItem> items;
    // Each document fits the section budget of 1100 uncut, but two together exceed the limit of
    // 1500, so each gets its own part.
    for (int k = 1; k <= 3; ++k)
        items.push_back({"/p/" + std::to_string(k), "D" + std::to_string(k), han(1000), std::nullopt});
    const auto chunks = PromptPacker::pack(items, contextTemplate(), "问题", 1500);
    ASSERT_EQ(chunks.size(), 3u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(
        chunks[0].text.rfind(
            "【第 1/3 部分】内容较长，分 3 次发送。请先不要回答，收到全部 3 部分后再处理。\n\n下面是", 0),
        0u);
    EXPECT_EQ(
        chunks[1].text.rfind(
            "【第 2/3 部分】内容较长，分 3 次发送。请先不要回答，收到全部 3 部分后再处理。\n\n## 2. D2", 0),
        0u);
    EXPECT_EQ(chunks[2].text.rfind(
                  "【第 3/3 部分】内容较长，分 3 次发送。这是最后一部分，现在可以开始了。\n\n## 3. D3", 0),
              0u);
    EXPECT_EQ(chunks[0].text.find("我的问题："), std::string::npos);
    EXPECT_NE(chunks[2].text.find("\n\n我的问题：问题"), std::string::npos);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(chunks[k].index, k);
        EXPECT_EQ(chunks[k].total, 3);
    }
}

TEST(PromptPacker, TemplateJSONNeedsAllFourKeys) {
    const nlohmann::json json = PromptTemplate::builtIn()[3];
    EXPECT_EQ(json.get<PromptTemplate>(), PromptTemplate::builtIn()[3]);
    nlohmann::json missing = json;
    // A missing flag has to be an error and must not be read quietly as false.
    missing.erase("includesDiff");
    EXPECT_THROW(missing.get<PromptTemplate>(), nlohmann::json::exception);
}
