// Whole documents rendered to the self-contained page and compared with the pages kept next
// to them (golden/NAME.md and golden/NAME.html). The documents are realistic notes: one that
// uses every form, one in Chinese, one with front matter. The style sheets inside the page are
// the page assets' own business, so the comparison names them instead of spelling them out.
//
// After an intended change, QUILLET_UPDATE_GOLDEN=1 rewrites the pages; review the diff.
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/ReaderAssets.hpp"
#include "MarkdownText/FileURL.hpp"
#include "MarkdownText/FrontMatter.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace quillet {
namespace {

std::filesystem::path goldenFolder() {
    return std::filesystem::path(QUILLET_TESTS_DIR) / "MarkdownRendering" / "golden";
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The reader's setting for a document in the library folder "/notes": images through the local
// asset scheme, a few notes that exist, tag and new-note links of the application.
RenderOptions readerOptions(const std::string& name) {
    static const std::map<std::string, std::string> notes{
        {"Project Plan", "# Project Plan\n\n## Milestones\n\nShip it.\n"},
        {"Glossary",
         "---\ntitle: Glossary\n---\n# Glossary\n\n**Term**: a word with $E=mc^2$ and ![[Project Plan]].\n"},
        {"会议记录", "# 会议记录\n\n## 下周 计划\n\n继续。\n"},
    };
    auto urlOf = [](const std::string& note) {
        return FileURL::fromPath("/notes/" + note + ".md").absoluteString();
    };
    RenderOptions options(FileURL::fromPath("/notes/" + name).absoluteString(), true,
                          [](const std::string& url) -> std::optional<std::string> {
                              return "quillet-asset://local" + url.substr(std::string("file://").size());
                          });
    options.resolveWikiLink = [urlOf](const WikiLink& link) -> std::optional<std::string> {
        if (!notes.count(link.target)) return std::nullopt;
        return urlOf(link.target);
    };
    options.loadNote = [urlOf](const std::string& url) -> std::optional<std::string> {
        for (const auto& [note, text] : notes)
            if (urlOf(note) == url) return text;
        return std::nullopt;
    };
    options.tagLink = [](const std::string& tag) { return "quillet://tag/" + tag; };
    options.newNoteLink = [](const WikiLink& link) { return "quillet://new?title=" + link.target; };
    return options;
}

std::string page(const std::string& name) {
    const std::string text = readFile(goldenFolder() / name);
    const RenderedDocument rendered = MarkdownRenderer::render(text, readerOptions(name));
    std::optional<std::string> title;
    if (rendered.frontMatter) title = FrontMatter::title(*rendered.frontMatter);
    std::string html = ReaderAssets::standaloneHTML(
        rendered.html, title.value_or(name.substr(0, name.rfind('.'))), rendered.hasMath);

    const std::string open = "<style>\n", close = "\n</style>";
    const std::size_t start = html.find(open) + open.size();
    const std::size_t end = html.find(close, start);
    const std::string styles = html.substr(start, end - start);
    std::string named = "/* reader style sheet */";
    if (styles == ReaderAssets::stylesheet() + "\n" + ReaderAssets::katexStylesheetWithEmbeddedFonts())
        named = "/* reader style sheet, KaTeX style sheet with its fonts */";
    else
        EXPECT_EQ(styles, ReaderAssets::stylesheet()) << name;
    html.replace(start, end - start, named);
    return html;
}

// The first line where the two differ, with its neighbours, instead of two whole pages.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream a(expected), b(actual);
    std::string left, right;
    for (int line = 1;; ++line) {
        const bool moreLeft = static_cast<bool>(std::getline(a, left));
        const bool moreRight = static_cast<bool>(std::getline(b, right));
        if (!moreLeft && !moreRight) return "equal";
        if (left != right || moreLeft != moreRight)
            return "line " + std::to_string(line) + "\nexpected: " + left + "\nactual:   " + right;
    }
}

TEST(GoldenPages, DocumentsRenderToTheirPages) {
    const bool update = std::getenv("QUILLET_UPDATE_GOLDEN") != nullptr;
    for (const std::string name : {"everything.md", "chinese.md", "front-matter.md"}) {
        const std::string actual = page(name);
        const std::filesystem::path expectedPath =
            goldenFolder() / (name.substr(0, name.rfind('.')) + ".html");
        if (update) {
            std::ofstream(expectedPath, std::ios::binary) << actual;
            continue;
        }
        const std::string expected = readFile(expectedPath);
        EXPECT_TRUE(expected == actual) << name << ": " << firstDifference(expected, actual);
    }
}

} // namespace
} // namespace quillet
