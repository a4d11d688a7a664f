// Runs the CommonMark/GFM example suites (commonmark/, see its README for their origin and
// licence) through the full render and counts the examples whose HTML matches. The counts
// are floors: a change that makes an example stop matching fails here, and the differing
// example numbers are printed so a deliberate difference can be told from a regression.
//
// Compared after normalising what is not a difference in the document's structure: white
// space (runs collapsed, none next to block tags or before the end of a code block), the
// void-element slash, empty boolean attribute values and attribute order of the reference
// output, "&quot;" in text (the same character as a plain double quote there), and the
// attributes the builder adds to every element of a kind (line numbers, heading ids, lazy
// loading of images, the no-wrap mark of short table cells). The callbacks that switch
// features off (wiki links, tags, highlighting) are absent; front matter, formulas, highlight
// marks, wiki links, tags, footnote marks, bare-address links, the URL resolver and the
// sanitizer cannot be switched off, and the examples they change are among the differences.
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Platform/Regex.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace quillet {
namespace {

struct Example {
    int number = 0; // from 1, in file order, disabled examples included
    std::string markdown;
    std::string html;
    bool disabled = false;
};

std::filesystem::path suiteFolder() {
    return std::filesystem::path(QUILLET_TESTS_DIR) / "MarkdownRendering" / "commonmark";
}

std::vector<Example> examplesIn(const std::string& name) {
    std::ifstream file(suiteFolder() / name);
    std::vector<Example> examples;
    const std::string fence(32, '`');
    std::string line;
    enum class State { outside, markdown, html } state = State::outside;
    Example current;
    while (std::getline(file, line)) {
        if (state == State::outside) {
            if (line.rfind(fence + " example", 0) == 0) {
                current = Example{static_cast<int>(examples.size()) + 1,
                                  {},
                                  {},
                                  line.find(" disabled") != std::string::npos};
                state = State::markdown;
            }
            continue;
        }
        if (state == State::markdown && line == ".") {
            state = State::html;
            continue;
        }
        if (state == State::html && line == fence) {
            examples.push_back(current);
            state = State::outside;
            continue;
        }
        (state == State::markdown ? current.markdown : current.html) += line + "\n";
    }
    // The suites write a tab as "→".
    for (Example& example : examples) {
        for (std::string* text : {&example.markdown, &example.html}) {
            for (std::size_t at; (at = text->find("\u2192")) != std::string::npos;)
                text->replace(at, std::string("\u2192").size(), "\t");
        }
    }
    return examples;
}

// Attributes in one order, and "&quot;" outside tags written as the character it stands for.
std::string canonicalTags(const std::string& html) {
    std::string out;
    std::size_t at = 0;
    while (at < html.size()) {
        const std::size_t open = html.find('<', at);
        std::string text = html.substr(at, open == std::string::npos ? std::string::npos : open - at);
        for (std::size_t quote; (quote = text.find("&quot;")) != std::string::npos;)
            text.replace(quote, 6, "\"");
        out += text;
        if (open == std::string::npos) break;
        if (open + 1 >= html.size() || !std::isalpha(static_cast<unsigned char>(html[open + 1]))) {
            out += '<';
            at = open + 1;
            continue;
        }
        std::vector<std::string> parts{""};
        char quote = 0;
        std::size_t i = open + 1;
        for (; i < html.size() && (quote || html[i] != '>'); ++i) {
            const char c = html[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!parts.back().empty()) parts.emplace_back();
                continue;
            }
            parts.back() += c;
        }
        if (parts.back().empty()) parts.pop_back();
        std::sort(parts.begin() + 1, parts.end());
        out += '<';
        for (std::size_t p = 0; p < parts.size(); ++p)
            out += (p ? " " : "") + parts[p];
        out += '>';
        at = i + 1;
    }
    return out;
}

std::string normalized(const std::string& html) {
    static const Regex addedAttributes(R"( (?:data-line="[0-9]+"|loading="lazy"|class="nowrap"))");
    static const Regex headingID(R"((<h[1-6]) id="[^"]*")");
    static const Regex voidSlash(R"(\s*/>)");
    static const Regex emptyBoolean(R"( (disabled|checked)="")");
    static const Regex space(R"(\s+)");
    static const Regex blockTag(
        R"(\s*(</?(?:p|li|ul|ol|blockquote|h[1-6]|table|thead|tbody|tr|th|td|div|hr|pre)\b[^>]*>)\s*)");
    static const Regex codeEnd(R"(\s+</code></pre>)");
    std::string out = addedAttributes.replaceAll(html, "");
    out = headingID.replaceAll(out, "$1");
    out = voidSlash.replaceAll(out, ">");
    out = emptyBoolean.replaceAll(out, " $1");
    out = space.replaceAll(out, " ");
    out = blockTag.replaceAll(out, "$1");
    out = codeEnd.replaceAll(out, "</code></pre>");
    out = canonicalTags(out);
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

struct Tally {
    int active = 0;
    int matching = 0;
    std::string differing;
};

Tally run(const std::string& name) {
    Tally tally;
    for (const Example& example : examplesIn(name)) {
        if (example.disabled) continue;
        ++tally.active;
        const std::string html = MarkdownRenderer::render(example.markdown, RenderOptions()).html;
        // The suites' mark for "any output, as long as nothing breaks".
        if (example.html == "<IGNORE>\n" || normalized(html) == normalized(example.html)) {
            ++tally.matching;
        } else {
            tally.differing += (tally.differing.empty() ? "" : " ") + std::to_string(example.number);
        }
    }
    return tally;
}

TEST(CommonMarkConformance, ExampleSuites) {
    struct Suite {
        const char* file;
        int active;
        int floor; // matching examples; raise it when more match
    } suites[] = {
        {"gfm-examples.txt", 671, 596},
        {"extensions.txt", 30, 22},
        {"regression.txt", 25, 14},
    };
    for (const Suite& suite : suites) {
        const Tally tally = run(suite.file);
        EXPECT_EQ(tally.active, suite.active) << suite.file;
        EXPECT_GE(tally.matching, suite.floor) << suite.file << " differs in examples " << tally.differing;
        std::cout << suite.file << ": " << tally.matching << " of " << tally.active
                  << " match; differing: " << tally.differing << "\n";
    }
}

TEST(CommonMarkConformance, NormalisationKeepsStructure) {
    // Equal after normalising.
    EXPECT_EQ(normalized("<p data-line=\"3\">a\n b</p>\n<hr />\n"), normalized("<p>a b</p><hr>"));
    EXPECT_EQ(normalized("<pre><code>x\n</code></pre>"), normalized("<pre><code>x</code></pre>"));
    // Still different: text, inline structure, other attributes.
    EXPECT_NE(normalized("<p><em>a</em> <em>b</em></p>"), normalized("<p><em>a</em><em>b</em></p>"));
    EXPECT_NE(normalized("<p class=\"x\">a</p>"), normalized("<p>a</p>"));
}

} // namespace
} // namespace quillet
