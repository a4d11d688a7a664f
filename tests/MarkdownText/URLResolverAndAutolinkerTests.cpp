/*
 * Checks how addresses written in Markdown become link and image targets, and how bare addresses
 * in plain text become HTML links. The resolver tests go from path clean-up through full
 * resolution to the scheme reader. Each full resolution passes a kind, an optional document that
 * relative paths start from, and a hook that turns local image files into strings. The linkify
 * table compares complete HTML output, so trimming, escaping and the text around a link are
 * checked together.
 */
#include "MarkdownText/Autolinker.hpp"
#include "MarkdownText/URLResolver.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Marks what went through the caller's image hook.
const LocalImageSource assetSource = [](const FileURL& url) -> std::optional<std::string> {
    return "asset:" + url.path();
};

// The document lies in /notes/a, so relative addresses in the table start from that folder.
// Passing false for withDocument leaves the resolver without a base.
std::optional<std::string> resolve(std::string_view raw, URLKind kind, bool withDocument = true) {
    const std::optional<FileURL> document =
        withDocument ? std::optional<FileURL>(FileURL::fromPath("/notes/a/doc.md")) : std::nullopt;
    return URLResolver::resolve(raw, kind, document, assetSource);
}

} // namespace

// "." and ".." segments go, ".." never above the root; empty segments inside the path stay, and a
// path whose last segment is empty, "." or ".." names a folder.
TEST(URLResolver, StandardizedPaths) {
    struct Case {
        // The input is a bare path, not a URL; an empty one is expected to become the root.
        const char* path;
        const char* expected;
    } cases[] = {
        {"/a/b/c.md", "/a/b/c.md"},
        {"/a/./b/../c.md", "/a/c.md"},
        {"/a/b/..", "/a/"},
        {"/a/b/.", "/a/b/"},
        {"/a/b/", "/a/b/"},
        {"/../../a", "/a"},
        {"/..", "/"},
        {"/", "/"},
        {"", "/"},
        {"/a//b", "/a//b"},
        {"/a//../b", "/a/b"},
        {"/a/b//", "/a/b//"},
        {"/.hidden/..x/x..", "/.hidden/..x/x.."},
    };
    // In "/a//../b" the ".." removes the empty segment between the two slashes, not "a", so the
    // result is "/a/b". In "/a/b/.." it removes "b", and the slash after "a" stays to mark a
    // folder. Names such as "..x" or ".hidden" only begin with dots and are left alone.
    for (const auto& c : cases)
        EXPECT_EQ(URLResolver::standardizedPath(c.path), c.expected) << c.path;
}

TEST(URLResolver, LinksAndImages) {
    using K = URLKind;
    // In a row this means that the address is refused; an accepted address has the exact output
    // string instead.
    const std::nullopt_t none = std::nullopt;
    struct Case {
        const char* raw;
        URLKind kind;
        std::optional<std::string> expected;
        // Says what the row checks and is printed when it fails.
        const char* fault;
    } cases[] = {
        {"https://example.com/x?y#z", K::link, "https://example.com/x?y#z", "web addresses pass"},
        {" <http://example.com> ", K::link, "http://example.com", "white space and angle brackets go"},
        {"mailto:me@example.com", K::link, "mailto:me@example.com", "mail links pass"},
        {"mailto:me@example.com", K::image, none, "a mail address is no image"},
        {"javascript:alert(1)", K::link, none, "a script scheme"},
        {"JavaScript:alert(1)", K::link, none, "a script scheme in capitals"},
        {"java\tscript:alert(1)", K::link, none, "a tab inside the scheme"},
        {"vbscript:x", K::image, none, "any other scheme as an image"},
        {"otherapp://open", K::link, none, "another application's scheme"},
        {"//cdn.example.com/x.png", K::image, "https://cdn.example.com/x.png", "protocol-relative"},
        {"#section", K::link, "#section", "a fragment of the page"},
        {"#section", K::image, none, "a fragment is no image"},
        {"data:image/png;base64,AAAA", K::image, "data:image/png;base64,AAAA", "image data URL"},
        {"DATA:IMAGE/PNG;base64,AAAA", K::image, "DATA:IMAGE/PNG;base64,AAAA", "media type in capitals"},
        {"data:image/png;base64,AAAA", K::link, none, "a data URL as a link"},
        {"data:text/html,<script>", K::image, none, "a data URL of another type"},
        {"../b/other.md?q=1#part", K::link, "file:///notes/b/other.md#part", "relative, query dropped"},
        {"/abs/file.md", K::link, "file:///abs/file.md", "an absolute path"},
        {"my file.md", K::link, "file:///notes/a/my%20file.md", "a space is percent-encoded"},
        {"my%20file.md", K::link, "file:///notes/a/my%20file.md", "escapes are decoded, then encoded once"},
        {"bad%zz.md", K::link, "file:///notes/a/bad%25zz.md", "a broken escape is kept as written"},
        {"../../../../x.md", K::link, "file:///x.md", "\"..\" stops at the root"},
        {"图片.png", K::link, "file:///notes/a/%E5%9B%BE%E7%89%87.png", "non-ASCII is encoded"},
        {"pic.png", K::image, "asset:/notes/a/pic.png", "images go through the caller's hook"},
        {"?only=query", K::link, "?only=query", "an empty path stays as a link"},
        {"?only=query", K::image, none, "an empty path is no image"},
        {"file:///tmp/p.png", K::image, "asset:/tmp/p.png", "file URL image"},
        {"file:///tmp/x.md", K::link, "file:///tmp/x.md", "file URL link"},
        {"file:///tmp/\nx.md", K::link, none, "a file URL with a line break does not parse"},
        {"   ", K::link, none, "empty"},
        {"<>", K::link, none, "empty between angle brackets"},
    };
    // "../b/other.md?q=1#part" starts in /notes/a, goes up to /notes and ends as
    // /notes/b/other.md, without its query but with its fragment. "my%20file.md" is decoded to a
    // space and encoded once, so it does not become "my%2520file.md". In "bad%zz.md" the percent
    // sign is no valid escape, so it is taken as a plain character and encoded as "%25".
    for (const auto& c : cases)
        EXPECT_EQ(resolve(c.raw, c.kind), c.expected) << c.raw << ": " << c.fault;

    // With no base the relative address comes back as written. The missing "asset:" prefix shows
    // that the hook is not used in that case.
    EXPECT_EQ(resolve("pic.png", URLKind::image, false), "pic.png") << "without a document URL";
    EXPECT_EQ(resolve("../x.md", URLKind::link, false), "../x.md") << "without a document URL";
    // A null hook is allowed: the image then resolves to the plain file address beside the
    // document.
    EXPECT_EQ(URLResolver::resolve("pic.png", URLKind::image, FileURL::fromPath("/n/d.md"), nullptr),
              "file:///n/pic.png")
        << "the default image hook writes the absolute string";
}

TEST(URLResolver, Scheme) {
    struct Case {
        const char* text;
        // The expected scheme is in lower case whatever the input; nullopt means that the text has
        // none, which is the case for a plain relative path.
        std::optional<std::string> scheme;
    } cases[] = {
        {"HTTP://x", "http"},
        {"1abc:x", std::nullopt},
        {"path/without/colon", std::nullopt},
        {"a/b:c", std::nullopt},
        {"svn+ssh://x", "svn+ssh"},
        {" \tmailto:x", "mailto"},
        {":x", std::nullopt},
        // Any character outside ASCII ends the name, a no-break space or a C1 control too.
        {"\uff48ttp://x", std::nullopt},
        {"a\u00a0b:x", std::nullopt},
        {"java\u0085script:x", std::nullopt},
        {"\xff:x", std::nullopt},
        {"x\x01y:z", "xy"},
    };
    // A name must start with a letter, so "1abc:x" has no scheme. In "a/b:c" the slash comes
    // before the colon and ends the name. Leading white space is skipped, and the control
    // character in "x\x01y" is dropped without ending the name, which leaves "xy". A scheme hidden
    // behind such characters is therefore still recognized.
    for (const auto& c : cases)
        EXPECT_EQ(URLResolver::scheme(c.text), c.scheme) << c.text;
}

TEST(Autolinker, Linkify) {
    struct Case {
        const char* text;
        const char* html;
        // Printed on failure in place of the input, so it has to tell the row apart by itself.
        const char* fault;
    } cases[] = {
        {"plain <text>", "plain &lt;text&gt;", "no address: escaped only"},
        {"See www.example.com.", "See <a href=\"http://www.example.com\">www.example.com</a>.",
         "trailing full stop outside, http:// in front"},
        {"(https://x.org/a)", "(<a href=\"https://x.org/a\">https://x.org/a</a>)", "unbalanced parenthesis"},
        {"https://en.wiki.org/A_(b)", "<a href=\"https://en.wiki.org/A_(b)\">https://en.wiki.org/A_(b)</a>",
         "balanced parentheses stay"},
        {"http://x/(a))))", "<a href=\"http://x/(a)\">http://x/(a)</a>)))",
         "a run of closing parentheses is trimmed down to the balanced pair"},
        {"http://x/a).)", "<a href=\"http://x/a\">http://x/a</a>).)",
         "parentheses and punctuation trimmed in turn"},
        {"xhttp://a.com", "xhttp://a.com", "an address inside a word"},
        {"www.example", "www.example", "www. without a further dot"},
        {"https://", "https://", "a prefix alone"},
        {"https://a.cn中文", "<a href=\"https://a.cn\">https://a.cn</a>中文", "Chinese ends the address"},
        {"http://a.com/?q=1&r='2'",
         "<a href=\"http://a.com/?q=1&amp;r=&#39;2\">http://a.com/?q=1&amp;r='2</a>'",
         "attribute and content escaping"},
        {"a & http://b.io!", "a &amp; <a href=\"http://b.io\">http://b.io</a>!", "text around is escaped"},
        {"HTTPS://A.COM", "HTTPS://A.COM", "prefixes compare case-sensitively"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Autolinker::linkify(c.text), c.html) << c.fault;
}
