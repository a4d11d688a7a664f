/*
 * Checks how links are read out of Markdown and matched to documents. File paths and link targets
 * are both reduced to one key, so they can meet despite differences in case, folder or extension.
 * The extractor records that key with each link, along with its line, anchor and surrounding text.
 * Resolution then picks one of the candidates it is given, or none. All of it works on strings and
 * path text, without files on disk.
 */
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/LinkResolution.hpp"
#include "LibraryCore/Links/MetadataExtractor.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using Strings = std::vector<std::string>;

// The path matters even for short texts: relative links are resolved from its folder, and a link
// to a heading alone takes its key from its file name.
std::vector<ExtractedLink> linksOf(const std::string& text, const std::string& path = "/n/a/doc.md") {
    return MetadataExtractor::extract(text, path).links;
}

// A key is the last path component in lower case without a Markdown extension. Other extensions
// stay, so notes.txt and notes.md do not collide.
TEST(LinkKeyModelTest, KeysOfFilesAndTargetsMeet) {
    EXPECT_EQ(LinkKey::forFile("/Users/a/Notes/Weekly Plan.md"), "weekly plan");
    EXPECT_EQ(LinkKey::forTarget("Projects/Weekly Plan"), "weekly plan");
    EXPECT_EQ(LinkKey::forFile("/x/NOTES.MARKDOWN"), "notes");
    EXPECT_EQ(LinkKey::forFile("/x/notes.txt"), "notes.txt");
    // Surrounding spaces are trimmed, and an "e" with a combining accent gives the same key as
    // "é".
    EXPECT_EQ(LinkKey::normalize("  Cafe\u0301 "), LinkKey::normalize("café"));
    EXPECT_EQ(LinkKey::strippingMarkdownExtension("/p/x.v2/Plan.Md"), "/p/x.v2/Plan");
    EXPECT_EQ(LinkKey::strippingMarkdownExtension("/p/x.md/Plan"), "/p/x.md/Plan")
        << "a folder's dot is no extension";
}

TEST(MetadataExtractorTest, LinesCountTheFrontMatterAndAliasesComeFromIt) {
    const auto metadata =
        MetadataExtractor::extract("---\ntitle: T\nAliases: [One, 'Two', \"Three\"]\nx: 1\n---\n"
                                   "[[Plan]]\n",
                                   "/n/doc.md");
    EXPECT_EQ(metadata.aliases, (Strings{"One", "Two", "Three"}));
    ASSERT_EQ(metadata.links.size(), 1u);
    EXPECT_EQ(metadata.links[0].line, 6);

    struct Case {
        const char* frontMatter;
        Strings aliases;
    };
    // The key is accepted in any case, singular or plural, with values on one line or as a list.
    // Empty entries are dropped, a nested key does not count, and of two matching keys the first
    // wins.
    for (const Case& c : {
             Case{"ALIAS: a, b", {"a", "b"}},
             Case{"aliases:\n  - first\n  - \"\"\n  - 'third'\nnext: x", {"first", "third"}},
             Case{"meta:\n  aliases: [nested]", {}},
             Case{"aliases: []", {}},
             Case{"alias: x\naliases: y", {"x"}},
         }) {
        const std::string text = std::string("---\n") + c.frontMatter + "\n---\nbody\n";
        EXPECT_EQ(MetadataExtractor::extract(text, "/n/doc.md").aliases, c.aliases) << c.frontMatter;
    }
}

// The anchor is stored without "#", but a block reference keeps its "^", which tells it from a
// heading.
TEST(MetadataExtractorTest, WikiLinksEmbedsAndAnchors) {
    const auto links = linksOf("see [[#Intro]], [[Plan#^x1|the plan]] and ![[Plan]]\n");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].target, "");
    EXPECT_EQ(links[0].key, "doc");
    EXPECT_EQ(links[0].anchor, "Intro");
    EXPECT_EQ(links[1].anchor, "^x1");
    EXPECT_EQ(links[1].alias, "the plan");
    EXPECT_EQ(links[1].kind, LinkKind::wiki);
    EXPECT_EQ(links[2].kind, LinkKind::embed);
    EXPECT_EQ(links[2].line, 1);
}

TEST(MetadataExtractorTest, CodeIsNeverReadForLinks) {
    // A fence may be indented or carry text after its opening marks, and one that is not closed
    // hides everything to the end.
    for (const char* text : {
             "`[[Plan]]`\n",
             "~~~\n[[Plan]]\n~~~\n",
             "   ```swift\n[[Plan]]\n```\n",
             "```\nnever closed\n\n[[Plan]]\n",
             "``` [[Plan]]\n```\n",
         })
        EXPECT_TRUE(linksOf(text).empty()) << text;
    // Text after the closing marks does not keep the fence open, so the link below it is found.
    EXPECT_EQ(linksOf("```\ncode\n``` trailing text closes\n[[Plan]]\n").size(), 1u);
    EXPECT_EQ(linksOf("`中文` [[Plan]]\n").size(), 1u);
}

// Two of seven links remain. Images, addresses with a scheme, other file types and links to a
// heading alone are skipped. The first is decoded and resolved from /n/a: ../b/Plan%201.md becomes
// /n/b/Plan 1.md.
TEST(MetadataExtractorTest, MarkdownLinksBecomeAbsolutePathsToMarkdownFiles) {
    const auto links = linksOf("[p](../b/Plan%201.md#Step%202) ![img](pic.md) [w](https://x.org/a.md) "
                               "[m](mailto:a@b.md) [i](image.png) [t](#top) [s](<sub/Note.MD> \"title\")\n");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].target, "/n/b/Plan 1.md");
    EXPECT_EQ(links[0].key, "plan 1");
    EXPECT_EQ(links[0].anchor, "Step 2");
    EXPECT_EQ(links[0].kind, LinkKind::markdown);
    EXPECT_EQ(links[1].target, "/n/a/sub/Note.MD");
    // The third ".." would climb above the root and is dropped there, which leaves /c.
    EXPECT_EQ(MetadataExtractor::normalizedPath("/a/./b/../../../c"), "/c");

    const auto wikiFirst = linksOf("[x](x.md) [[y]]");
    ASSERT_EQ(wikiFirst.size(), 2u);
    EXPECT_EQ(wikiFirst[0].kind, LinkKind::wiki) << "within a line wiki links come first";
}

// The leading tab is trimmed before the cut, so the 200 characters are 150 of "a", the 7 of the
// link with its spaces, and 43 of "b".
TEST(MetadataExtractorTest, ContextIsTheTrimmedLineCutTo200Characters) {
    const std::string line = "\t" + std::string(150, 'a') + " [[P]] " + std::string(150, 'b');
    const auto links = linksOf(line + "\n" + "[[P]] [[P]]\n");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].context.size(), 200u);
    EXPECT_EQ(links[0].context.front(), 'a');
    EXPECT_EQ(links[1].line, 2);
    // Equal in every field, as no position within the line is recorded.
    EXPECT_EQ(links[1], links[2]) << "a link written twice is listed twice";

    const auto mixed = linksOf("no link here\n  [x](x.md) and [[y]]  \n");
    ASSERT_EQ(mixed.size(), 2u);
    for (const auto& link : mixed) {
        EXPECT_EQ(link.line, 2);
        EXPECT_EQ(link.context, "[x](x.md) and [[y]]") << "every link of a line carries its context";
    }
}

// The length is kept in bytes, so positions found in the blanked line are valid in the original.
// Here ten spaces stand for two spaces, two backticks and two characters of three bytes each.
TEST(MetadataExtractorTest, BlankedInlineCodeKeepsTheLineLength) {
    const std::string line = "a `代码` b";
    const std::string blanked = MetadataExtractor::blankingInlineCode(line);
    EXPECT_EQ(blanked.size(), line.size());
    EXPECT_EQ(blanked, "a" + std::string(10, ' ') + "b");
}

// By default a candidate belongs to no project and is of the primary tier, so each test names just
// what it is about.
LinkCandidate candidate(std::int64_t id, const std::string& path, std::optional<std::string> root = {},
                        DocumentTier tier = DocumentTier::primary) {
    return {id, path, std::move(root), tier};
}

std::optional<std::int64_t> chosen(const std::string& target, LinkKind kind,
                                   const std::vector<LinkCandidate>& list, const std::string& source,
                                   std::optional<std::string> project = {}) {
    const auto best = LinkResolution::best(target, kind, list, source, project);
    return best ? std::optional<std::int64_t>(best->id) : std::nullopt;
}

// Each step sets the stronger rule against a weaker one. The project match wins with a longer
// path, and the primary document beats a dependency that has a shorter path and is listed first.
TEST(LinkResolutionTest, PrefersFolderThenProjectThenTierLengthAndOrder) {
    const auto a = candidate(1, "/p/a/Plan.md"), b = candidate(2, "/p/b/Plan.md");
    EXPECT_EQ(chosen("Plan", LinkKind::wiki, {a, b}, "/p/b/src.md"), 2);
    EXPECT_EQ(chosen("Plan", LinkKind::wiki, {b, a}, "/p/b/src.md"), 2);

    const auto inProject = candidate(3, "/q/zzz/Plan.md", "/q");
    EXPECT_EQ(chosen("Plan", LinkKind::wiki, {a, inProject}, "/q/src.md", "/q"), 3);

    const auto dependency = candidate(4, "/p/Plan.md", std::nullopt, DocumentTier::dependency);
    EXPECT_EQ(chosen("Plan", LinkKind::wiki, {dependency, a}, "/z/src.md"), 1);
    EXPECT_EQ(
        chosen("Plan", LinkKind::wiki, {candidate(5, "/p/x/Plan.md"), candidate(6, "/p/Plan.md")}, "/z/s.md"),
        6);
    // Folder, project, tier and length are all equal here, and the winner is still not the first
    // in the list, so the result does not depend on the order in which candidates arrive.
    EXPECT_EQ(chosen("Plan", LinkKind::wiki, {b, a}, "/z/s.md"), 1);
}

TEST(LinkResolutionTest, AFileNameMatchRanksBeforeAnAliasMatchHoweverNearTheAliasLies) {
    // Builds a candidate found through one of its aliases, not through its file name.
    auto alias = [](std::int64_t id, const std::string& path, std::optional<std::string> root = {}) {
        LinkCandidate found = candidate(id, path, std::move(root));
        found.byFileName = false;
        return found;
    };
    // A translation lists the English name as its alias and has the shorter path.
    const auto translation = alias(1, "/v/zh/沙盒仓库.md", "/v");
    const auto named = candidate(2, "/v/en/Getting started/Sandbox vault.md", "/v");
    EXPECT_EQ(
        chosen("Sandbox vault", LinkKind::wiki, {translation, named}, "/v/en/Help and support.md", "/v"), 2);
    EXPECT_EQ(chosen("Sandbox vault", LinkKind::wiki, {named, translation}, "/v/zh/链接.md", "/v"), 2)
        << "even from the alias-bearer's own folder";
    // Among alias matches alone, nearness decides as before.
    EXPECT_EQ(chosen("Plan", LinkKind::wiki, {alias(3, "/p/a.md"), alias(4, "/p/here/longer-name.md")},
                     "/p/here/s.md"),
              4);
}

// Folders in a target must match whole names: /p/box/Plan.md ends in the text "x/Plan.md" but is
// not in a folder x. The .md and .markdown extensions are interchangeable here, and case is
// ignored.
TEST(LinkResolutionTest, FoldersInTheTargetAndMarkdownPathsNarrowTheChoice) {
    const std::vector<LinkCandidate> list = {candidate(1, "/p/x/Plan.md"), candidate(2, "/q/x/plan.markdown"),
                                             candidate(3, "/p/box/Plan.md")};
    EXPECT_EQ(chosen("x/Plan", LinkKind::wiki, {list[2], list[0]}, "/z/s.md"), 1);
    EXPECT_EQ(chosen("x/Plan.md", LinkKind::embed, {list[2], list[1]}, "/z/s.md"), 2);
    EXPECT_EQ(chosen("y/Plan", LinkKind::wiki, list, "/z/s.md"), std::nullopt);
    // A Markdown link names an exact path, so even a single candidate with the right file name
    // elsewhere is refused.
    EXPECT_EQ(chosen("/p/a/Plan.md", LinkKind::markdown, {candidate(9, "/p/b/Plan.md")}, "/z/s.md"),
              std::nullopt);
    EXPECT_EQ(chosen("/p/x/Plan.md", LinkKind::markdown, list, "/z/s.md"), 1);
    // An ignored document is not chosen even when it is the sole candidate, while a held one can
    // be.
    EXPECT_EQ(chosen("Plan", LinkKind::wiki, {candidate(1, "/a.md", {}, DocumentTier::ignored)}, "/s.md"),
              std::nullopt);
    EXPECT_EQ(chosen("Plan", LinkKind::wiki, {candidate(1, "/a.md", {}, DocumentTier::held)}, "/s.md"), 1);
}

} // namespace
} // namespace quillet
