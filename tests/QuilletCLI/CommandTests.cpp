/*
 * Runs the command line in-process through cli::main and checks what it prints, how it exits and
 * what it asks of the note reader. run() builds an Environment whose callbacks collect text and
 * URLs into a CommandRun and whose reader comes from a FakeLibrary, so a case needs neither an
 * index nor a desktop. A test fills the library's records, runs a command, then compares the
 * layout or the logged call strings. A library keeps its call log and open count from one run to
 * the next, so tests that check those start with a fresh one.
 */
#include "FakeNoteReader.hpp"
#include "QuilletCLI/MCPClientConfig.hpp"
#include "QuilletCLI/MCPTools.hpp"
#include "QuilletCLI/QuilletCLI.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quillet;
using namespace quillet::testing;
namespace cli = quillet::QuilletCLI;

namespace {

// What one run left behind. status starts at -1, a value no test expects, so a result that was
// never filled in cannot pass for success.
struct CommandRun {
    std::string output;
    std::string errors;
    int status = -1;
    std::vector<std::string> openedURLs;
    std::vector<std::string> calls;
    int opens = 0;
};

// The callbacks hold references to result, so environment must not outlive this call; it is a
// local and ends with it.
CommandRun run(FakeLibrary& library, const std::vector<std::string>& arguments) {
    CommandRun result;
    cli::Environment environment;
    environment.writeOutput = [&](std::string_view text) { result.output += text; };
    environment.writeError = [&](std::string_view text) {
        // Checked before the text is added: a command that wrote its message in two pieces would
        // fail here, although the joined text would look right.
        EXPECT_TRUE(result.errors.empty()) << "one message per failure";
        result.errors += text;
    };
    environment.openReader = library.opener();
    environment.openURL = [&](const std::string& url) { result.openedURLs.push_back(url); };
    result.status = cli::main(arguments, environment);
    // A copy of the library's whole log: after several runs on one library it also holds the calls
    // of the earlier runs.
    result.calls = library.calls;
    result.opens = library.opens;
    return result;
}

// The one note is needed by "open": the fake reader's locate() takes the first record and would
// throw std::out_of_range on an empty list.
CommandRun run(const std::vector<std::string>& arguments) {
    FakeLibrary library;
    library.notes = {sampleNote(42, "计划")};
    return run(library, arguments);
}

// The commands add one line feed to the usage text, which itself ends without one.
const std::string usage = cli::usage() + "\n";

} // namespace

// Words after a help option are ignored, and command names are case-sensitive, so "Search" is
// unknown. A blank query such as " \t" counts as missing, and so does "search --limit 5", where
// the option takes the 5 and leaves no words to look for. Usage errors exit with 2, while reader
// failures exit with 1.
TEST(QuilletCommands, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        std::string errors;
        int status;
    } cases[] = {
        {{}, usage, "", 0},
        {{"help"}, usage, "", 0},
        {{"-h", "search", "x"}, usage, "", 0},
        {{"--help"}, usage, "", 0},
        {{"version"}, "1.2.0\n", "", 0},
        {{"--version"}, "1.2.0\n", "", 0},
        {{"-v"}, "1.2.0\n", "", 0},
        {{"Search", "x"}, "", "不认识的命令：Search\n\n" + usage, 2},
        {{"-x"}, "", "不认识的命令：-x\n\n" + usage, 2},
        {{"search"}, "", "缺少要找什么。用 quillet help 查看用法\n", 2},
        {{"search", " \t", "--json"}, "", "缺少要找什么。用 quillet help 查看用法\n", 2},
        {{"search", "--limit", "5"}, "", "缺少要找什么。用 quillet help 查看用法\n", 2},
        {{"read"}, "", "缺少文档。用 quillet help 查看用法\n", 2},
        {{"links"}, "", "缺少文档。用 quillet help 查看用法\n", 2},
        {{"open"}, "", "缺少文档。用 quillet help 查看用法\n", 2},
        {{"tag"}, "", "缺少标签。用 quillet help 查看用法\n", 2},
        {{"convert", "--assets", "a"}, "", "缺少文件或网址。用 quillet help 查看用法\n", 2},
    };
    for (const Case& c : cases) {
        CommandRun result = run(c.arguments);
        // Names the case in failure messages. The empty argument list has no element 0 to read,
        // hence the placeholder.
        std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(result.output, c.output) << shown;
        EXPECT_EQ(result.errors, c.errors) << shown;
        EXPECT_EQ(result.status, c.status) << shown;
        // Holds for the successful cases too: help and version must work for a user who has no
        // index yet.
        EXPECT_EQ(result.opens, 0) << shown << ": usage is checked before the index is opened";
    }
}

// Column padding is part of the checked text, so realigning the usage lines means changing these
// strings as well.
TEST(QuilletCommands, UsageTextIsExact) {
    EXPECT_TRUE(cli::usage().starts_with("Quillet 命令行 1.2.0\n\n用法：\n"
                                         "  quillet search <要找什么> [--keyword] [--limit N] [--json]   "
                                         "按意思找（--keyword 精确匹配）\n"));
    // The line feeds at both ends pin this to one complete line, from its indent to its last
    // character.
    EXPECT_NE(cli::usage().find(
                  "\n  quillet tag <标签> [--limit N] [--json]                       带某个标签的文档\n"),
              std::string::npos);
    EXPECT_TRUE(cli::usage().ends_with("“不参与 AI”目录里的和疑似含密钥的文档不会输出。"));
    // 15 line feeds and none at the end make 16 lines. This catches a line added or dropped
    // between the parts compared above.
    EXPECT_EQ(std::count(cli::usage().begin(), cli::usage().end(), '\n'), 15);
}

// Pins how odd option values are settled. A limit of 0 is raised to 1, and days of -3 to 1; "abc",
// "2.5" or no value at all fall back to the default of 20, and of two limits the last wins.
// "--limit=5" is dropped without joining the query, while "-n" stays in it as a word. The limit
// 99999999999 is above the 32-bit range and must arrive whole.
TEST(QuilletCommands, OptionsReachTheReaderAsParsed) {
    struct Case {
        std::vector<std::string> arguments;
        // The text FakeNoteReader logs, defaults included: 20 for search and recent, 50 for tag, 7
        // days for recent, and for read an offset of 0 with the largest int64_t as its length.
        std::string call;
    } cases[] = {
        {{"search", "a", "b", "--limit", "0"}, "search(a b,semantic,1)"},
        {{"search", "x", "--limit", "abc"}, "search(x,semantic,20)"},
        {{"search", "x", "--limit", "2.5"}, "search(x,semantic,20)"},
        {{"search", "x", "--limit"}, "search(x,semantic,20)"},
        {{"search", "x", "--limit=5"}, "search(x,semantic,20)"},
        {{"search", "x", "--limit", "5", "--limit", "9"}, "search(x,semantic,9)"},
        {{"search", "x", "--limit", "99999999999"}, "search(x,semantic,99999999999)"},
        {{"search", "x", "--keyword"}, "search(x,keyword,20)"},
        {{"search", "-n", "x"}, "search(-n x,semantic,20)"},
        {{"recent"}, "recent(7,20)"},
        {{"recent", "--days", "-3", "--limit", "4"}, "recent(1,4)"},
        {{"tag", " work "}, "notes(work,50)"},
        {{"read", "~/a.md", "--json"}, "read(~/a.md,0,9223372036854775807)"},
        {{"links", "12"}, "links(12)"},
        {{"tags", "extra"}, "tags()"},
        {{"projects"}, "projects()"},
        {{"open", "plan"}, "locate(plan)"},
    };
    for (const Case& c : cases) {
        CommandRun result = run(c.arguments);
        // Comparing with a one-element list also fails when the reader is asked twice or not at
        // all.
        EXPECT_EQ(result.calls, std::vector<std::string>{c.call}) << c.call;
        // An unusable option value is no error: the command still succeeds and prints no
        // complaint.
        EXPECT_EQ(result.status, 0) << c.call;
        EXPECT_EQ(result.errors, "") << c.call;
    }
}

// Covers the third line of a list entry: a snippet wins over the summary, a summary stands in when
// there is no snippet, and an empty snippet leaves the line out.
TEST(QuilletCommands, ListLayoutAndJSON) {
    FakeLibrary library;
    NoteSummary tagged = sampleNote(42, "计划");
    tagged.tags = {"work", "plan"};
    std::string longSnippet;
    // Gives 30 pieces of 6 characters, 180 in all, which is more than the text layout shows.
    for (int line = 0; line < 30; ++line)
        longSnippet += "第" + std::to_string(line % 10) + "行内容\n"; // 5 characters and a line feed
    tagged.snippet = longSnippet;
    tagged.summary = "not shown: a snippet is present";
    NoteSummary summarised = sampleNote(7, "日志");
    summarised.summary = "一句话\n摘要";
    NoteSummary emptySnippet = sampleNote(8, "空");
    // Set but empty, which differs from not set: the summary below must stay hidden.
    emptySnippet.snippet = "";
    emptySnippet.summary = "never shown either";
    library.notes = {tagged, summarised, emptySnippet};

    std::string shownSnippet;
    // 20 pieces of 6 characters are the first 120 characters, with each line feed turned into a
    // space. The cut counts characters, not bytes, and the space at position 120 stays, so the
    // expected line ends with one.
    for (int line = 0; line < 20; ++line)
        shownSnippet += "第" + std::to_string(line % 10) + "行内容 ";
    CommandRun text = run(library, {"search", "x"});
    EXPECT_EQ(text.output, "计划  [42]  #work #plan\n"
                           "  ~/notes/计划.md\n"
                           "  " +
                               shownSnippet +
                               "\n"
                               "日志  [7]\n"
                               "  ~/notes/日志.md\n"
                               "  一句话 摘要\n"
                               "空  [8]\n"
                               "  ~/notes/空.md\n");

    // The expected text is made from the same records, so the JSON must carry the long snippet
    // uncut, with its line feeds.
    EXPECT_EQ(run(library, {"search", "x", "--keyword", "--json"}).output,
              MCPTools::json(library.notes) + "\n");
    EXPECT_EQ(run(library, {"search", "x", "--limit", "--json"}).output, text.output)
        << "\"--json\" taken as the value of \"--limit\" leaves the text layout";

    // The text layout says in words that nothing was found, while JSON stays an empty array that a
    // program can parse.
    library.notes.clear();
    EXPECT_EQ(run(library, {"search", "x"}).output, "没有找到\n");
    EXPECT_EQ(run(library, {"tag", "x"}).output, "没有找到\n");
    EXPECT_EQ(run(library, {"recent", "--json"}).output, "[]\n");
}

// Missing optional values show up differently in each layout, which is what these records are
// chosen for.
TEST(QuilletCommands, TagLinkAndProjectLayouts) {
    FakeLibrary library;
    // An icon takes the place of "#" and is followed by a space; without one the "#" touches the
    // name.
    library.tags = {{"work", 3, "🔥"}, {"plan", 1, std::nullopt}};
    library.links.outgoing = {{"目标", "~/goals.md", 2, std::nullopt},
                              {"Plan › Goals", std::nullopt, 5, std::nullopt}};
    // The text layout leaves out the "see [[x]]" snippet. A backlink without a path keeps the two
    // separating spaces at the end of its line, whereas an outgoing link without one is marked as
    // not created.
    library.links.backlinks = {{"日记", "~/d/日记.md", 9, "see [[x]]"}, {"无路径", std::nullopt, 1, ""}};
    library.projects = {{
                            "quillet",
                            "~/src/quillet",
                            12,
                        },
                        {"未归属项目", std::nullopt, 3}};

    EXPECT_EQ(run(library, {"tags"}).output, "🔥 work  3\n#plan  1\n");
    EXPECT_EQ(run(library, {"links", "x"}).output, "链接到（2）\n"
                                                   "  → 目标  ~/goals.md\n"
                                                   "  → Plan › Goals  （未创建）\n"
                                                   "反向链接（2）\n"
                                                   "  ← 日记  ~/d/日记.md\n"
                                                   "  ← 无路径  \n");
    // The project without a path also ends in its two separating spaces.
    EXPECT_EQ(run(library, {"projects"}).output, "quillet  12  ~/src/quillet\n未归属项目  3  \n");
    EXPECT_EQ(run(library, {"projects", "--json"}).output, MCPTools::json(library.projects) + "\n");
    EXPECT_EQ(run(library, {"links", "x", "--json"}).output, MCPTools::json(library.links) + "\n");

    // Empty tags and projects print nothing at all, unlike an empty note list, and links keeps
    // both headings with a count of 0.
    FakeLibrary empty;
    EXPECT_EQ(run(empty, {"tags"}).output, "");
    EXPECT_EQ(run(empty, {"projects"}).output, "");
    EXPECT_EQ(run(empty, {"links", "x"}).output, "链接到（0）\n反向链接（0）\n");
}

// A line feed is added only when the content does not already end with one: "abc" gains it,
// "a\r\n" stays as it is, and empty content becomes a single line feed. The --json option changes
// nothing for read.
TEST(QuilletCommands, ReadPrintsThePlainTextWithOneFinalLineFeed) {
    struct Case {
        std::string content;
        std::string output;
    } cases[] = {{"abc\n", "abc\n"}, {"abc", "abc\n"}, {"", "\n"}, {"a\r\n", "a\r\n"}};
    for (const Case& c : cases) {
        FakeLibrary library;
        library.page.content = c.content;
        EXPECT_EQ(run(library, {"read", "x", "--json"}).output, c.output);
    }
}

TEST(QuilletCommands, OpenHandsTheNoteToTheDesktopByID) {
    // The 42 can only come from the located record, since the argument is a title. This shows that
    // the URL is built from the reader's answer and not from the typed word.
    CommandRun opened = run({"open", "计划"});
    EXPECT_EQ(opened.openedURLs, std::vector<std::string>{"quillet://open?id=42"});
    EXPECT_EQ(opened.output, "");
    EXPECT_EQ(opened.status, 0);

    FakeLibrary library;
    // The fake throws this while logging the call, before it looks at its notes, so the empty list
    // does no harm.
    library.failure = NoteReadError::notFound("nothing");
    CommandRun missing = run(library, {"open", "nothing"});
    EXPECT_TRUE(missing.openedURLs.empty());
    EXPECT_EQ(missing.errors, "没有找到文档：nothing\n");
    EXPECT_EQ(missing.status, 1);
}

TEST(QuilletCommands, ReaderFailuresExitWithStatusOne) {
    FakeLibrary noIndex;
    // Here the opener throws and no reader ever exists; in the second half the reader opens and
    // the operation throws. Both must end as one error line and status 1.
    noIndex.failingOpens = 1;
    CommandRun result = run(noIndex, {"search", "x"});
    EXPECT_EQ(result.errors, "还没有索引：请先打开 Quillet 完成第一次扫描\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 1);

    FakeLibrary privateNote;
    privateNote.failure = NoteReadError::privateNote("/home/a/.ssh/k.md");
    result = run(privateNote, {"read", "k"});
    // The sentence belongs to NoteReadError; the command adds only the line feed.
    EXPECT_EQ(result.errors, std::string(NoteReadError::privateNote("/home/a/.ssh/k.md").what()) + "\n");
    EXPECT_EQ(result.status, 1);
}

// The server works on file descriptors rather than on the callbacks, so real files stand in for
// the client's two pipes.
TEST(QuilletCommands, MCPRunsTheServerOverTheEnvironmentsStreams) {
    TemporaryDirectory folder;
    // One request, then end of file, on which the server must stop and main return 0.
    folder.write("in", "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_tags\"}}\n");
    FakeLibrary library;
    cli::Environment environment;
    environment.writeOutput = [](std::string_view) {
        ADD_FAILURE() << "the server writes its replies itself";
    };
    environment.writeError = [](std::string_view) { ADD_FAILURE(); };
    environment.openReader = library.opener();
    environment.input = ::open((folder / "in").c_str(), O_RDONLY);
    environment.output = ::open((folder / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(cli::main({"mcp"}, environment), 0);
    ::close(environment.input);
    ::close(environment.output);
    EXPECT_EQ(TemporaryDirectory::read(folder / "out"),
              R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"[]","type":"text"}],"isError":false}})"
              "\n");
    // The tool call goes through the same reader operation as the "tags" command.
    EXPECT_EQ(library.calls, std::vector<std::string>{"tags()"});
}

TEST(QuilletCommands, MCPConfigNamesTheToolsRealFile) {
    TemporaryDirectory folder;
    folder.write("bundle/quillet", "binary");
    std::filesystem::create_directories(folder / "bin");
    // A link in one folder to a program in another: the path reported must be the link's target.
    std::filesystem::create_symlink(folder / "bundle/quillet", folder / "bin/quillet");
    EXPECT_EQ(cli::executablePath((folder / "bin/quillet").string()), (folder / "bundle/quillet").string());

    // A bare name was found on PATH; a file of that name in the current folder is not the tool.
    std::string running = std::filesystem::read_symlink("/proc/self/exe").string();
    // The working folder belongs to the whole process, so it has to be put back before the
    // temporary folder goes away and other tests run.
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder / "bundle");
    EXPECT_EQ(cli::executablePath("quillet"), running);
    std::filesystem::current_path(previous);
    // A path that leads to no file falls back to the running program as well.
    EXPECT_EQ(cli::executablePath((folder / "missing/quillet").string()), running);

    FakeLibrary library;
    cli::Environment environment;
    std::string output;
    environment.writeOutput = [&](std::string_view text) { output += text; };
    environment.openReader = library.opener();
    // Started through the link, yet the printed configuration must name the file in the bundle.
    environment.programName = (folder / "bin/quillet").string();
    EXPECT_EQ(cli::main({"mcp-config"}, environment), 0);
    EXPECT_EQ(output, MCPClientConfig::snippet((folder / "bundle/quillet").string()) + "\n");
    // Printing the configuration must also work before an index exists.
    EXPECT_EQ(library.opens, 0);
}
