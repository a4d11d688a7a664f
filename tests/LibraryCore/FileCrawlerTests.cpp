#include "../Support/TemporaryDirectory.hpp"
#include "LibraryCore/Service/FileCrawler.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillet;
using quillet::testing::TemporaryDirectory;

namespace {

struct Walk {
    std::vector<std::size_t> batchSizes;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::optional<CrawlEvent::Finished> finished;
    bool finishedLast = false;
};

Walk crawl(const std::vector<std::string>& roots, std::size_t batchSize = 256,
           const ScanRules& rules = ScanRules::defaultRules(),
           const std::string& home = "/nonexistent-home") {
    auto matcher = std::make_shared<const ScanRuleMatcher>(rules, roots, home);
    auto stream = FileCrawler::crawl(roots, matcher, batchSize);
    Walk walk;
    while (auto event = stream->next()) {
        walk.finishedLast = false;
        if (const auto* files = event->as<CrawlEvent::Files>()) {
            walk.batchSizes.push_back(files->records.size());
            for (const auto& record : files->records)
                walk.files.push_back(record.path);
        } else if (const auto* directory = event->as<CrawlEvent::Directory>()) {
            walk.directories.push_back(directory->path);
        } else if (const auto* finished = event->as<CrawlEvent::Finished>()) {
            walk.finished = *finished;
            walk.finishedLast = true;
        }
    }
    std::sort(walk.files.begin(), walk.files.end());
    return walk;
}

void makeFiles(const TemporaryDirectory& temp, const std::string& folder, int count) {
    for (int k = 0; k < count; ++k)
        temp.write(folder + "/note-" + std::to_string(k) + ".md", "# note\n");
}

} // namespace

TEST(FileCrawler, ExtensionTestOnRawBytes) {
    struct Case {
        const char* path;
        bool expected;
    };
    const Case cases[] = {
        {"/r/a.md", true},         {"/r/A.MD", true},      {"/r/x.markdown", true},
        {"/r/x.MarkDown", true},   {"/r/rules.mdc", true}, {"/r/.md", true},
        {"/r/a.mkdn", true},       {"/r/a.", false},       {"/r/noext", false},
        {"/r/dir.md/file", false}, {"/r/a.mdx", false},    {"/r/a.txt", false},
        {"/r/a.md.bak", false},    {"md", false},          {"/r/x.verylongmd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileCrawler::hasMarkdownExtension(c.path, std::string_view(c.path).size()), c.expected)
            << c.path;
}

TEST(FileCrawler, BatchesHoldTheBatchSizeExceptTheLastAndFinishedComesLast) {
    struct Case {
        int files;
        std::vector<std::size_t> batches;
    };
    const Case cases[] = {{0, {}}, {255, {255}}, {256, {256}}, {257, {256, 1}}};
    for (const Case& c : cases) {
        TemporaryDirectory temp;
        makeFiles(temp, "notes", c.files);
        temp.write("notes/ignored.txt", "x");
        const Walk walk = crawl({temp.string()});
        EXPECT_EQ(walk.batchSizes, c.batches) << c.files;
        EXPECT_EQ(walk.files.size(), static_cast<std::size_t>(c.files));
        ASSERT_TRUE(walk.finished);
        EXPECT_TRUE(walk.finishedLast);
    }
}

TEST(FileCrawler, EntersFoldersAsTheRulesSayAndReportsHiddenMarkdownFiles) {
    TemporaryDirectory temp;
    temp.write("proj/README.md", "x");
    temp.write("proj/node_modules/dep/README.md", "x");
    temp.write("proj/.git/notes.md", "x");
    temp.write(".claude/CLAUDE.md", "x");
    temp.write("proj/.hidden.md", "x");
    const Walk walk = crawl({temp.string()});
    const std::vector<std::string> expected{temp.string() + "/.claude/CLAUDE.md",
                                            temp.string() + "/proj/.hidden.md",
                                            temp.string() + "/proj/README.md"};
    EXPECT_EQ(walk.files, expected);
}

TEST(FileCrawler, SymbolicLinksAreNeverFollowedIntoFoldersAndFilesOutsideTheRootsKeepTheirRealPath) {
    TemporaryDirectory temp;
    const std::string root = (temp / "root").string();
    temp.write("outside/target.md", "x");
    temp.write("outside/folder/inner.md", "x");
    temp.write("root/own.md", "x");
    namespace fs = std::filesystem;
    fs::create_symlink(temp / "outside/target.md", temp / "root/link-out.md");
    fs::create_symlink(temp / "root/own.md", temp / "root/link-in.md");
    fs::create_symlink(temp / "outside/folder", temp / "root/folder.md");
    fs::create_symlink(temp / "outside/folder", temp / "root/folder");
    fs::create_symlink(temp / "outside/missing.md", temp / "root/dangling.md");
    fs::create_symlink(temp / "root", temp / "root-link");

    const Walk walk = crawl({root});
    const std::vector<std::string> expected{temp.string() + "/outside/target.md", root + "/own.md"};
    EXPECT_EQ(walk.files, expected);

    // A root that is itself a link is not walked.
    EXPECT_TRUE(crawl({(temp / "root-link").string()}).files.empty());
}

TEST(FileCrawler, OnlyRegularFilesAreReportedWhateverTheirNameSays) {
    TemporaryDirectory temp;
    temp.write("notes.md/inner.md", "x"); // a folder with a Markdown name is entered, not reported
    temp.write("a.md", "x");
    ASSERT_EQ(::mkfifo((temp / "pipe.md").c_str(), 0600), 0);
    const Walk walk = crawl({temp.string()});
    EXPECT_EQ(walk.files,
              (std::vector<std::string>{temp.string() + "/a.md", temp.string() + "/notes.md/inner.md"}));
    ASSERT_TRUE(walk.finished);
    EXPECT_EQ(walk.finished->unreadableDirectories, 0);

    // A file given as a root is reported like one met in a folder.
    EXPECT_EQ(crawl({temp.string() + "/a.md"}).files, std::vector<std::string>{temp.string() + "/a.md"});
}

TEST(FileCrawler, FoldersThatCannotBeReadAreCountedAndTheWalkGoesOn) {
    if (::geteuid() == 0) GTEST_SKIP() << "every folder is readable for root";
    TemporaryDirectory temp;
    temp.write("closed/hidden.md", "x");
    temp.write("open/seen.md", "x");
    std::filesystem::permissions(temp / "closed", std::filesystem::perms::none);
    const Walk walk = crawl({temp.string()});
    std::filesystem::permissions(temp / "closed", std::filesystem::perms::owner_all);
    EXPECT_EQ(walk.files, std::vector<std::string>{temp.string() + "/open/seen.md"});
    ASSERT_TRUE(walk.finished);
    EXPECT_EQ(walk.finished->unreadableDirectories, 1);
}

TEST(FileCrawler, AFileReachedTwiceIsReportedOnceUnderThePathMetFirst) {
    TemporaryDirectory temp;
    temp.write("a/inner/x.md", "x");
    std::filesystem::create_hard_link(temp / "a/inner/x.md", temp / "a/hard.md");
    const Walk nested = crawl({(temp / "a/inner").string(), (temp / "a").string()});
    EXPECT_EQ(nested.files, std::vector<std::string>{(temp / "a/inner/x.md").string()});
}

TEST(FileCrawler, EveryTwoHundredthEnteredFolderIsReportedNotCountingTheRoot) {
    for (int folders : {199, 200}) {
        TemporaryDirectory temp;
        for (int k = 0; k < folders; ++k)
            std::filesystem::create_directories(temp / ("f" + std::to_string(k)));
        const Walk walk = crawl({temp.string()});
        EXPECT_EQ(walk.directories.size(), static_cast<std::size_t>(folders / 200)) << folders;
    }
}

TEST(FileCrawler, StopsWhenTheConsumerGoesAwayOrTheTokenIsCancelled) {
    TemporaryDirectory temp;
    for (int folder = 0; folder < 20; ++folder)
        makeFiles(temp, "f" + std::to_string(folder), 50);
    auto matcher = std::make_shared<const ScanRuleMatcher>(
        ScanRules::defaultRules(), std::vector<std::string>{temp.string()}, "/nonexistent");

    auto stream = FileCrawler::crawl({temp.string()}, matcher, 1);
    ASSERT_TRUE(stream->next());
    stream->terminate();
    EXPECT_FALSE(stream->next());

    CancellationToken token;
    token.cancel();
    auto cancelled = FileCrawler::crawl({temp.string()}, matcher, 1, token);
    std::size_t files = 0;
    while (auto event = cancelled->next())
        if (event->as<CrawlEvent::Files>()) ++files;
    EXPECT_EQ(files, 0u);
}
