/*
 * Checks how ScanRuleMatcher turns rules, root folders and a home folder into decisions about
 * paths: whether to enter a folder, whether to index a file or folder, and whether something
 * belongs to a dependency. The tests create none of these paths. Most use defaultMatcher(), where
 * one folder is both the only root and the home; the tests of rule syntax and precedence build
 * their own rules. shouldEnter() answers for a folder met on the way down, while the indexable
 * checks also have to notice blocked folders higher up in the path.
 */
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

const std::string home = "/home/a";
// The mirror lies below the hidden folder .local, so the folders leading to it must be open while
// their other children stay closed.
const std::string mirror = "/home/a/.local/share/cn.ferrow.quillet/备忘录.noindex";

ScanRuleMatcher defaultMatcher() {
    return ScanRuleMatcher(ScanRules::defaultRules(), {home}, home);
}

} // namespace

TEST(ScanRuleMatcher, ShouldEnterWithDefaultRules) {
    const auto matcher = defaultMatcher();
    // A pattern of several components blocks only the full run: .cursor/extensions is closed,
    // p/extensions is open. The name "build" is closed under p but open in the mirror, where only
    // hidden folders are refused. A dot alone does not close a folder, as v1.2 shows; the
    // extension has to be a blocked one.
    const struct {
        std::string directory;
        bool enter;
    } cases[] = {
        {"/home/a", true},
        {"/home/a/Library", true}, // leads to the included cloud folders
        {"/home/a/Library/Caches", false},
        {"/home/a/Library/Mobile Documents", true},
        {"/home/a/Library/Mobile Documents/x", true},
        {"/home/a/Library/Mobile Documents/x/y", true},
        {"/home/a/Library/Mobile Documents/.Trash", false},
        {"/home/a/p", true},
        {"/home/a/p/node_modules", false},
        {"/home/a/p/.git", false},
        {"/home/a/p/.claude", true},
        {"/home/a/.cursor", true},
        {"/home/a/.cursor/extensions", false}, // two-component pattern
        {"/home/a/p/extensions", true},
        {"/home/a/p/build", false},
        {"/home/a/p/foo.egg-info", false}, // wildcard pattern
        {"/home/a/go/pkg", false},
        {"/home/a/go", true},
        {"/home/a/Pictures/Photos Library.photoslibrary", false},
        {"/home/a/p/App.xcodeproj", false},
        {"/home/a/p/Tool.APP", false}, // extension compared lower-cased
        {"/home/a/p/v1.2", true},
        {"/home/a/.local", true}, // leads to the notes mirror
        {"/home/a/.local/share", true},
        {"/home/a/.local/share/other", false},
        {"/home/a/.local/share/other/deeper", false},
        {mirror, true},
        {mirror + "/文件夹", true},
        {mirror + "/文件夹/build", true}, // everything inside the mirror but hidden folders
        {mirror + "/.hidden", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matcher.shouldEnter(c.directory), c.enter) << c.directory;
}

TEST(ScanRuleMatcher, IndexableFilesAndFolders) {
    const auto matcher = defaultMatcher();
    // A file needs a Markdown extension in any case, a root above it, and no blocked folder
    // anywhere on its path. The dot in notes.d belongs to the folder, so README there has no
    // extension.
    const struct {
        std::string file;
        bool indexable;
    } cases[] = {
        {"/home/a/notes/Plan.MARKDOWN", true},
        {"/home/a/a.mdc", true},
        {"/home/a/notes.d/README", false},
        {"/home/a/notes/a.txt", false},
        {"/tmp/x.md", false}, // no root
        {"/home/a/Library/Caches/x.md", false},
        {"/home/a/p/node_modules/pkg/README.md", false}, // a blocked folder above the parent
        {"/home/a/Library/Mobile Documents/com~apple~CloudDocs/n.md", true},
        {mirror + "/n.md", true},
        {"/home/a/.local/share/other/n.md", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matcher.isIndexableFile(c.file), c.indexable) << c.file;
    EXPECT_TRUE(matcher.isIndexableDirectory("/home/a/p/docs"));
    // The last folder, refs, is harmless by itself; the .git above it is what rules the path out.
    EXPECT_FALSE(matcher.isIndexableDirectory("/home/a/p/.git/refs"));
    EXPECT_FALSE(matcher.isIndexableDirectory("/srv"));
}

TEST(ScanRuleMatcher, Dependencies) {
    const auto matcher = defaultMatcher();
    // Folder names count at any depth, so vendor is found although it is not the file's direct
    // parent.
    EXPECT_TRUE(matcher.isDependency("/home/a/p/vendor/lib/README.md"));
    EXPECT_TRUE(matcher.isDependency("/home/a/.claude/plugins/x/README.md"));
    EXPECT_TRUE(matcher.isDependency("/home/a/p/a/third_party/b/c.md"));
    EXPECT_FALSE(matcher.isDependency("/home/a/p/vendor.md"));              // the file name is not a folder
    EXPECT_FALSE(matcher.isDependency("/home/a/p/.claude/x/plugins/y.md")); // the run must be consecutive
}

TEST(ScanRuleMatcher, LongestPrefix) {
    // Prefixes end at whole components: "/Users/ab" starts with the letters of "/Users/a" but is
    // not inside it. A path is a prefix of itself, and the longest match wins whatever the order
    // of the list.
    const std::vector<std::string> list = {"/Users/a", "/Users/a/b"};
    EXPECT_EQ(ScanRuleMatcher::longestPrefix(list, "/Users/a/b/c.md"), "/Users/a/b");
    EXPECT_EQ(ScanRuleMatcher::longestPrefix(list, "/Users/a/b"), "/Users/a/b");
    EXPECT_EQ(ScanRuleMatcher::longestPrefix(list, "/Users/ab"), std::nullopt);
    // The root already ends in a slash, so a check that simply added one would look for "//" and
    // miss every path.
    EXPECT_EQ(ScanRuleMatcher::longestPrefix({"/"}, "/any/path"), "/");
    EXPECT_EQ(ScanRuleMatcher::longestPrefix({"/x", "/x"}, "/x/y"), "/x");
}

TEST(ScanRuleMatcher, RuleSyntax) {
    // The first list excludes folders and the last one marks dependencies. Blank entries have to
    // be dropped, or a pattern without components could match any path. Of "a//b" the run a/b
    // remains, which closes p/a/b but not p/b.
    const ScanRules rules{
        {"", "   ", "#node_modules", "build/", "\tdist\t", "a//b"},
        {},
        {"~/"},
    };
    const ScanRuleMatcher matcher(rules, {home}, home);
    EXPECT_TRUE(matcher.shouldEnter("/home/a/p/node_modules")) << "a comment adds no rule";
    EXPECT_TRUE(matcher.shouldEnter("/home/a/p/#node_modules")) << "a comment adds no rule";
    EXPECT_FALSE(matcher.shouldEnter("/home/a/p/build")) << "trailing slash dropped";
    EXPECT_FALSE(matcher.shouldEnter("/home/a/p/dist")) << "tabs trimmed";
    EXPECT_FALSE(matcher.shouldEnter("/home/a/p/a/b")) << "empty component dropped";
    EXPECT_TRUE(matcher.shouldEnter("/home/a/p/b"));
    EXPECT_TRUE(matcher.isDependency("/home/a/x.md")) << "\"~/\" is the home folder";
    EXPECT_FALSE(matcher.isDependency("/tmp/x.md"));
}

TEST(ScanRuleMatcher, IncludedPathAsLongAsAnExcludedOneWins) {
    ScanRules rules = ScanRules::defaultRules();
    // The default rules already include this same path, so both sides match at equal length and
    // the tie must go to the included one.
    rules.excluded.push_back("/home/a/Library/Mobile Documents");
    const ScanRuleMatcher matcher(rules, {home}, home);
    EXPECT_TRUE(matcher.shouldEnter("/home/a/Library/Mobile Documents/x"));
    EXPECT_TRUE(matcher.isIndexableFile("/home/a/Library/Mobile Documents/x/n.md"));
}

TEST(ScanRuleMatcher, IsMarkdown) {
    // Case is ignored and only the last extension of the file name counts. So a.md.bak, a bare
    // "md" without a dot, and README in a folder named x.md are not Markdown.
    for (const char* path : {"a.md", "/x/b.Markdown", "c.MDOWN", "d.mkd", "e.mkdn", "f.mdwn", "g.mdc"})
        EXPECT_TRUE(ScanRuleMatcher::isMarkdown(path)) << path;
    for (const char* path : {"a.txt", "/x/README", "/x.md/README", "a.md.bak", "md"})
        EXPECT_FALSE(ScanRuleMatcher::isMarkdown(path)) << path;
}
