/*
 * Walks real folder trees in temporary directories and checks the events the crawler streams back.
 * Most tests go through `crawl`, which drains a stream into a `Walk` with its files sorted, so
 * they check what was found and not the order of discovery. The read-ahead and stopping tests use
 * the stream directly, because there the order of events or the end of the stream is the point.
 * The matcher always gets the same roots as the walk it serves.
 */
#include "../Support/TemporaryDirectory.hpp"
#include "../Support/Unprivileged.hpp"
#include "LibraryCore/Service/FileCrawler.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillet;
using quillet::testing::TemporaryDirectory;

namespace {

// What one drained stream delivered. Batch sizes and directories stay in order of arrival, while
// the files are sorted at the end. `finished` stays empty if the stream ends without that event.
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
    // The home folder is passed in, so the rules do not depend on the account that runs the tests.
    auto matcher = std::make_shared<const ScanRuleMatcher>(rules, roots, home);
    auto stream = FileCrawler::crawl(roots, matcher, batchSize);
    Walk walk;
    while (auto event = stream->next()) {
        // Every event clears the flag and only the finish event sets it again, so it is true at
        // the end only if nothing came after that event.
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
    // The order in which a file system lists a folder is not fixed, so sorted paths are what a
    // test can compare.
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
    // Letter case does not matter, and a name that is nothing but the extension counts. The dot
    // must belong to the last path component: "/r/dir.md/file" fails although its folder ends in
    // .md, and "md" fails for want of a dot.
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
    // The counts sit around the default batch size of 256. No files must give no batch at all
    // rather than an empty one, and 257 files give a full batch and one of a single file.
    const Case cases[] = {{0, {}}, {255, {255}}, {256, {256}}, {257, {256, 1}}};
    for (const Case& c : cases) {
        TemporaryDirectory temp;
        makeFiles(temp, "notes", c.files);
        // Lies in the same folder and must show up neither in the file count nor in a batch size.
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
    // The default rules keep the walk out of node_modules and .git but let it into .claude, so a
    // leading dot alone does not close a folder.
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

    // link-out.md is reported under the path of its target. link-in.md leads to a file the walk
    // meets anyway, so own.md appears once. The two links to a folder are neither entered nor
    // reported, even the one with a Markdown name, and the dangling link is passed over without
    // ending the walk.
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
    // A pipe has the right name but is no regular file. Nobody writes to it, so a blocking open
    // for reading would hang the test.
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
    // Permission bits do not hold back root, who would read the closed folder and find nothing to
    // count.
    quillet::testing::runUnprivileged([] {
        TemporaryDirectory temp;
        temp.write("closed/hidden.md", "x");
        temp.write("open/seen.md", "x");
        std::filesystem::permissions(temp / "closed", std::filesystem::perms::none);
        const Walk walk = crawl({temp.string()});
        // Given back before the temporary directory goes out of scope, so that the folder can be
        // entered and deleted again.
        std::filesystem::permissions(temp / "closed", std::filesystem::perms::owner_all);
        EXPECT_EQ(walk.files, std::vector<std::string>{temp.string() + "/open/seen.md"});
        ASSERT_TRUE(walk.finished);
        EXPECT_EQ(walk.finished->unreadableDirectories, 1);
    });
}

// Folders are read ahead on other threads where there are cores for it; the events must be
// exactly those of a walk on one thread, in the same order, every time.
TEST(FileCrawler, ReadingAheadChangesNothingTheConsumerSees) {
    TemporaryDirectory temp;
    // Each project has 1 + 20 + 20 folders the walk enters, so 12 projects make 492, and 20 × 3 +
    // 40 = 100 files of its own, 1200 in all. The node_modules folders add to neither number.
    for (int project = 0; project < 12; ++project) {
        const std::string folder = "p" + std::to_string(project);
        for (int sub = 0; sub < 20; ++sub)
            makeFiles(temp, folder + "/s" + std::to_string(sub) + "/deep", 3);
        makeFiles(temp, folder, 40);
        temp.write(folder + "/node_modules/dep/README.md", "x");
        if (project > 0) // a hard link: reported once, under the path the walk meets first
            std::filesystem::create_hard_link(temp / "p0/note-0.md", temp / (folder + "/link.md"));
    }
    const std::vector<std::string> roots{temp.string()};
    auto matcher = std::make_shared<const ScanRuleMatcher>(ScanRules::defaultRules(), roots, "/nonexistent");
    // Records the events as they arrive, with batch sizes and without sorting, because a
    // difference in order or in batch borders is just what this test looks for.
    const auto events = [&] {
        std::vector<std::string> seen;
        auto stream = FileCrawler::crawl(roots, matcher, 100);
        while (auto event = stream->next()) {
            if (const auto* files = event->as<CrawlEvent::Files>()) {
                seen.push_back("files " + std::to_string(files->records.size()));
                for (const auto& record : files->records)
                    seen.push_back(record.path);
            } else if (const auto* directory = event->as<CrawlEvent::Directory>()) {
                seen.push_back("directory " + directory->path);
            }
        }
        return seen;
    };

    // Threads inherit the affinity of the thread that starts them: on one core the walk reads
    // every folder itself.
    cpu_set_t all, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    // Takes the first core this process may use; core 0 need not be among them.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const auto alone = events();
    // Put back before the runs below, which would otherwise also stay on one core and compare the
    // walk with itself.
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);

    // Checks the reference walk on its own first: if it were empty, five equal runs would prove
    // nothing. 492 entered folders at one report per 200 give 2.
    const auto count = [&](auto test) { return std::count_if(alone.begin(), alone.end(), test); };
    EXPECT_EQ(count([](const std::string& e) { return e.starts_with("directory "); }), 2) << "492 folders";
    EXPECT_EQ(count([](const std::string& e) { return e.ends_with(".md"); }), 12 * (20 * 3 + 40))
        << "every hard link is the file it links to";
    // Thread timing differs from run to run, so a single match could be luck.
    for (int run = 0; run < 5; ++run)
        EXPECT_EQ(events(), alone) << run;
}

TEST(FileCrawler, AFileReachedTwiceIsReportedOnceUnderThePathMetFirst) {
    TemporaryDirectory temp;
    temp.write("a/inner/x.md", "x");
    std::filesystem::create_hard_link(temp / "a/inner/x.md", temp / "a/hard.md");
    // The inner folder is the first root, so x.md is met there. The second root then reaches the
    // same file twice more, as hard.md and through inner, and reports neither.
    const Walk nested = crawl({(temp / "a/inner").string(), (temp / "a").string()});
    EXPECT_EQ(nested.files, std::vector<std::string>{(temp / "a/inner/x.md").string()});
}

TEST(FileCrawler, EveryTwoHundredthEnteredFolderIsReportedNotCountingTheRoot) {
    // The integer division below expects 0 reports for 199 folders and 1 for 200. If the root
    // counted as well, 199 would already give one.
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

    // With 1000 files in batches of one, plenty of events are still to come when the stream is
    // terminated, so the end seen below is not the natural one.
    auto stream = FileCrawler::crawl({temp.string()}, matcher, 1);
    ASSERT_TRUE(stream->next());
    stream->terminate();
    EXPECT_FALSE(stream->next());

    // Cancelled before the walk begins, so not even one batch may come out. The loop below also
    // needs the stream to end, not to block.
    CancellationToken token;
    token.cancel();
    auto cancelled = FileCrawler::crawl({temp.string()}, matcher, 1, token);
    std::size_t files = 0;
    while (auto event = cancelled->next())
        if (event->as<CrawlEvent::Files>()) ++files;
    EXPECT_EQ(files, 0u);
}
