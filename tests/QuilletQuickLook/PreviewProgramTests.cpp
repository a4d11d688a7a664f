// The quillet-preview program as a file manager or a script runs it: exit statuses and what
// reaches stdout and stderr, the page with its images inline, the JSON reply, and a copy of
// the program moved to another folder with its bundle and run without a network.
#include "Support/ChildProgram.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <vector>

namespace quillet {
namespace {

using testing::TemporaryDirectory;

const std::filesystem::path program = QUILLET_PREVIEW_PROGRAM;

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Runs the command with stdout and stderr in files of `folder`; `environment` entries are
// added to this process's environment.
ProgramRun run(const TemporaryDirectory& folder, std::vector<std::string> arguments,
               const std::vector<std::string>& environment = {}) {
    const std::filesystem::path out = folder / ".stdout", err = folder / ".stderr";
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    ProgramRun result;
    result.status = testing::runChildProgram(std::move(arguments), {out, err}, environment);
    result.out = TemporaryDirectory::read(out);
    result.err = TemporaryDirectory::read(err);
    return result;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string sized(std::size_t size) {
    std::string text = "# 大文件\n\n";
    while (text.size() + 64 <= size)
        text += std::string(63, 'a') + "\n";
    return text + std::string(size - text.size(), 'b');
}

TEST(PreviewProgram, ExitStatusesAndOutputAtTheEdges) {
    TemporaryDirectory folder;
    folder.write("exact.md", sized(8'388'608));
    folder.write("over.md", sized(8'388'609));
    folder.write("binary.md", std::string("\0\1\2\3\xff\xfe\xfd", 7));
    ASSERT_EQ(mkfifo((folder / "fifo.md").c_str(), 0600), 0);
    struct Case {
        std::string file;
        int status;
        bool page;
        std::string message; // on stderr; empty: stderr stays empty
    };
    const std::vector<Case> cases = {
        {"exact.md", 0, true, ""},
        {"over.md", 65, false, ""},
        {"binary.md", 65, false, ""},
        {"fifo.md", 65, false, ""},
        {"missing.md", 66, false, std::strerror(ENOENT)},
        {".", 74, false, std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        const ProgramRun result = run(folder, {program.string(), (folder / c.file).string()});
        EXPECT_EQ(result.status, c.status) << c.file;
        EXPECT_EQ(contains(result.out, "<main class=\"markdown-body\">"), c.page) << c.file;
        if (!c.page) {
            EXPECT_EQ(result.out, "") << c.file;
        }
        if (c.message.empty()) {
            EXPECT_EQ(result.err, "") << c.file;
        } else {
            EXPECT_TRUE(contains(result.err, c.message) && contains(result.err, c.file)) << result.err;
        }
    }
    EXPECT_EQ(run(folder, {program.string()}).status, 64);
    EXPECT_EQ(run(folder, {program.string(), "--format", "xml", "exact.md"}).status, 64);
}

TEST(PreviewProgram, PageCarriesImagesInlineAndJSONCarriesTheReply) {
    TemporaryDirectory folder;
    std::string note;
    // Twelve pictures, so that "cid:image-1" is a prefix of "cid:image-10" and "cid:image-11".
    for (int i = 0; i < 12; ++i) {
        folder.write("p" + std::to_string(i) + ".png",
                     "\x89PNG\r\n\x1A\n" + std::string(1000 + i, static_cast<char>('a' + i)));
        note += "![" + std::to_string(i) + "](p" + std::to_string(i) + ".png)\n\n";
    }
    note += "![again](p1.png) ![again](p1.png)\n";
    const auto file = folder.write("note.md", note);

    const ProgramRun json = run(folder, {program.string(), "--format", "json", file.string()});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json reply = nlohmann::json::parse(json.out);
    EXPECT_EQ(reply["contentType"], "text/html");
    EXPECT_EQ(reply["textEncoding"], "UTF-8");
    EXPECT_EQ(reply["preferredSize"]["width"], 860);
    EXPECT_EQ(reply["preferredSize"]["height"], 1100);
    ASSERT_EQ(reply["attachments"].size(), 12u);
    EXPECT_EQ(reply["attachments"][10]["identifier"], "image-10");
    EXPECT_EQ(reply["attachments"][10]["mediaType"], "image/png");
    const std::string html = reply["html"];
    std::size_t cidOne = 0;
    for (std::size_t at = html.find("\"cid:image-1\""); at != std::string::npos;
         at = html.find("\"cid:image-1\"", at + 1))
        ++cidOne;
    EXPECT_EQ(cidOne, 3u);

    const ProgramRun page =
        run(folder, {program.string(), "-o", (folder / "p.html").string(), file.string()});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out, "");
    const std::string written = TemporaryDirectory::read(folder / "p.html");
    EXPECT_FALSE(contains(written, "cid:image-"));
    // Each picture's data URI carries its own bytes, the tenth and eleventh included.
    std::vector<std::string> sources;
    for (std::size_t at = written.find("<img src=\""); at != std::string::npos;
         at = written.find("<img src=\"", at + 1)) {
        const std::size_t start = at + 10;
        sources.push_back(written.substr(start, written.find('"', start) - start));
    }
    ASSERT_EQ(sources.size(), 14u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(sources[i], "data:image/png;base64," + reply["attachments"][i]["base64"].get<std::string>())
            << i;
    EXPECT_EQ(sources[12], sources[1]);
    EXPECT_EQ(sources[13], sources[1]);
}

// A page with neither code nor math never loads the script engine; one with code does.
TEST(PreviewProgram, LoadsTheScriptEngineOnlyForPagesThatNeedIt) {
    TemporaryDirectory folder;
    const auto plain = folder.write("plain.md", "# 标题\n\n正文，*强调*。\n");
    const auto code = folder.write("code.md", "```js\nlet x = 1;\n```\n");
    const ProgramRun withoutCode = run(folder, {program.string(), plain.string()}, {"LD_DEBUG=files"});
    const ProgramRun withCode = run(folder, {program.string(), code.string()}, {"LD_DEBUG=files"});
    ASSERT_EQ(withoutCode.status, 0);
    ASSERT_EQ(withCode.status, 0);
    EXPECT_FALSE(contains(withoutCode.err, "javascriptcore"));
    EXPECT_TRUE(contains(withCode.err, "javascriptcore"));
    EXPECT_TRUE(contains(withCode.out, "class=\"hljs-keyword\""));
}

// The program and its bundle copied elsewhere, run with no network: the page is whole.
TEST(PreviewProgram, RelocatedCopyWorksOffline) {
    TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "elsewhere");
    std::filesystem::copy_file(program, folder / "elsewhere/quillet-preview");
    std::filesystem::copy(program.parent_path() / "QuilletKit_MarkdownRendering.bundle",
                          folder / "elsewhere/QuilletKit_MarkdownRendering.bundle",
                          std::filesystem::copy_options::recursive);
    folder.write("doc/pic.png", "\x89PNG\r\n\x1A\npng bytes");
    const auto readme = folder.write("doc/README.md", "# 说明\n\n![图](pic.png)\n\n$$\\int_0^1 x\\,dx$$\n\n"
                                                      "```python\ndef f():\n    return 1\n```\n");
    const ProgramRun result = run(folder, {"unshare", "-n", (folder / "elsewhere/quillet-preview").string(),
                                           readme.string(), "-o", (folder / "p.html").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string page = TemporaryDirectory::read(folder / "p.html");
    EXPECT_TRUE(contains(page, "class=\"katex\""));
    EXPECT_TRUE(contains(page, "KaTeX_Main"));
    EXPECT_TRUE(contains(page, "class=\"hljs-keyword\""));
    EXPECT_TRUE(contains(page, ".markdown-body"));
    EXPECT_TRUE(contains(page, "data:image/png;base64,iVBORw0KGgpwbmcgYnl0ZXM="));
    EXPECT_TRUE(contains(page, "<title>README</title>"));
}

} // namespace
} // namespace quillet
