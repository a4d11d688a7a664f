/*
 * Checks the text edits that create links and keep them pointing at the right document: visiting
 * lines outside fenced code, applying replacements, renaming link targets and turning plain
 * mentions into wiki links. Everything works on strings, with paths given as text, so no files are
 * needed. Most tests are tables of input and expected output, often with the number of links
 * changed, and unchanged text with a count of zero is as much a part of the contract as a
 * successful edit.
 */
#include "LibraryCore/Links/LinkRewriter.hpp"
#include "LibraryCore/Links/MentionLinker.hpp"
#include "LibraryCore/Links/TextLines.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(TextLines, CodeFencesAreHandedBackAndLinesKeepTheirCount) {
    std::vector<std::size_t> seen;
    const std::string text = "a\n  ~~~\nb\n~~~~ closes\n```swift\nc\n```\nd\r\n";
    const std::string out = TextLines::mapOutsideCode(text, [&](std::size_t index, std::string_view line) {
        seen.push_back(index);
        return "<" + std::string(line) + ">";
    });
    // A carriage return stays part of the line handed over, and the final newline leaves an empty
    // last line that is visited too.
    EXPECT_EQ(out, "<a>\n  ~~~\nb\n~~~~ closes\n```swift\nc\n```\n<d\r>\n<>");
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 7, 8}));

    const std::string unclosed = TextLines::mapOutsideCode(
        "x\n```\ny", [](std::size_t, std::string_view) { return std::string("!"); });
    EXPECT_EQ(unclosed, "!\n```\ny") << "a fence never closed hides the rest";
}

// Each entry gives start, length and new text. Sorted by start, Z replaces "a" and X replaces
// "bc"; Y starts at 2, inside X's range of 1 to 3, and is skipped; "de" stays and "!" replaces
// "f". X may begin exactly where Z ends.
TEST(TextLines, ReplacementsApplyByStartAndSkipOverlaps) {
    std::size_t applied = 0;
    EXPECT_EQ(TextLines::replacing("abcdef", {{2, 2, "Y"}, {0, 1, "Z"}, {1, 2, "X"}, {5, 1, "!"}}, &applied),
              "ZXde!");
    EXPECT_EQ(applied, 3u) << "the replacement starting inside an applied one is skipped";
    EXPECT_EQ(TextLines::replacing("abc", {}, &applied), "abc");
    // The counter is set anew on each call, so the 3 from before does not carry over.
    EXPECT_EQ(applied, 0u);
}

struct RewriteCase {
    const char* text;
    const char* expected;
    std::size_t count;
};

// Wiki links are recognized by their target text, Markdown links by the path they resolve to from
// the source's folder. From /n/src.md, ../n/Old.md and sub/../Old.md both reach /n/Old.md and
// change, while ../m/Old.md reaches another file. Folders, headings, aliases, titles and spacing
// stay as written. Embeds count as wiki links, but Markdown images are left alone.
TEST(LinkRewriter, RewritesOnlyTheFileNameOfLinksToTheRenamedDocument) {
    // These are targets as spelled in links, without heading or alias, so one document can appear
    // under several spellings.
    const std::set<std::string> targets{"Old", "Old.md", "docs/Old"};
    for (const RewriteCase& c : {
             RewriteCase{"[[Old]]", "[[New]]", 1},
             RewriteCase{"see [[Old.md|see]].", "see [[New.md|see]].", 1},
             RewriteCase{"[[docs/Old#Intro|see]]", "[[docs/New#Intro|see]]", 1},
             RewriteCase{"![[Old]] and [[Old#^b1]]", "![[New]] and [[New#^b1]]", 2},
             RewriteCase{"[[ Old ]]", "[[ New ]]", 1},
             RewriteCase{"| a | [[Old\\|alias]] |", "| a | [[New\\|alias]] |", 1},
             RewriteCase{"[[Other]] `[[Old]]` `a`", "[[Other]] `[[Old]]` `a`", 0},
             RewriteCase{"```\n[[Old]]\n```\n[[Old]]", "```\n[[Old]]\n```\n[[New]]", 1},
             RewriteCase{"[o](Old.md) and [p](../n/Old.md#Intro \"Title\")",
                         "[o](New.md) and [p](../n/New.md#Intro \"Title\")", 2},
             RewriteCase{"[o](<sub/../Old.md>)", "[o](<sub/../New.md>)", 1},
             RewriteCase{"[o](../m/Old.md) [o](/m/Old.md) ![i](Old.md)",
                         "[o](../m/Old.md) [o](/m/Old.md) ![i](Old.md)", 0},
             RewriteCase{"`[o](Old.md)` [[Old]]\r", "`[o](Old.md)` [[New]]\r", 1},
             RewriteCase{"中文 [[Old]] [o](Old.md)", "中文 [[New]] [o](New.md)", 2},
         }) {
        const auto result = LinkRewriter::rewrite(c.text, "/n/src.md", "/n/Old.md", "/n/New.md", targets);
        EXPECT_EQ(result.text, c.expected) << c.text;
        EXPECT_EQ(result.count, c.count) << c.text;
    }

    const auto unrecorded =
        LinkRewriter::rewrite("[[Old]] [o](Old.md)", "/n/src.md", "/n/Old.md", "/n/New.md", {});
    EXPECT_EQ(unrecorded.text, "[[Old]] [o](New.md)")
        << "wiki links are rewritten only under the targets the index resolved to the document";
}

// Markdown destinations escape characters that would break them, such as the space, "%" and
// parentheses, while wiki links take the name as it is. Letters beyond ASCII follow the old link:
// a percent-encoded name gets a percent-encoded successor, and a name written plainly stays
// readable with just its space escaped.
TEST(LinkRewriter, DestinationsKeepTheirEncoding) {
    struct Case {
        const char* text;
        const char* oldPath;
        const char* newPath;
        const char* expected;
    };
    for (const Case& c : {
             Case{"[o](Old.md) [[Old]]", "/n/Old.md", "/n/New Plan.md", "[o](New%20Plan.md) [[New Plan]]"},
             Case{"[o](Old.md)", "/n/Old.md", "/n/a%(b).md", "[o](a%25%28b%29.md)"},
             Case{"[o](%E6%97%A7.md)", "/n/旧.md", "/n/新.md", "[o](%E6%96%B0.md)"},
             Case{"[o](sub/%E6%97%A7.md)", "/n/sub/旧.md", "/n/sub/新 计划.md",
                  "[o](sub/%E6%96%B0%20%E8%AE%A1%E5%88%92.md)"},
             Case{"[o](旧.md)", "/n/旧.md", "/n/新 计划.md", "[o](新%20计划.md)"},
         }) {
        const auto result = LinkRewriter::rewrite(c.text, "/n/src.md", c.oldPath, c.newPath, {"Old"});
        EXPECT_EQ(result.text, c.expected) << c.text << " → " << c.newPath;
    }
}

// The extension is written when the old link had one: [[Old]] becomes [[New]], but [[Old.MD]]
// becomes [[New.md]], in the new name's spelling. Exactly one extension is removed, so
// report.md.md gives report.md.
TEST(LinkRewriter, OneWikiLink) {
    struct Case {
        const char* link;
        const char* newName;
        // Empty when there is nothing to rename: a link to a heading alone has no file name, and
        // an incomplete link is not a link.
        std::optional<std::string> expected;
    };
    for (const Case& c : {
             Case{"[[Old]]", "New.md", "[[New]]"},
             Case{"[[Old.MD]]", "New.md", "[[New.md]]"},
             Case{"[[a/b/Old#H|x]]", "report.md.md", "[[a/b/report.md#H|x]]"},
             Case{"[[/Old]]", "New.md", "[[/New]]"},
             Case{"[[Old]]", "readme", "[[readme]]"},
             Case{"![[\tOld |x]]", "New.md", "![[\tNew |x]]"},
             Case{"[[#Intro]]", "New.md", std::nullopt},
             Case{"[[Old", "New.md", std::nullopt},
             Case{"![Old]]", "New.md", std::nullopt},
         })
        EXPECT_EQ(LinkRewriter::renamedWikiLink(c.link, c.newName), c.expected) << c.link;
}

struct MentionCase {
    const char* text;
    const char* expected;
    std::size_t count;
};

// The mention is the name searched for and the target is the document to link. When they differ by
// more than case or composition, the found text is kept as the alias.
void expectMentions(const char* mention, const char* target, std::initializer_list<MentionCase> cases) {
    for (const MentionCase& c : cases) {
        const auto result = MentionLinker::link(c.text, mention, target);
        EXPECT_EQ(result.text, c.expected) << mention << " in " << c.text;
        EXPECT_EQ(result.count, c.count) << mention << " in " << c.text;
    }
}

// A letter or digit next to the match makes it part of a longer word, including letters beyond
// ASCII such as "é"; an apostrophe or parenthesis does not. A combining mark after the "n" changes
// that character, so the match fails.
TEST(MentionLinker, LinksWholeWordsAndKeepsTheirSpelling) {
    expectMentions("Plan", "Plan",
                   {
                       {"My plan is ready", "My [[plan]] is ready", 1},
                       {"Planning, Plan2, 2Plan", "Planning, Plan2, 2Plan", 0},
                       {"Plan's", "[[Plan]]'s", 1},
                       {"plan PLAN\n(Plan)", "[[plan]] [[PLAN]]\n([[Plan]])", 3},
                       {"Plan\u0303 is one character", "Plan\u0303 is one character", 0},
                       {"éPlan Plané", "éPlan Plané", 0},
                   });
    expectMentions("Weekly Plan", "weekly-plan", {{"Weekly Plan!", "[[weekly-plan|Weekly Plan]]!", 1}});
    // Composed and decomposed spellings both match, and the text keeps the form it had.
    expectMentions("été", "Été",
                   {{"un ÉTÉ chaud, e\u0301te\u0301", "un [[ÉTÉ]] chaud, [[e\u0301te\u0301]]", 2}});
}

// Chinese is written without spaces between words, so a name such as 周报 may match in the middle of
// a run. One ASCII letter in the name, as in Q3周报, brings the word rule back: 见 directly before it
// blocks the match, a space does not.
TEST(MentionLinker, NamesWithoutASCIILettersMatchInsideWords) {
    expectMentions("周报", "周报", {{"本周周报已发", "本周[[周报]]已发", 1}});
    expectMentions("Q3周报", "Q3周报",
                   {
                       {"Q3周报一", "Q3周报一", 0},
                       {"见Q3周报", "见Q3周报", 0},
                       {"见 Q3周报。", "见 [[Q3周报]]。", 1},
                   });
    expectMentions("项目计划", "roadmap", {{"项目计划", "[[roadmap|项目计划]]", 1}});
}

TEST(MentionLinker, NeverTouchesCodeLinksAddressesOrFrontMatter) {
    expectMentions("Plan", "Plan",
                   {
                       {"`Plan` [[Plan]] [[Other|Plan]] [Plan](x.md) [x](Plan.md) ![Plan](p.png)",
                        "`Plan` [[Plan]] [[Other|Plan]] [Plan](x.md) [x](Plan.md) ![Plan](p.png)", 0},
                       {"https://x.org/Plan <http://x.org/a?Plan> Plan",
                        "https://x.org/Plan <http://x.org/a?Plan> [[Plan]]", 1},
                       {"```\nPlan\n```\n~~~\nPlan", "```\nPlan\n```\n~~~\nPlan", 0},
                       {"---\ntitle: Plan\n---\nPlan", "---\ntitle: Plan\n---\n[[Plan]]", 1},
                       {"No mention here", "No mention here", 0},
                   });
    // The first pass turns the Chinese name into [[roadmap|项目计划]]. The second must skip the
    // "roadmap" inside that link and take the bare word, so several names can be linked one after
    // another without nesting.
    const auto once = MentionLinker::link("项目计划 and roadmap", "项目计划", "roadmap");
    const auto twice = MentionLinker::link(once.text, "roadmap", "roadmap");
    EXPECT_EQ(twice.text, "[[roadmap|项目计划]] and [[roadmap]]")
        << "a link made for the first name is an existing link for the second";
    // An empty name could match at every position, so it has to link nothing.
    EXPECT_EQ(MentionLinker::link("Plan", "", "Plan").count, 0u);
}

} // namespace
} // namespace quillet
