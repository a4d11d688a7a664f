// Prints one line per document with a hash of everything the renderer gives for it: the plain
// render (HTML, front matter, outline, flags), the reader's live render through a fresh block
// cache (each block's HTML, range, line and kind, the containers, the inline runs, the outline)
// and the same text rendered again through that now filled cache. Two builds that must render
// alike print the same lines: run both and compare the outputs with diff.
// The documents: every *.md file below the folders given (by default /usr/share/doc), then
// generated documents made of pieces of every construct the renderer treats itself, then the
// hostile inputs of the linear-time test at 20 KB.
// Usage: render_differential [--generated COUNT] [--show INDEX] [FOLDER...]
#include "../tests/Support/PathologicalMarkdown.hpp"
#include "Corpus.hpp"
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/LiveRendering.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quillet;

// Each byte is xored in before the multiplication, which wraps modulo 2^64, so the order of the
// bytes matters as well as their values. Both constants have to be the same in the two builds
// being compared, or every line differs.
std::uint64_t hashed(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ull;
    // `unsigned char` keeps UTF-8 bytes above 127 from being sign-extended into the upper bits of
    // the hash where `char` is signed.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The callbacks depend on nothing but their arguments and read no files, so the output doesn't
// vary with what is on the machine.
RenderOptions everythingOn() {
    RenderOptions options(std::string("file:///tmp/differential/note.md"), true);
    options.resolveWikiLink = [](const WikiLink& link) -> std::optional<std::string> {
        if (link.target == "missing") return std::nullopt;
        return "file:///tmp/differential/" + link.target + ".md";
    };
    options.loadNote = [](const std::string&) -> std::optional<std::string> { return "# N\n\ntext $x$\n"; };
    options.tagLink = [](const std::string& tag) { return "quillet://tag/" + tag; };
    options.newNoteLink = [](const WikiLink& link) { return "quillet://new/" + link.target; };
    return options;
}

// Only what is written here reaches the hash, so a new field of `LiveRendering` goes unnoticed
// until it is added. Enum values are written as integers, so reordering an enum changes the output
// even when the rendering is the same.
void describe(std::ostream& out, const LiveRendering& live) {
    for (const LiveBlock& block : live.blocks)
        out << "B" << block.range.lowerBound << "," << block.range.upperBound << " l" << block.line << " k"
            << static_cast<int>(block.kind) << "\n"
            << block.html << "\n";
    for (const LiveLayout::Container& c : live.layout.containers)
        out << "C" << static_cast<int>(c.kind.kind) << "," << c.kind.level << "," << c.kind.row << ","
            << c.kind.column << " " << c.range.lowerBound << "," << c.range.upperBound << " " << c.block
            << c.inQuote << c.listDepth << "\n";
    for (const LiveLayout::Inline& run : live.layout.inlines)
        out << "I" << run.outer.lowerBound << "," << run.outer.upperBound << " " << run.content.lowerBound
            << "," << run.content.upperBound << "\n";
    for (const OutlineItem& item : live.outline)
        out << "O" << item.level << " " << item.title << " " << item.anchor << "\n";
    out << live.hasMath << live.hasMermaid << "\n";
}

// The text built here is what gets hashed, and `--show` prints it in full. The LIVE and CACHED
// parts are not compared with each other; a difference between them shows only when reading that
// text.
std::string everything(const std::string& text, const RenderOptions& options) {
    std::ostringstream out;
    const RenderedDocument plain = MarkdownRenderer::render(text, options);
    // A dash stands for no front matter, which keeps it apart from front matter that is present
    // but empty.
    out << "PLAIN\n"
        << plain.html << "\nFM" << (plain.frontMatter ? *plain.frontMatter : "-") << plain.hasMath
        << plain.hasMermaid << "\n";
    for (const OutlineItem& item : plain.outline)
        out << "O" << item.level << " " << item.title << " " << item.anchor << "\n";
    // A new cache for each document keeps earlier documents from affecting this one. The first
    // live render must come before the second, since it is the one that fills the cache.
    LiveRenderCache cache;
    out << "LIVE\n";
    describe(out, MarkdownRenderer::renderLive(text, options, &cache));
    out << "CACHED\n";
    describe(out, MarkdownRenderer::renderLive(text, options, &cache));
    return out.str();
}

// Pieces are joined with nothing between them, so neighbours form constructs that no single piece
// holds: "==", "a", "==" in a row make a highlight. Adding, removing or moving a piece changes the
// generated documents, so both builds need the same list. They also need the same standard
// library, because the results of `uniform_int_distribution` are left to the implementation.
std::string generatedDocument(std::mt19937& random) {
    static const std::vector<std::string> pieces{
        "$x$",
        "$a $b",
        "$",
        "$$\n",
        "$$x$$\n",
        "\\$",
        "`$`",
        "==a==",
        "==",
        "=",
        "&amp;",
        "&#x1F600;",
        "&copy;",
        "&bogus;",
        "\\*",
        "\\\\",
        "*em*",
        "**s**",
        "_u_",
        "[[w]]",
        "[[missing|alias]]",
        "![[img.png]]",
        "`c`",
        "``a`b``",
        "\n",
        "\n",
        "\n\n",
        "- ",
        "1. ",
        "> ",
        "> [!NOTE]\n> ",
        "| a | b |\n|---|---|\n| c | d |\n",
        "中文",
        "é",
        "e\u0301",
        "😀",
        "#tag",
        " #标签 ",
        "[^1]",
        "[^1]: def\n",
        "<b>",
        "</b>",
        "<span>x</span>",
        "<div>\n",
        "</div>\n",
        "```\n",
        "~~~\n",
        "    code",
        "  \n",
        "\\\n",
        "~~d~~",
        "www.x.com",
        "http://a.b/c)",
        "a",
        "b",
        " ",
        "  ",
        "\t",
        "# ",
        "## h ##",
        "[l](http://x \"t\")",
        "![i](a.png)",
        "<http://x>",
        "---\n",
        "***",
        "- [ ] ",
        "- [x] ",
        "==[[a]]==",
        "$1 and $2",
        "a$b$c",
        "$ x$",
        "$x $",
        "$x$5",
        "\r\n",
        "\r",
        "&#10;",
        "&lt;",
        "\u00a0",
        "x==y==z",
        "==a\nb==",
        "^id",
        "```js\nlet a = 1;\n```\n",
        "```math\nx^2\n```\n",
        "[r]: http://r\n",
        "[r]",
    };
    // Both bounds are inclusive, hence `size() - 1`.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 60);
    std::string text;
    // Front matter counts only at the very start of a document, so it is put there for about one
    // in seven instead of being a piece.
    if (random() % 7 == 0) text = "---\ntitle: x\n---\n";
    // The length is drawn once, when the loop starts. It is at least 1 and no piece is empty, so
    // neither is the document.
    for (int i = length(random); i > 0; --i)
        text += pieces[pick(random)];
    return text;
}

void print(const std::string& label, const std::string& text, const RenderOptions& options) {
    const std::string all = everything(text, options);
    // The size is that of the whole description, not of the document. The label comes last because
    // file paths may contain spaces.
    std::printf("%016llx %zu %s\n", static_cast<unsigned long long>(hashed(all)), all.size(), label.c_str());
}

} // namespace

int main(int argc, char** argv) {
    int generated = 20000;
    // No index is negative, so nothing is shown unless asked for.
    long show = -1;
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given last without its value fails this test and falls through to the usage
        // message.
        if (argument == "--generated" && i + 1 < argc)
            generated = std::atoi(argv[++i]);
        else if (argument == "--show" && i + 1 < argc)
            show = std::atol(argv[++i]);
        else if (argument.starts_with("-")) {
            std::fprintf(stderr, "用法：render_differential [--generated 篇数] [--show 序号] [文件夹...]\n");
            return 2;
        } else
            folders.emplace_back(argument);
    }
    if (folders.empty()) folders.emplace_back("/usr/share/doc");
    const RenderOptions options = everythingOn();
    // A file that can't be read is rendered as empty text, so it still gets its line and the two
    // outputs stay aligned.
    for (const std::filesystem::path& folder : folders)
        for (const std::filesystem::path& file : bench::markdownFilesBelow(folder))
            print(file.string(), bench::readFile(file).value_or(std::string()), options);
    // One generator runs through the whole loop, so document 5 depends on the draws for 0 to 4.
    // `--show 5` therefore needs `--generated` to be at least 6.
    std::mt19937 random(12345);
    for (int i = 0; i < generated; ++i) {
        const std::string text = generatedDocument(random);
        // Goes to stderr so that the lines on stdout can still be compared with diff.
        if (i == show) std::fprintf(stderr, "%s\n=====\n%s", text.c_str(), everything(text, options).c_str());
        print("generated " + std::to_string(i), text, options);
    }
    for (const auto& family : testing::pathologicalMarkdown())
        print(family.name, family.make(20000), options);
    return 0;
}
