// Golden runs of "quillet convert": standard output, standard error and the exit status, for
// files through the real program (its own working folder and home) and for web pages
// in-process against sites served on 127.0.0.1. Pictures land only where --assets says, never
// over an existing file.
#include "DocumentImport/Web/WebClipper.hpp"
#include "DocumentImport/Word/WordFixtures.hpp"
#include "QuilletCLI/QuilletCLI.hpp"
#include "Support/ChildProgram.hpp"
#include "Support/LocalWebSites.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;
namespace cli = quillet::QuilletCLI;

namespace {

const std::string png1 = std::string("\x89PNG\r\n\x1a\n", 8) + "first";
const std::string png2 = std::string("\x89PNG\r\n\x1a\n", 8) + "second";

std::string drawing(std::string_view id) {
    return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture\" "
           "descr=\"\"/><a:graphic><a:graphicData>"
           "<pic:pic><pic:blipFill><a:blip r:embed=\"" +
           std::string(id) +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// A Word file with a heading, a paragraph and, when asked, two pictures and a comment.
std::string report(bool pictures, bool comment = false) {
    std::map<std::string, std::string> parts = {
        {"word/document.xml",
         body(wp(wr("季度报告"), "<w:pStyle w:val=\"Heading1\"/>") + wp(wr("收入增长了。")) +
              (pictures ? wp(drawing("rA")) + wp(drawing("rB")) : std::string()))},
        {"word/styles.xml", styles(style("Heading1", "heading 1"))},
    };
    if (pictures) {
        parts["word/_rels/document.xml.rels"] =
            relationships({{"rA", "media/image1.png", false}, {"rB", "media/image2.png", false}});
        parts["word/media/image1.png"] = png1;
        parts["word/media/image2.png"] = png2;
    }
    if (comment) parts["word/comments.xml"] = oneComment();
    return package(parts);
}

struct Outcome {
    std::string output;
    std::string errors;
    int status = -1;
};

// The real program in `folder`, with `home` as its home folder, started through `wrapper`.
Outcome program(const std::filesystem::path& folder, const std::filesystem::path& home,
                std::vector<std::string> arguments, const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> command = {"env", "-C", folder.string(), "HOME=" + home.string()};
    command.insert(command.end(), wrapper.begin(), wrapper.end());
    command.push_back(QUILLET_CLI_PATH);
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProgramRun run = runCapturing(command);
    return {std::move(run.output), std::move(run.errors), run.status};
}

// Every file and folder under the folder, relative, sorted.
std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        entries.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

const std::string reportMarkdown = "# 季度报告\n\n收入增长了。\n\n![](<DIR/图1.png>)\n\n![](<DIR/图2.png>)\n";

std::string withFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at))
        text.replace(at, 3, folder);
    return text;
}

class ConvertFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(work);
        scratch.write("work/report.docx", report(true));
    }
    TemporaryDirectory scratch;
    std::filesystem::path home = scratch / "home";
    std::filesystem::path work = scratch / "work";
};

} // namespace

TEST_F(ConvertFiles, WithoutWordsNothingIsTouched) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"convert"}, {"convert", " ", "--assets", "img"}}) {
        const Outcome run = program(work, home, arguments);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "缺少文件或网址。用 quillet help 查看用法\n");
        EXPECT_EQ(run.status, 2);
    }
    EXPECT_EQ(listing(scratch.path()), (std::vector<std::string>{"home", "work", "work/report.docx"}));
}

TEST_F(ConvertFiles, PicturesAreNamedUnderTheFileNameUntilAFolderIsGiven) {
    const Outcome unsaved = program(work, home, {"convert", "report.docx"});
    EXPECT_EQ(unsaved.output, withFolder(reportMarkdown, "report.assets"));
    EXPECT_EQ(unsaved.errors, "提醒：有 2 张图片没有保存，用 --assets 目录 保存\n");
    EXPECT_EQ(unsaved.status, 0);
    EXPECT_EQ(listing(work), std::vector<std::string>{"report.docx"});

    const Outcome saved = program(work, home, {"convert", "report.docx", "--assets", "img"});
    EXPECT_EQ(saved.output, withFolder(reportMarkdown, "img"));
    EXPECT_EQ(saved.errors, "");
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(TemporaryDirectory::read(work / "img/图1.png"), png1);
    EXPECT_EQ(TemporaryDirectory::read(work / "img/图2.png"), png2);

    // Again into the same folder: the first existing picture ends the command, nothing printed.
    const Outcome again = program(work, home, {"convert", "report.docx", "--assets", "img"});
    EXPECT_EQ(again.output, "");
    EXPECT_EQ(again.errors, "img/图1.png：已有同名文件\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(TemporaryDirectory::read(work / "img/图1.png"), png1);
    EXPECT_EQ(listing(work), (std::vector<std::string>{"img", "img/图1.png", "img/图2.png", "report.docx"}));
}

TEST_F(ConvertFiles, AFolderInTheHomeFolderKeepsItsTildeInTheReferences) {
    const Outcome run =
        program(work, home, {"convert", (work / "report.docx").string(), "--assets", "~/x/y"});
    EXPECT_EQ(run.output, withFolder(reportMarkdown, "~/x/y"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(listing(home), (std::vector<std::string>{"x", "x/y", "x/y/图1.png", "x/y/图2.png"}));
}

TEST_F(ConvertFiles, ADocumentWithoutPicturesMakesNoFolderAndWarningsComeFirst) {
    scratch.write("work/plain.docx", report(false));
    const Outcome plain = program(work, home, {"convert", "plain.docx", "--assets", "pictures"});
    EXPECT_EQ(plain.output, "# 季度报告\n\n收入增长了。\n");
    EXPECT_EQ(plain.errors, "");
    EXPECT_FALSE(std::filesystem::exists(work / "pictures"));

    scratch.write("work/commented.docx", report(true, true));
    const Outcome commented = program(work, home, {"convert", "commented.docx"});
    EXPECT_EQ(commented.output, withFolder(reportMarkdown, "commented.assets"));
    EXPECT_EQ(commented.errors, "提醒：批注没有带过来\n提醒：有 2 张图片没有保存，用 --assets 目录 保存\n");
}

// A file that is not there is named in the user's language, as typed, whichever reader its
// extension picks.
TEST_F(ConvertFiles, AMissingFileIsNamed) {
    for (const std::string missing : {"/nonexistent/x.docx", "gone.txt", "old.doc", "~/notes.odt"}) {
        const Outcome run = program(work, home, {"convert", missing});
        EXPECT_EQ(run.output, "") << missing;
        EXPECT_EQ(run.errors, "找不到文件：" + missing + "\n");
        EXPECT_EQ(run.status, 1) << missing;
    }
}

// Asset names come from the converted document: one that is not a plain file name stops the
// writing like an existing file does, and nothing lands outside the folder.
TEST_F(ConvertFiles, AssetNamesMustBePlainFileNames) {
    for (const std::string& bad :
         {std::string(""), std::string("."), std::string(".."), std::string("../x.png"),
          std::string("a/b.png"), std::string("x\0y.png", 7)}) {
        ImportedDocument document;
        document.assets = {{"图1.png", png1}, {bad, png2}, {"图3.png", png1}};
        const std::filesystem::path folder = scratch / "out/pictures";
        std::filesystem::remove_all(scratch / "out");
        EXPECT_THROW(cli::writeAssets(document, folder.string()), std::system_error) << bad;
        EXPECT_EQ(listing(scratch / "out"), (std::vector<std::string>{"pictures", "pictures/图1.png"}))
            << bad;
    }
}

// Only http and https (in any case) are links: a file: address and a bare host name are paths,
// here relative ones that exist under those very names.
TEST_F(ConvertFiles, OnlyWebSchemesAreLinks) {
    scratch.write("work/file:/x.csv", "名称,数量\n苹果,3\n");
    scratch.write("work/example.com/a.csv", "名称,数量\n梨,4\n");
    const Outcome fileScheme = program(work, home, {"convert", "file:///x.csv"});
    EXPECT_EQ(fileScheme.output, "| 名称 | 数量 |\n| --- | --- |\n| 苹果 | 3 |\n");
    EXPECT_EQ(fileScheme.status, 0) << fileScheme.errors;
    const Outcome bare = program(work, home, {"convert", "example.com/a.csv"});
    EXPECT_EQ(bare.output, "| 名称 | 数量 |\n| --- | --- |\n| 梨 | 4 |\n");
    EXPECT_EQ(bare.status, 0) << bare.errors;
}

TEST_F(ConvertFiles, WithoutAnyNetworkALinkSaysSo) {
    const Outcome run = program(work, home, {"convert", "https://example.com/"}, {"unshare", "-n"});
    if (run.status != 1 && run.errors.find("unshare") != std::string::npos)
        GTEST_SKIP() << "no network namespace may be made here: " << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "没有网络\n");
    EXPECT_EQ(run.status, 1);
}

namespace {

std::string page(const std::string& title) {
    std::string paragraph;
    for (int i = 0; i < 6; ++i)
        paragraph += "这是一段足够长的正文，用来让正文提取找到文章，里面有逗号，也有句号。";
    return "<html><head><title>" + title + "</title></head><body><article><p>" + paragraph +
           "<img src=\"/pic.png\" alt=\"\"></p></article></body></html>";
}

void routes(httplib::Server& server, const std::string&) {
    server.Get("/a.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(page("A/B: C"), "text/html; charset=utf-8");
    });
    server.Get("/dots.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(page("..."), "text/html; charset=utf-8");
    });
    server.Get("/pic.png", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(png1, "image/png");
    });
}

// "convert" runs in a program of its own, so that every other command, started once per
// question, loads none of the libraries the import needs (curl and its forty, pugixml,
// libplist, gdk-pixbuf): the dynamic loader's work on them cost more than a whole search. The
// tool takes ICU, SQLite, zstd and libcrypto from their archives, for the same reason.
TEST(ConvertProgram, TheToolLoadsNoneOfTheImportLibraries) {
    const ProgramRun run = runCapturing({"env", "LD_TRACE_LOADED_OBJECTS=1", QUILLET_CLI_PATH, "version"});
    ASSERT_EQ(run.status, 0);
    const std::string& loaded = run.output;
    EXPECT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
    for (const char* library : {"libcurl", "libpugixml", "libplist", "libgdk_pixbuf", "libgio", "libicu",
                                "libsqlite3", "libcrypto", "libzstd"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library << "\n" << loaded;
}

class ConvertLinks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sites = new LocalWebSites(&routes); }
    static void TearDownTestSuite() {
        delete sites;
        sites = nullptr;
    }

    static Outcome convert(std::vector<std::string> arguments) {
        Outcome run;
        cli::Environment environment;
        environment.writeOutput = [&](std::string_view text) { run.output += text; };
        environment.writeError = [&](std::string_view text) { run.errors += text; };
        environment.openReader = [] { return nullptr; };
        environment.convert = cli::convertInProcess;
        environment.webSession.connectTo = sites->connectTo();
        environment.webSession.certificateAuthority = sites->certificateAuthority();
        arguments.insert(arguments.begin(), "convert");
        run.status = cli::main(arguments, environment);
        return run;
    }

    static std::string frontMatter(const std::string& title, const std::string& source) {
        const std::string day = WebClipper::dayText(std::chrono::system_clock::now());
        return "---\ntitle: " + title + "\nsource: " + source + "\nclipped: " + day + "\n---\n\n";
    }

    static inline LocalWebSites* sites = nullptr;
};

} // namespace

TEST_F(ConvertLinks, APageIsClippedUnderAReferenceMadeFromItsTitle) {
    const std::string address = "https://127.0.0.1:" + std::to_string(sites->httpsPort()) + "/a.html";
    const Outcome run = convert({"HTTPS://127.0.0.1:" + std::to_string(sites->httpsPort()) + "/a.html"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.output.starts_with(frontMatter("\"A/B: C\"", address) + "# A/B: C\n\n这是一段"))
        << run.output;
    EXPECT_TRUE(run.output.ends_with("。![](<A-B- C.assets/图1.png>)\n")) << run.output;
    EXPECT_EQ(run.errors, "提醒：有 1 张图片没有保存，用 --assets 目录 保存\n");

    const Outcome dots = convert({"https://site.test/dots.html"});
    EXPECT_TRUE(dots.output.ends_with("(<未命名.assets/图1.png>)\n")) << dots.output;
}

TEST_F(ConvertLinks, ClipFailuresAreTheirSentences) {
    const Outcome run = convert({"https://site.test/missing"});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "页面不存在\n");
    EXPECT_EQ(run.status, 1);
}
