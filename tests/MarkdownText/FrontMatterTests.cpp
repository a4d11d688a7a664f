/*
 * Checks how FrontMatter::split parts a document into a metadata block and a body, and how
 * FrontMatter::title reads a title out of such a block. Each table row goes to one function and
 * its whole result is compared, so a split row fixes block, body and line offset together. Text
 * without an accepted block must come back unchanged as the body. The two functions meet in the
 * form of the block: split hands it out without its fences, and title is given text of that form.
 */
#include "MarkdownText/FrontMatter.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// An empty `frontMatter` still gives the optional a value, which keeps an empty block distinct
// from no block at all. `offset` counts the lines before the body, fences included:
// "---\n---\nBody" has two of them, so its offset is 2.
FrontMatter::Split found(std::string frontMatter, std::string body, int64_t offset) {
    return {std::move(frontMatter), std::move(body), offset};
}
// A refused block costs the document nothing: the opening fence, and a leading U+FEFF too, must
// still be in the body.
FrontMatter::Split none(std::string text) {
    return {std::nullopt, std::move(text), 0};
}

// A YAML block whose closing fence is line `closingLine` of the document.
std::string blockClosedOnLine(int closingLine) {
    // The key line is what makes this a YAML block. The filler lines hold no colon, so on their
    // own they would read as prose between two thematic breaks, and the fence position would no
    // longer decide the result.
    std::string text = "---\nkey: v\n";
    for (int line = 3; line < closingLine; ++line)
        text += "line\n";
    return text + "---\nBody";
}

} // namespace

TEST(FrontMatter, Split) {
    struct Case {
        std::string text;
        FrontMatter::Split expected;
        // Printed on failure, since the rows share one assertion and its line number alone would
        // not tell them apart.
        const char* fault;
    } cases[] = {
        {"---\ntitle: Hello\n---\nBody", found("title: Hello", "Body", 3), "a YAML block"},
        {"---\r\ntitle: Hello\r\n---\r\nBody", found("title: Hello", "Body", 3),
         "CR LF: no CR kept in the block"},
        {"--- \t\nk: v\n---  \nBody", found("k: v", "Body", 3), "fences with trailing spaces"},
        {"---\n---\nBody", found("", "Body", 2), "an empty block is present"},
        {"---\ntitle: x\n---", found("title: x", "", 3), "the closing fence ends the text"},
        {"---\ntitle: x", none("---\ntitle: x"), "no closing fence"},
        {"---\ntitle: x\n", none("---\ntitle: x\n"), "no closing fence, final line feed"},
        {"---", none("---"), "nothing follows the opening fence"},
        {"----\nk: v\n----\n", none("----\nk: v\n----\n"), "four hyphens open nothing"},
        {"--- x\nk: v\n---\n", none("--- x\nk: v\n---\n"), "a word after the fence opens nothing"},
        {"---\nJust a sentence\n---\nText", none("---\nJust a sentence\n---\nText"), "a thematic break"},
        {"---\n# comment\nkey: v\n---\n", found("# comment\nkey: v", "", 4), "a comment is skipped"},
        {"---\n  # indented\n---\n", none("---\n  # indented\n---\n"),
         "an indented \"#\" decides and is no key"},
        {"---\n- a\n- b\n---\nx", found("- a\n- b", "x", 4), "a YAML list"},
        {"---\n\n\t\n---\nx", found("\n\t", "x", 4), "only blank lines"},
        {"---\nurl:http://x\n---\n", none("---\nurl:http://x\n---\n"), "\":\" must precede white space"},
        {"---\n标题: 你好\n---\n", found("标题: 你好", "", 3), "a Chinese key"},
        {"---\nkey:\n---\n", found("key:", "", 3), "a colon that ends the line"},
        {"+++\ntitle = \"x\"\n+++\nBody", found("title = \"x\"", "Body", 3), "a TOML block"},
        {"+++\n[table]\n+++\n", found("[table]", "", 3), "a TOML table header"},
        {"+++\nkey: v\n+++\n", none("+++\nkey: v\n+++\n"), "a YAML key in a TOML block"},
        {"---\nkey: v\n...\nBody", found("key: v", "Body", 3), "\"...\" closes YAML"},
        {"+++\nk = 1\n...\n+++\nB", found("k = 1\n...", "B", 4), "\"...\" is a line in TOML"},
        {"\uFEFF---\nk: v\n---\nBody", found("k: v", "Body", 3), "a leading U+FEFF is skipped"},
        {"\uFEFFPlain", none("\uFEFFPlain"), "U+FEFF stays in a body without front matter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrontMatter::split(c.text), c.expected) << c.fault;
}

TEST(FrontMatter, ClosingFenceWindowEndsAtLine2000) {
    const auto onLine2000 = FrontMatter::split(blockClosedOnLine(2000));
    EXPECT_TRUE(onLine2000.frontMatter.has_value());
    EXPECT_EQ(onLine2000.bodyLineOffset, 2000);
    EXPECT_EQ(onLine2000.body, "Body");

    const std::string late = blockClosedOnLine(2001);
    // One line further and the fence is not found, so the text is treated like one that was never
    // closed.
    EXPECT_EQ(FrontMatter::split(late), none(late));
}

TEST(FrontMatter, Title) {
    struct Case {
        const char* frontMatter;
        // std::nullopt stands both for a missing key and for a value with nothing left after
        // trimming and unquoting; an empty string is not an expected title here.
        std::optional<std::string> title;
        const char* fault;
    } cases[] = {
        {"title: Hello", "Hello", "a plain value"},
        {"date: 1\n\ntitle:  Hello World  \n", "Hello World", "later line, spaces around the value"},
        {"title = \"x\"", "x", "TOML with double quotes"},
        {"title: 'It'", "It", "apostrophes"},
        {"title: \"\"", std::nullopt, "two double quotes leave nothing"},
        {"title: \"", "\"", "one quote is not a pair"},
        {"title: \"a'", "\"a'", "quotes that differ stay"},
        {"Title: x", std::nullopt, "a capitalised key"},
        {"subtitle: x\ntitle: y", "y", "subtitle is another key"},
        {"  title: z", "z", "an indented key"},
        {"title:", std::nullopt, "a key with no value"},
        {"title:\ntitle: later", "later", "a key with no value does not match and is passed over"},
        {"title: \ntitle: later", std::nullopt, "a blank value is empty, and later lines are not looked at"},
        {"title: 中文标题", "中文标题", "a Chinese value"},
        {"name: x", std::nullopt, "no title"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrontMatter::title(c.frontMatter), c.title) << c.fault;
}
