// Hostile input: every input of the pathological family renders in time linear in its size
// (plainly and block by block as the reader renders), and random raw HTML never gets a script,
// an event handler or a script address through the sanitizer or the whole render. The
// sanitizer's remembered dead ends are checked against the plain tag scan at every "<".
#include "LiveRenderFixture.hpp"
#include "MarkdownRendering/HTMLSanitizer.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownText/FileURL.hpp"
#include "MarkdownText/URLResolver.hpp"
#include "Platform/Unicode.hpp"
#include "Support/PathologicalMarkdown.hpp"
#include "Support/ProcessorTime.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <random>

namespace quillet {
namespace {

// Processor time: the growth is in the work, and on a busy machine the wall clock mostly
// measures the wait for a core.
template <typename Work> double fastestMilliseconds(int runs, Work work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = testing::processorSeconds();
        work();
        best = std::min(best, (testing::processorSeconds() - start) * 1000);
    }
    return best;
}

RenderOptions everythingOn() {
    RenderOptions options(std::string("file:///nonexistent/quillet/note.md"), false);
    options.resolveWikiLink = [](const WikiLink& link) -> std::optional<std::string> {
        return "file:///nonexistent/quillet/" + link.target + ".md";
    };
    options.loadNote = [](const std::string&) -> std::optional<std::string> { return "# N\n\ntext\n"; };
    options.tagLink = [](const std::string& tag) { return "quillet://tag/" + tag; };
    return options;
}

// Ten times the input may take ten times as long, and several times more again where the
// larger input's tree no longer fits the caches and every page it touches is new, or a busy
// machine interrupts. Quadratic work takes a hundred times as long and more: the inputs that
// once took 0.05 to 0.4 s at 10 KB took 5 to 95 s at 100 KB. Times under 20 ms at 10 KB count
// as 20 ms, so the bound (a second at least) stays above what memory effects alone cost.
TEST(HostileInput, TimeGrowsLinearlyWithTheInput) {
    constexpr std::size_t small = 10'000, large = 100'000;
    constexpr double allowedGrowth = 50, floorMilliseconds = 20;
    const RenderOptions options = everythingOn();
    for (const auto& family : testing::pathologicalMarkdown()) {
        const std::string a = family.make(small), b = family.make(large);
        auto plain = [&](const std::string& text) {
            return fastestMilliseconds(3, [&] { MarkdownRenderer::render(text, options); });
        };
        auto live = [&](const std::string& text) {
            return fastestMilliseconds(3, [&] { testing::LiveRender::of(text, options); });
        };
        const double plainSmall = std::max(plain(a), floorMilliseconds), plainLarge = plain(b);
        EXPECT_LT(plainLarge, allowedGrowth * plainSmall)
            << family.name << ": " << plainSmall << " ms at 10 KB, " << plainLarge << " ms at 100 KB";
        const double liveSmall = std::max(live(a), floorMilliseconds), liveLarge = live(b);
        EXPECT_LT(liveLarge, allowedGrowth * liveSmall)
            << family.name << " (live): " << liveSmall << " ms at 10 KB, " << liveLarge << " ms at 100 KB";
    }
}

// --- Random raw HTML ------------------------------------------------------------------------

// Pieces that make tags, half-tags, quotes, references and the names attacks use.
const std::vector<std::string>& htmlPieces() {
    static const std::vector<std::string> pieces{
        "<",
        ">",
        "/",
        "</",
        "/>",
        "=",
        "\"",
        "'",
        " ",
        "\t",
        "\n",
        "x",
        "a",
        "img",
        "script",
        "SCRIPT",
        "svg",
        "style",
        "iframe",
        "div",
        "span",
        "details",
        "source",
        "math",
        "template",
        "object",
        "onerror",
        "onload",
        "ONCLICK",
        "on",
        "href",
        "src",
        "srcset",
        "title",
        "open",
        "javascript:",
        "JaVaScRiPt:",
        "java\tscript:",
        "vbscript:",
        "data:text/html,",
        "data:image/png,",
        "&colon;",
        "&#58;",
        "&#x3A;",
        "&lpar;",
        "&amp;",
        "&#0000106;",
        "&Tab;",
        "&tab;",
        "&newline;",
        "&",
        "#",
        ";",
        "<!--",
        "-->",
        "<!",
        "<?",
        "alert(1)",
        "https://a.b/",
        "//evil",
        "中文",
        "\xC3",
    };
    return pieces;
}

std::string randomHTML(std::mt19937& random, std::size_t pieces) {
    std::uniform_int_distribution<std::size_t> pick(0, htmlPieces().size() - 1);
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i)
        text += htmlPieces()[pick(random)];
    return text;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An attribute value as the browser reads it: references decoded, then, for a URL, controls
// and spaces removed as the URL parser does before it reads the scheme.
std::string urlAsBrowserReadsIt(std::string_view value) {
    std::string decoded = HTMLSanitizer::decodeEntities(value);
    std::string compact;
    for (char c : decoded)
        if (static_cast<unsigned char>(c) > 0x20) compact += c;
    return asciiLowercased(compact);
}

// Reads every tag of written HTML (which escapes "<" in text, so each "<" starts a tag) and
// reports what a browser would run: a script-like element, an event handler, a script address;
// with `allowed`, also every element outside it.
std::vector<std::string> dangers(std::string_view html,
                                 const std::unordered_set<std::string_view>* allowed = nullptr) {
    std::vector<std::string> found;
    for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
        std::size_t p = i + 1;
        if (p < html.size() && html[p] == '/') ++p;
        std::size_t nameEnd = p;
        while (nameEnd < html.size() && std::isalnum(static_cast<unsigned char>(html[nameEnd])))
            ++nameEnd;
        const std::string name = asciiLowercased(html.substr(p, nameEnd - p));
        if (name.empty()) found.push_back("a \"<\" that starts no tag at " + std::to_string(i));
        for (const char* element : {"script", "iframe", "object", "embed", "style", "template", "base",
                                    "meta", "link", "form", "frame"})
            if (name == element) found.push_back("element " + name);
        if (allowed && !name.empty() && !allowed->contains(name)) found.push_back("element " + name);
        // Attributes: name="value" with the value escaped, or a bare name.
        std::size_t q = nameEnd;
        while (q < html.size() && html[q] != '>') {
            if (html[q] == ' ') {
                ++q;
                continue;
            }
            std::size_t attributeEnd = q;
            while (attributeEnd < html.size() && html[attributeEnd] != '=' && html[attributeEnd] != ' ' &&
                   html[attributeEnd] != '>')
                ++attributeEnd;
            const std::string attribute = asciiLowercased(html.substr(q, attributeEnd - q));
            if (attribute.starts_with("on")) found.push_back("event handler " + attribute);
            q = attributeEnd;
            if (q < html.size() && html[q] == '=' && q + 1 < html.size() && html[q + 1] == '"') {
                const std::size_t close = html.find('"', q + 2);
                if (close == std::string_view::npos) {
                    found.push_back("an unclosed attribute value");
                    return found;
                }
                const std::string url = urlAsBrowserReadsIt(html.substr(q + 2, close - q - 2));
                if ((attribute == "href" || attribute == "src" || attribute == "srcset") &&
                    (url.starts_with("javascript:") || url.starts_with("vbscript:") ||
                     url.starts_with("data:text")))
                    found.push_back("script address in " + attribute + ": " + url);
                q = close + 1;
            }
        }
    }
    return found;
}

std::optional<std::string> resolveAsTheBuilderDoes(std::string_view address, URLKind kind) {
    static const std::optional<FileURL> document = FileURL::parse("file:///notes/doc.md");
    return URLResolver::resolve(
        address, kind, document,
        [](const FileURL& url) -> std::optional<std::string> { return url.absoluteString(); });
}

// The sanitizer as written out step by step with the plain tag scan at every "<"; each tag
// found is written by sanitizing it on its own.
std::string sanitizedTagByTag(std::string_view html) {
    std::string out;
    std::string dropping;
    int depth = 0;
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            if (dropping.empty()) out += html[i];
            ++i;
        } else if (html.substr(i, 4) == "<!--") {
            i = HTMLSanitizer::indexAfter(html, "-->", i + 4).value_or(html.size());
        } else if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
            i = HTMLSanitizer::indexAfter(html, ">", i + 2).value_or(html.size());
        } else if (auto tag = HTMLSanitizer::Tag::parse(html, i)) {
            if (!dropping.empty()) {
                if (tag->name == dropping && !tag->isSelfClosing && (depth += tag->isClosing ? -1 : 1) <= 0)
                    dropping.clear();
            } else if (HTMLSanitizer::droppedWithContent().contains(tag->name)) {
                if (!tag->isClosing && !tag->isSelfClosing) dropping = tag->name, depth = 1;
            } else {
                out += HTMLSanitizer::sanitize(html.substr(i, tag->end - i), resolveAsTheBuilderDoes);
            }
            i = tag->end;
        } else {
            if (dropping.empty()) out += "&lt;";
            ++i;
        }
    }
    return out;
}

TEST(HostileInput, RandomRawHTMLNeverCarriesScript) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 4000; ++round) {
        const std::string html = randomHTML(random, 1 + round % 60);
        const std::string clean = HTMLSanitizer::sanitize(html, resolveAsTheBuilderDoes);
        ASSERT_EQ(dangers(clean, &HTMLSanitizer::allowedTags()), std::vector<std::string>())
            << html << "\n→ " << clean;
        if (unicode::isValidUTF8(html)) {
            ASSERT_EQ(clean, sanitizedTagByTag(html))
                << "remembered dead ends changed the result of " << html;
        }
    }
}

TEST(HostileInput, RandomDocumentsWithRawHTMLNeverCarryScript) {
    std::mt19937 random(1216);
    const std::vector<std::string> markdown{"\n",   "\n\n", "# ",      "> ",        "- ",   "`",   "```\n",
                                            "[a](", ")",    "![b](",   "[[",        "]]",   "![[", "|",
                                            "**",   "$",    "<div>\n", "http://x/", "[^1]", "==",  "#t "};
    std::uniform_int_distribution<std::size_t> pickMarkdown(0, markdown.size() - 1);
    std::uniform_int_distribution<int> coin(0, 2);
    const RenderOptions options = everythingOn();
    for (int round = 0; round < 800; ++round) {
        std::string text;
        for (int piece = 0; piece < 40; ++piece)
            text += coin(random) == 0 ? markdown[pickMarkdown(random)] : randomHTML(random, 1);
        const std::string html = MarkdownRenderer::render(text, options).html;
        ASSERT_EQ(dangers(html), std::vector<std::string>()) << text << "\n→ " << html;
        const std::string live = testing::LiveRender::of(text, options).html();
        ASSERT_EQ(dangers(live), std::vector<std::string>()) << text << "\n→ (live) " << live;
    }
}

} // namespace
} // namespace quillet
