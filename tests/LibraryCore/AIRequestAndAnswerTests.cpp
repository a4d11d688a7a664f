// What the chat service is told about a document, and what its answer becomes.
#include "LibraryCore/AI/AIOutput.hpp"
#include "LibraryCore/AI/AIPayload.hpp"
#include "LibraryCore/AI/AIPrompt.hpp"
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A job in which just the body varies. The path and source are fixed because a later test expects
// "计划.md" and the source's display name from them; no project is set.
AIJob job(std::string body) {
    AIJob job;
    job.path = "/home/a/项目/计划.md";
    job.title = "计划";
    job.body = std::move(body);
    job.source = DocumentSource::codeRepo;
    return job;
}

// Splits at line breaks and keeps empty lines, so that tests can address lines by index. "a\n"
// gives "a" and "", and an empty text gives one empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Each case gives a body and the headings and excerpt expected from it, so a line that lands in
// the wrong one, or in both, fails.
TEST(AIPayload, HeadingsAndExcerptLeaveOutFrontMatterCodeAndInlineTags) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> headings;
        std::string excerpt;
    };
    std::string sixteen;
    for (int i = 1; i <= 16; ++i)
        sixteen += "## 第" + std::to_string(i) + "节\n";
    // A heading needs a space after its # marks: "#idea", a bare "#" and "#" with a tab stay in
    // the excerpt, while seven marks still make a heading. One space is taken off, so "##  两个空格"
    // keeps its second. Lines that remain are trimmed and joined with single spaces.
    const Case cases[] = {
        {"front matter", "---\ntitle: 秘\ntags: [x]\n---\n# 标题\n正文\n", {"标题"}, "正文"},
        {"headings of any level, inline tags and a bare #",
         "## 计划\n#idea 明天\n#\n####### 七级\n#\tx\n##  两个空格\n",
         {"计划", "七级", " 两个空格"},
         "#idea 明天 # #\tx"},
        {"the 16th heading is dropped, also from the excerpt", sixteen + "文字", {}, "文字"},
        {"fences of either marker close each other", "前\n```js\n# 不是标题\ncode\n~~~\n后\n", {}, "前 后"},
        {"an unclosed fence drops the rest", "前\n  ```\n# 不是标题\n后\n", {}, "前"},
        {"blank lines are dropped, blanks trimmed", "\n\n  a  \n\t b\n\n", {}, "a b"},
        {"ideographic spaces are trimmed like ASCII ones", "\u3000# 标题\n\u3000正文", {"标题"}, "正文"},
        {"so are no-break spaces, around a fence too", "\u00a0```\n# 代码\n```\u3000\n尾\u00a0", {}, "尾"},
        {"a heading is cut to 60 characters", "# " + repeated("长", 70), {repeated("长", 60)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AIPayload payload(job(c.body));
        std::vector<std::string> expected = c.headings;
        // This case's fifteen headings are built here instead of in the table, where its list is
        // empty. It is recognised by the start of its name, so the two must change together.
        if (std::string(c.name).starts_with("the 16th")) {
            expected.clear();
            for (int i = 1; i <= 15; ++i)
                expected.push_back("第" + std::to_string(i) + "节");
        }
        EXPECT_EQ(payload.headings, expected);
        EXPECT_EQ(payload.excerpt, c.excerpt);
    }
}

// The limit counts characters as a reader sees them. "中" takes three bytes in UTF-8, so a limit in
// bytes would leave 200 of them, and one in code points would leave 300 thumbs.
TEST(AIPayload, TheExcerptHoldsExactlySixHundredCharacters) {
    EXPECT_EQ(AIPayload(job(std::string(2000, 'a'))).excerpt, std::string(600, 'a'));
    EXPECT_EQ(AIPayload(job(repeated("中", 2000))).excerpt, repeated("中", 600));
    // A skin-toned thumb is one character of two code points.
    EXPECT_EQ(AIPayload(job(repeated("👍🏽", 700))).excerpt, repeated("👍🏽", 600));
    // Short lines are joined until the excerpt passes 599 characters, then cut.
    const AIPayload joined(job(repeated("abcdefghi\n", 100)));
    // Sixty lines of nine letters with 59 spaces make 540 + 59 = 599 characters, which is not yet
    // past the limit. The 61st line is therefore joined too, giving 609, and the cut brings it
    // back to 600.
    EXPECT_EQ(unicode::graphemeCount(joined.excerpt), 600u);
    EXPECT_TRUE(joined.excerpt.starts_with("abcdefghi abcdefghi"));

    const AIPayload payload(job("x"));
    EXPECT_EQ(payload.fileName, "计划.md");
    EXPECT_EQ(payload.sourceName, "代码仓库");
    EXPECT_EQ(payload.title, "计划");
    EXPECT_EQ(payload.projectName, std::nullopt);
}

// Pins the wording and the order of the lines, so a change to the prompt has to be made here as
// well.
TEST(AIPrompt, TheUserMessageHasItsFixedLinesAndOptionalOnes) {
    AIPayload payload;
    payload.fileName = "a.md";
    payload.sourceName = "桌面";
    payload.title = "标题";
    payload.excerpt = "";
    // No vocabulary, project or headings: their lines are left out entirely, which gives twelve.
    // The excerpt is different, as its label stays even when it is empty.
    const auto plain = lines(AIPrompt::user(payload, {}));
    ASSERT_EQ(plain.size(), 12u);
    EXPECT_EQ(
        plain[0],
        R"(请整理下面这篇文档，输出 JSON：{"tags": [...], "type": "...", "summary": "...", "confidence": 0.0})");
    EXPECT_EQ(plain[1], "要求：");
    EXPECT_EQ(plain[2],
              "1. tags：1～2 个，每个不超过 8 个汉字（英文字母、数字两个算一个），概括文档讲的具体主题，"
              "用文档的语言；不要用“文档”“笔记”“Markdown”“说明”这类泛泛的词，也不要和类型重复。");
    EXPECT_EQ(plain[3], "2. 优先使用已有标签里意思相同的那个，没有合适的再新建。");
    EXPECT_EQ(plain[4],
              "3. type 从这些里选一个：plan（计划/待办）、spec（规格/方案/设计）、readme（项目说明）、"
              "note（笔记/会议记录）、log（日志/周报/日记）、prompt（给 AI 的指令/提示词）、"
              "changelog（变更记录）、other。");
    EXPECT_EQ(plain[5], "4. summary：一句话摘要，不超过 40 个字，用文档的语言。");
    EXPECT_EQ(plain[6], "5. confidence：0～1，表示标签是否贴切。");
    EXPECT_EQ(plain[7], "");
    EXPECT_EQ(plain[8], "文件名：a.md");
    EXPECT_EQ(plain[9], "来源：桌面");
    EXPECT_EQ(plain[10], "标题：标题");
    EXPECT_EQ(plain[11], "正文开头：");

    payload.projectName = "quillet";
    payload.headings = {"一", "二"};
    payload.excerpt = "开头";
    const auto full = lines(AIPrompt::user(payload, {"设计", "Rust"}));
    // Three optional lines bring twelve to fifteen. The vocabulary comes in at index 7 and moves
    // the blank line to 8, the project follows the file name at 10, and the headings stand just
    // before the excerpt at 13.
    ASSERT_EQ(full.size(), 15u);
    EXPECT_EQ(full[7], "已有标签：设计、Rust");
    EXPECT_EQ(full[8], "");
    EXPECT_EQ(full[10], "所在项目：quillet");
    EXPECT_EQ(full[13], "小标题：一 / 二");
    EXPECT_EQ(full[14], "正文开头：开头");
}

// Parsing is lenient about the parts of an object: a field that is unusable is dropped or replaced
// by a default, and the rest of the answer still counts.
TEST(AIOutput, AnswersBecomeAtMostTwoAcceptableTagsAKindAndASummary) {
    using Tags = std::vector<AIOutput::Tag>;
    // Cases may leave out the last two fields, which then expect no kind and no summary.
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> vocabulary;
        Tags tags;
        std::optional<DocumentKind> kind;
        std::optional<std::string> summary;
    };
    const Case cases[] = {
        {"three tags give the first two",
         R"({"tags":["前端","性能","缓存"]})",
         {},
         {{"前端", 0.7}, {"性能", 0.7}}},
        {"generic words give way to the next",
         R"({"tags":["笔记","Markdown","NOTES","部署","发布"]})",
         {},
         {{"部署", 0.7}, {"发布", 0.7}}},
        {"the vocabulary's spelling", R"({"tags":["#Design"]})", {"design"}, {{"design", 0.7}}},
        {"full-width and spaced forms normalize", R"({"tags":["  ＡＰＩ　设计 "]})", {}, {{"API 设计", 0.7}}},
        {"case duplicates merge", R"({"tags":["Rust","rust","RUST"]})", {}, {{"Rust", 0.7}}},
        {"duplicates through the vocabulary merge",
         R"({"tags":["Design","design"]})",
         {"DESIGN"},
         {{"DESIGN", 0.7}}},
        {"implausible and non-string tags are skipped",
         R"({"tags":[3,"一个非常非常长的标签名字啊","ok"]})",
         {},
         {{"ok", 0.7}}},
        {"a single string is no list", R"({"tags":"设计"})", {}, {}},
        {"confidence as a string counts as missing",
         R"({"tags":["a1"],"confidence":"0.9"})",
         {},
         {{"a1", 0.7}}},
        {"confidence above one", R"({"tags":["a1"],"confidence":1.5})", {}, {{"a1", 1.0}}},
        {"confidence below zero", R"({"tags":["a1"],"confidence":-1})", {}, {{"a1", 0.0}}},
        {"confidence true", R"({"tags":["a1"],"confidence":true})", {}, {{"a1", 1.0}}},
        {"kind in any case", R"({"type":"Plan"})", {}, {}, DocumentKind::plan},
        {"an unknown kind", R"({"type":"task"})", {}, {}, std::nullopt},
        {"a kind with blanks", R"({"type":" plan"})", {}, {}, std::nullopt},
        {"a kind that is no string", R"({"type":1})", {}, {}, std::nullopt},
        {"a summary trimmed", R"({"summary":"  一句话。\n"})", {}, {}, std::nullopt, "一句话。"},
        {"a blank summary", R"({"summary":" \n "})", {}, {}, std::nullopt, std::nullopt},
        {"a summary cut to 80 characters",
         R"({"summary":")" + repeated("字", 90) + "\"}",
         {},
         {},
         std::nullopt,
         repeated("字", 80)},
        {"an empty object is still an answer", "{}", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = AIOutput::parse(c.content, c.vocabulary);
        // Fatal, because the checks below dereference the result. It ends the whole test, so later
        // cases do not run after a failure here.
        ASSERT_TRUE(output);
        EXPECT_EQ(output->tags, c.tags);
        EXPECT_EQ(output->kind, c.kind);
        EXPECT_EQ(output->summary, c.summary);
    }
}

// An object must be the entire answer. One inside prose or a code fence is refused, not dug out,
// and so is valid JSON of another type, such as a list or a string.
TEST(AIOutput, OnlyAWholeJSONObjectIsAnAnswer) {
    for (const char* content : {"", "not json", "[\"a\"]", "\"text\"", "以下是结果：{\"tags\":[\"a\"]}",
                                "```json\n{\"tags\":[\"a\"]}\n```", "{\"tags\":[\"a\"]} 完"}) {
        SCOPED_TRACE(content);
        EXPECT_EQ(AIOutput::parse(content, {}), std::nullopt);
    }
    EXPECT_TRUE(AIOutput::parse(" \n{\"tags\":[]}\n", {})) << "white space around the object is fine";
}
