/*
 * Checks which source, kind, tier and project the classifier gives a document, from path rules,
 * from user folders read out of a settings text and from marker folders on disk. Each of these
 * tests builds a classifier for one home folder and hands a table of relative paths to a shared
 * helper, which joins them to that home and compares the results. The rows of one table go through
 * the same classifier in order, so what it cached for a folder in one row is in play for the later
 * ones. A separate test covers how names are split into words.
 */
#include "LibraryCore/Scanning/DocumentClassifier.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using S = DocumentSource;
using K = DocumentKind;
using T = DocumentTier;

namespace {

std::shared_ptr<const ScanRuleMatcher> matcherFor(const std::string& home) {
    return std::make_shared<ScanRuleMatcher>(ScanRules::defaultRules(), std::vector<std::string>{home}, home);
}

struct Case {
    std::string path; // relative to the home folder
    S source;
    K kind;
    T tier;
    // Without a value the row expects no project at all, and then no project name either.
    std::optional<std::string> project; // project root relative to the home folder
    std::string projectName = {};       // when it is not the root's last component
};

// Failures do not stop the loop, so one run reports each wrong row, with its relative path as the
// message.
void expectCases(DocumentClassifier& classifier, const std::string& home, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The source alone comes first, so that folders shared by several cases are cached by
        // either call: a file name must never leak into what a folder's later files get.
        EXPECT_EQ(storedName(classifier.source(home + "/" + c.path)), storedName(c.source)) << c.path;
        const auto result = classifier.classify(home + "/" + c.path);
        EXPECT_EQ(storedName(result.source), storedName(c.source)) << c.path;
        EXPECT_EQ(storedName(result.kind), storedName(c.kind)) << c.path;
        EXPECT_EQ(storedValue(result.tier), storedValue(c.tier)) << c.path;
        // The classifier reports absolute roots: "p" becomes "/quillet-no-such-folder/u/p" under
        // the fixed home.
        const auto root = c.project ? std::optional<std::string>(home + "/" + *c.project) : std::nullopt;
        EXPECT_EQ(result.projectRoot, root) << c.path;
        // The expected name is derived, so that rows need not repeat it: "Documents/Work" gives
        // "Work". An explicit name overrides this, but without a root it is ignored.
        const auto name = !root                   ? std::nullopt
                          : c.projectName.empty() ? std::optional<std::string>(pathtext::lastComponent(*root))
                                                  : std::optional<std::string>(c.projectName);
        EXPECT_EQ(result.projectName, name) << c.path;
    }
}

} // namespace

TEST(DocumentClassifier, PathRulesWithAFixedHome) {
    const std::string home = "/quillet-no-such-folder/u"; // nothing below it exists: no markers
    DocumentClassifier classifier(matcherFor(home), home, UserDirectories::fallback(home));
    // Serves as both the path prefix and the expected root of the last row. That row passes
    // through a vendor folder yet stays primary, unlike p/vendor/lib/README.md, and its project
    // name lacks the ".noindex" ending.
    const std::string mirror = ".local/share/cn.ferrow.quillet/备忘录.noindex";
    // Without markers, the root expected for an ordinary path is the first folder below the home
    // or below a user folder: Documents/Work/ProjectX/notes/a.md gives Documents/Work. A file
    // lying directly in the home or in a user folder has no project.
    expectCases(
        classifier, home,
        {
            {"p/.claude/CLAUDE.md", S::claudeCode, K::prompt, T::primary, "p"},
            {"p/.claude/commands/review.md", S::claudeCode, K::prompt, T::primary, "p"},
            {"p/.claude/plugins/x/README.md", S::claudeCode, K::readme, T::dependency, "p"},
            {"p/vendor/lib/README.md", S::other, K::readme, T::dependency, "p"},
            {"p/AGENTS.md", S::agentsMD, K::prompt, T::primary, "p"},
            {"p/GEMINI.md", S::gemini, K::prompt, T::primary, "p"},
            {"p/.github/copilot-instructions.md", S::otherAgent, K::prompt, T::primary, "p"},
            {"p/.aider.chat.history.md", S::otherAgent, K::other, T::primary, "p"},
            {".cursor/rules/style.mdc", S::cursor, K::prompt, T::primary, ".cursor"},
            {"code/.claude/worktrees/feature-x/README.md", S::appWorkspace, K::readme, T::primary,
             "code/.claude"},
            {"x/2024-05-01T10-20-30/a.md", S::appWorkspace, K::other, T::primary, "x"},
            {"x/12024-05-01T10-20-30/a.md", S::other, K::other, T::primary,
             "x"}, // stamp inside a longer number
            {"Downloads/CHANGELOG.md", S::downloads, K::changelog, T::primary, std::nullopt},
            {"Desktop/会议纪要.md", S::desktop, K::note, T::primary, std::nullopt},
            {"Documents/a.md", S::documents, K::other, T::primary, std::nullopt},
            {"Documents/Work/ProjectX/notes/a.md", S::documents, K::note, T::primary, "Documents/Work"},
            {"Library/Mobile Documents/com~apple~CloudDocs/Plans/roadmap.md", S::iCloudDrive, K::plan,
             T::primary, "Library/Mobile Documents/com~apple~CloudDocs/Plans"},
            {"Library/CloudStorage/Drive/x/a.md", S::cloudStorage, K::other, T::primary,
             "Library/CloudStorage/Drive/x"},
            {"p/changelog.md", S::other, K::changelog, T::primary, "p"},
            {"p/ChangeLog.md", S::other, K::log, T::primary, "p"}, // the words change and log
            {"p/docs/releaseNotes_v2.md", S::other, K::changelog, T::primary, "p"},
            {"p/HTMLParser-plan.md", S::other, K::plan, T::primary, "p"},
            {"p/specs/api.md", S::other, K::design, T::primary, "p"},
            {"p/2024-06-01 周会.md", S::other, K::log, T::primary, "p"},
            {"p/journal/x.md", S::other, K::log, T::primary, "p"},
            {"notes/提示词.md", S::other, K::prompt, T::primary, "notes"},
            {"a.md", S::other, K::other, T::primary, std::nullopt},
            {mirror + "/vendor/n.md", S::appleNotes, K::note, T::primary, mirror, "备忘录"},
        });
}

TEST(DocumentClassifier, Words) {
    using W = std::set<std::string>;
    // Both the step from a small letter to a capital and the underscore split, while a digit stays
    // with the letters before it. The result is a lowercase set, so order and repeats are lost.
    EXPECT_EQ(DocumentClassifier::words("releaseNotes_v2"), (W{"release", "notes", "v2"}));
    // A run of capitals is not parted from the word after it, so HTMLParser-plan.md above can be
    // recognised only by its "plan".
    EXPECT_EQ(DocumentClassifier::words("HTMLParser"), (W{"htmlparser"}));
    EXPECT_EQ(DocumentClassifier::words("v2Api"), (W{"v2", "api"}));
    // Chinese characters separate words but form none, so the kinds expected for 会议纪要.md and
    // 提示词.md cannot come from this set.
    EXPECT_EQ(DocumentClassifier::words("会议notes记录Plan"), (W{"notes", "plan"}));
    EXPECT_EQ(DocumentClassifier::words("中文"), W{});
}

TEST(DocumentClassifier, LocalisedUserFolders) {
    const std::string home = "/quillet-no-such-folder/u";
    // The input mixes a comment line, paths below $HOME, an absolute path outside it and a key for
    // a folder that is not checked here. $HOME must become the home passed in, not the one of the
    // process.
    const auto folders = UserDirectories::parse("# written by xdg-user-dirs-update\n"
                                                "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                                "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
                                                "XDG_DOCUMENTS_DIR=\"/data/文档\"\n"
                                                "XDG_MUSIC_DIR=\"$HOME/\"\n",
                                                home);
    EXPECT_EQ(folders.desktop, home + "/桌面");
    EXPECT_EQ(folders.downloads, home + "/下载");
    EXPECT_EQ(folders.documents, "/data/文档");
    DocumentClassifier classifier(matcherFor(home), home, folders);
    // Only the parsed folders count as user folders: 下载 is now downloads and makes no project,
    // while Downloads is an ordinary folder and so becomes a project root itself.
    expectCases(
        classifier, home,
        {
            {"下载/CHANGELOG.md", S::downloads, K::changelog, T::primary, std::nullopt},
            {"桌面/a/b.md", S::desktop, K::other, T::primary, "桌面/a"},
            {"Downloads/a.md", S::other, K::other, T::primary, "Downloads"}, // no longer a user folder
        });
    // If this were kept, the desktop would be the home folder itself and hold every document below
    // it.
    EXPECT_EQ(UserDirectories::parse("XDG_DESKTOP_DIR=\"$HOME/\"\n", home).desktop, std::nullopt)
        << "a user folder set to the home folder is disabled";
}

TEST(DocumentClassifier, MarkersInARealTree) {
    quillet::testing::TemporaryDirectory home;
    // The markers must exist before the first case runs, because the classifier caches what it
    // finds for a folder.
    for (const char* folder : {"Projects/app/.git", "Documents/app/.git", "vault/.obsidian", "both/.git",
                               "both/.obsidian", ".git", "code/.git"})
        std::filesystem::create_directories(home / folder);
    home.write("linked/.git", "gitdir: /elsewhere\n"); // a linked worktree's .git is a file

    DocumentClassifier classifier(matcherFor(home.string()), home.string(),
                                  UserDirectories::fallback(home.string()));
    // A marker sets the root from any depth below it, as vault/deep/er/idea.md shows with "vault".
    // It does not override a user folder's source: Documents/app stays documents though its root
    // holds ".git". In a vault, note is the kind only where the path names no other, so README.md
    // stays a readme and daily/x.md a log.
    expectCases(
        classifier, home.string(),
        {
            {"Projects/app/docs/CHANGELOG.md", S::codeRepo, K::changelog, T::primary, "Projects/app"},
            {"Documents/app/plan.md", S::documents, K::plan, T::primary, "Documents/app"},
            {"vault/daily/x.md", S::obsidian, K::log, T::primary, "vault"},
            {"vault/deep/er/idea.md", S::obsidian, K::note, T::primary, "vault"},
            {"vault/README.md", S::obsidian, K::readme, T::primary, "vault"},
            {"both/x.md", S::codeRepo, K::other, T::primary, "both"}, // ".git" wins over ".obsidian"
            {"linked/sub/x.md", S::codeRepo, K::other, T::primary, "linked"},
            {"a.md", S::other, K::other, T::primary,
             std::nullopt}, // ".git" in the home folder makes no project
            {"loose/a.md", S::other, K::other, T::primary, "loose"},
            {"code/tool/src/b.md", S::codeRepo, K::other, T::primary, "code"}, // a container holding ".git"
        });
}
