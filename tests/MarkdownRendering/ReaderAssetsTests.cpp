// The page templates and the resource bundle: policies, escaping and exact framing of the
// pages, fonts inlined for self-contained pages, font lookups that cannot leave the fonts
// folder, a bundle that cannot be assembled without every file it promises, and a missing
// bundle that stops the process with its name.
#include "MarkdownRendering/Math/MathRenderer.hpp"
#include "MarkdownRendering/ReaderAssets.hpp"
#include "Support/ChildProgram.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace quillet {
namespace {

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Creates the parent folders first, because opening a stream does not. Binary mode keeps the bytes
// as given, and the temporary stream closes the file at the end of the statement, so it can be
// read right after the call.
void write(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// The policy has no script-src, so scripts fall under default-src 'none'. form-action and base-uri
// do not fall back to default-src and need entries of their own. The scheme passed in appears for
// images and fonts only.
TEST(ReaderAssets, ShellPageAllowsOnlyTheLocalSchemeAndNoScripts) {
    std::string shell = ReaderAssets::shellHTML("quillet-asset");
    EXPECT_TRUE(contains(shell, "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                "img-src quillet-asset: https: http: data:; style-src 'unsafe-inline'; "
                                "font-src quillet-asset: data:; form-action 'none'; base-uri 'none'\">\n"));
    // The KaTeX rules come after the reader's, so at equal specificity they win.
    EXPECT_TRUE(contains(shell, "<title></title>\n<style>\n" + ReaderAssets::stylesheet() + "\n" +
                                    ReaderAssets::katexStylesheet() + "\n</style>"));
    // The body is empty here; the id marks the element that receives the content.
    EXPECT_TRUE(
        contains(shell, "<body class=\"live\">\n<main id=\"content\" class=\"markdown-body\"></main>\n"));
    EXPECT_FALSE(contains(shell, "<script"));
    EXPECT_FALSE(ReaderAssets::stylesheet().empty()) << "the reader style sheet ships in the bundle";
}

TEST(ReaderAssets, StandalonePageFramesTheBodyExactly) {
    std::string page = ReaderAssets::standaloneHTML("<p>x</p>\n", "A & \"B\" <c>", false);
    EXPECT_EQ(page.rfind("<!doctype html>\n<html lang=\"zh-Hans\">\n<head>\n<meta charset=\"utf-8\">\n", 0),
              0u);
    // Double quotes stay as they are, because they have a meaning only inside attribute values;
    // the title is element text.
    EXPECT_TRUE(contains(page, "<title>A &amp; \"B\" &lt;c&gt;</title>"));
    EXPECT_TRUE(
        contains(page, "img-src cid: data: https: http:; style-src 'unsafe-inline'; font-src data:;"));
    // Comparing the page's end in one piece fixes the line feeds around the body as well as the
    // tags.
    EXPECT_TRUE(page.ends_with("<body class=\"static\">\n<main class=\"markdown-body\">\n<p>x</p>\n</main>\n"
                               "</body>\n</html>"));
    EXPECT_FALSE(contains(page, "KaTeX_")) << "no math, no KaTeX styles";

    // A self-contained page has no font folder beside it. The woff2 files become data URLs, and
    // the references to other formats have to go, since they would point at files the page does
    // not carry.
    std::string withMath = ReaderAssets::standaloneHTML("", "t", true);
    EXPECT_TRUE(contains(withMath, "url(data:font/woff2;base64,d09G")) << "woff2 fonts are inlined";
    for (const char* leftover :
         {"url(fonts/", ".woff)", ".ttf)", "format(\"woff\")", "format(\"truetype\")"}) {
        EXPECT_FALSE(contains(withMath, leftover)) << leftover;
    }
}

// Only the plain name of an existing woff2 file gives a font. Another extension, a name with
// folders in it, an absent file, a bare extension and an empty name each give no value.
TEST(ReaderAssets, FontLookupsStayInTheFontsFolder) {
    EXPECT_TRUE(ReaderAssets::katexFont("KaTeX_Main-Regular.woff2").has_value());
    for (const char* name : {"KaTeX_Main-Regular.woff", "../katex/fonts/KaTeX_Main-Regular.woff2",
                             "KaTeX_Missing.woff2", ".woff2", ""}) {
        EXPECT_EQ(ReaderAssets::katexFont(name), std::nullopt) << name;
    }
}

// Font A is found, so its three sources shrink to one data URL, where the bytes "abc" become YWJj.
// Font B has no file, so its rule is left as it was written.
TEST(ReaderAssets, AFontMissingFromTheBundleKeepsItsReference) {
    testing::TemporaryDirectory folder;
    write(folder.path() / "Resources/katex/fonts/A.woff2", "abc");
    // The lookup uses this bundle object and not the one that ships, so the test decides which
    // fonts exist.
    ResourceBundle bundle(folder.path());
    std::string css =
        "@font-face{src:url(fonts/A.woff2) format(\"woff2\"),url(fonts/A.woff) format(\"woff\"),"
        "url(fonts/A.ttf) format(\"truetype\")}@font-face{src:url(fonts/B.woff2) format(\"woff2\")}";
    EXPECT_EQ(ReaderAssets::embedFonts(css, bundle),
              "@font-face{src:url(data:font/woff2;base64,YWJj) format(\"woff2\")}"
              "@font-face{src:url(fonts/B.woff2) format(\"woff2\")}");
}

TEST(ReaderAssets, BundleCandidatesAreSearchedInOrderAndAMissingOneRendersNothing) {
    testing::TemporaryDirectory empty, other;
    std::filesystem::create_directories(other.path() / ResourceBundle::renderingBundleName);
    // The first candidate does not contain the bundle, so the search must go on to the second
    // instead of giving up.
    EXPECT_EQ(
        ResourceBundle::locate(ResourceBundle::renderingBundleName, {empty.path(), other.path()})->folder(),
        other.path() / ResourceBundle::renderingBundleName)
        << "candidates are searched in order";
    EXPECT_FALSE(ResourceBundle::locate(ResourceBundle::renderingBundleName, {empty.path()}));

    // Engines whose script is missing render nothing, and the render falls back.
    MathRenderer renderer([&]() -> std::optional<std::string> {
        return ResourceBundle(empty.path() / ResourceBundle::renderingBundleName)
            .readText("Resources/katex", "katex.min", "js");
    });
    EXPECT_EQ(renderer.render({"x", false}), std::nullopt);
}

TEST(ReaderAssets, EveryTextResourceShipsInTheBundle) {
    // The table keeps pointers, which is possible because these functions return references to
    // stored text and not temporaries.
    for (const std::string* text : {&ReaderAssets::stylesheet(), &ReaderAssets::script(),
                                    &ReaderAssets::editorScript(), &ReaderAssets::katexStylesheet()})
        EXPECT_FALSE(text->empty());
}

// Runs the bundle assembly step of the build on our resources in `resources`; its exit status
// and what it printed.
std::pair<int, std::string> assembleBundle(const std::filesystem::path& resources,
                                           const std::filesystem::path& bundle) {
    // The source tree is the parent of the tests folder; the script and node_modules are both
    // found from there.
    const std::filesystem::path source = std::filesystem::path(QUILLET_TESTS_DIR).parent_path();
    // The log lies beside the bundle, in the caller's temporary folder, and so is removed with it.
    const std::filesystem::path log = bundle.parent_path() / "assemble.log";
    // The definitions stand before -P because cmake must have read them when it runs the script.
    std::vector<std::string> arguments{
        "cmake",
        "-DRESOURCES=" + resources.string(),
        "-DNODE_MODULES=" + (source / "node_modules").string(),
        "-DBUNDLE=" + bundle.string(),
        "-P",
        (source / "QuilletKit/MarkdownRendering/AssembleBundle.cmake").string()};
    // Errors go into the same log as normal output, so a message about an absent file is found
    // whichever stream carries it.
    const int status = testing::runChildProgram(std::move(arguments), {.output = log, .mergeErrors = true});
    return {status, testing::TemporaryDirectory::read(log)};
}

TEST(ReaderAssets, AssemblingTheBundleWithoutAPromisedFileFails) {
    testing::TemporaryDirectory folder;
    // reader.css and reader.js are there but editor.js is not, so the first run must fail and name
    // it.
    write(folder.path() / "Resources/reader.css", "body {}");
    write(folder.path() / "Resources/reader.js", "");
    auto [status, printed] = assembleBundle(folder.path() / "Resources", folder.path() / "out.bundle");
    EXPECT_NE(status, 0);
    EXPECT_TRUE(contains(printed, "editor.js")) << printed;

    // An empty file is enough for success: the step asks whether the file exists, not what it
    // holds.
    write(folder.path() / "Resources/editor.js", "");
    // Assigns to the names bound above and writes to the same bundle folder, so what a failed run
    // leaves there must not stop the next one.
    std::tie(status, printed) = assembleBundle(folder.path() / "Resources", folder.path() / "out.bundle");
    EXPECT_EQ(status, 0) << printed;
    // The first three files are those written by this test; the highlighter and the KaTeX files
    // come from node_modules, which has to be installed for the test to pass.
    for (const char* file : {"reader.css", "reader.js", "editor.js", "highlight.min.js", "katex/katex.min.js",
                             "katex/katex.min.css", "katex/fonts/KaTeX_Main-Regular.woff2"})
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "out.bundle/Resources" / file)) << file;
}

// GoogleTest runs suites whose names end in DeathTest before the others, while few threads have
// been started.
TEST(ReaderAssetsDeathTest, AMissingBundleStopsTheProcessWithItsName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A folder that is not there: the child of a threadsafe death test runs this body again and
    // dies before it could remove a folder made here.
    const std::filesystem::path nowhere =
        std::filesystem::temp_directory_path() / "quillet-test-no-bundle-here";
    // The death below proves something only if the folder really does not exist.
    ASSERT_FALSE(std::filesystem::exists(nowhere));
    // The pattern is matched against what the child writes to standard error. The bundle's name is
    // spelled out here, so a change to renderingBundleName fails this test.
    EXPECT_DEATH(ResourceBundle::locateOrStop(ResourceBundle::renderingBundleName, {nowhere}),
                 "unable to find bundle named QuilletKit_MarkdownRendering\n");
}

} // namespace
} // namespace quillet
