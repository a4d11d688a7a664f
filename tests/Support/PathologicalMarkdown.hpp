// Hostile Markdown for the renderer: each case repeats one small unit (an unclosed
// construct, a long run of one delimiter, one more level of nesting) to a given size, so a
// scanner that looks back or ahead from every opener shows as time that grows faster than
// the input. Shared by the linear-time test and the bench program that prints the figures.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::testing {

struct PathologicalCase {
    std::string name;
    std::function<std::string(std::size_t bytes)> make;
};

// `prefix`, then `unit` repeated until `bytes` are reached, then `suffix`.
inline std::string repeated(std::string_view prefix, std::string_view unit, std::size_t bytes,
                            std::string_view suffix = {}) {
    std::string text(prefix);
    text.reserve(bytes + suffix.size() + unit.size());
    while (text.size() < bytes)
        text += unit;
    text += suffix;
    return text;
}

inline std::vector<PathologicalCase> pathologicalMarkdown() {
    auto run = [](std::string name, std::string prefix, std::string unit, std::string suffix = {}) {
        return PathologicalCase{std::move(name),
                                [=](std::size_t bytes) { return repeated(prefix, unit, bytes, suffix); }};
    };
    return {
        // Raw HTML: tags that never end, quotes that never close, comments and declarations.
        run("html: <div x<a x<a …", "<div x", "<a x"),
        run("html: <a x='<a x='…", "<div>\n<a x='", "<a x='"),
        run("html: <a x=\"'…\"'…", "<div>\n", "<a x=\"'", ">"),
        run("html: <a b=<a b=…", "<div>\n", "<a b=", ">"),
        run("html: <a bb…<a bb…", "<div>\n", "<a bbbbbbbbbbbbbbbb<a"),
        run("html: <!-- <!-- …", "<div>\n", "<!-- <!"),
        run("html: <script> nested", "<div>\n", "<script>"),
        run("html: attribute of & …", "<div>\n<a title=\"", "&#x&#&lpar", "\">"),
        run("inline: <a x<a x…", "", "<a x"),
        run("inline: < < <", "", "< "),
        // Footnotes, wiki links, embeds, tags and highlights.
        run("footnote: [^[^…]", "", "[^a", "]"),
        run("footnote: [^aaa… unclosed", "", "[^aaaaaaaa"),
        run("footnote: [^^^^…]", "[^", "^", "]"),
        run("footnote: \\uE002^ lines", "", "[^a]: x\n"),
        run("wiki: [[[[…]]", "", "[[", "]]"),
        run("wiki: ![[![[…]]", "", "![[", "]]"),
        run("wiki: [[a\\n…]]", "", "[[a\n", "]]"),
        run("wiki: [[a]][[a]]…", "", "[[a|b]]"),
        run("wiki: ![[a.png]]…", "", "![[a.png|300x200]] "),
        run("highlight: ==a ==a…", "", "==a "),
        run("highlight: ==[[a]]==…", "", "==[[a]]== "),
        run("highlight: ==*a*…", "", "==*a* "),
        run("tag: #a #a…", "", "#a "),
        run("tag: # # #…", "", "# "),
        run("tag: #aaaa…", "x #", "a"),
        // Autolinks and entities.
        run("autolink: http://x)))…", "http://x", ")"),
        run("autolink: http://x(((…", "http://x", "("),
        run("autolink: www.www.…", "", "www."),
        run("autolink: https://https://…", "", "https://"),
        run("autolink: www.a www.a…", "", "www.a "),
        run("entity: &&&…", "", "&"),
        run("entity: &#&#…", "", "&#"),
        // Math.
        run("math: $a $a…", "", "$a "),
        run("math: $$ lines", "$$\n", "a\n"),
        run("math: `$`$…", "", "`$"),
        // The Markdown grammar itself.
        run("code: ``` runs", "", "`"),
        run("code: `a ``a …", "", "`a ``a "),
        run("emphasis: *a **a …", "", "*a **a "),
        run("emphasis: _a_b…", "", "_a"),
        run("strike: ~~a ~…", "", "~~a ~"),
        run("link: [a](…", "", "[a]("),
        run("link: [[[…", "", "["),
        run("link: ![a](b …", "", "![a](b "),
        run("heading: # a lines", "", "# a\n"),
        run("heading: ###… long", "", "#"),
        run("table: | cells", "| a | b |\n|---|---|\n", "| x |\n"),
        run("table: | wide", "", "|a", "\n|-|\n"),
        run("table: | long row", "| a | b |\n|---|---|\n", "|a"),
        run("nesting: > > >…", "", "> "),
        run("nesting: - - -…", "", "- "),
        run("nesting: 1. 1. …", "", "1. "),
        run("nesting: *a [*a […", "", "*a ["),
        run("escape: \\\\\\…", "", "\\"),
        run("breaks: a  \\n…", "", "a  \n"),
    };
}

} // namespace quillet::testing
