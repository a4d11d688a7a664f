/*
 * Pins down how addresses are parsed, resolved against a base, printed, repaired and mapped to
 * local files. Most cases go through one helper that parses a base, parses a reference against it
 * and prints the result, so parser and printer are tested together. The remaining cases call the
 * file, extension and percent-coding functions directly.
 */
#include "DocumentImport/Web/Url.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A base that does not parse is passed as a null pointer, so the reference is then read on its
// own. A reference that fails to parse gives "(none)".
std::string resolve(std::string_view reference, std::string_view base) {
    const std::optional<Url> parsedBase = Url::parse(base);
    const std::optional<Url> url = Url::parse(reference, parsedBase ? &*parsedBase : nullptr);
    return url ? url->string() : "(none)";
}

} // namespace

TEST(Url, ResolvesTheStandardReferenceExamples) {
    // The last piece of the base path, "d;p", is replaced by a relative path, so "g" gives /b/c/g.
    // Surplus ".." steps stop at the root, and dots after "?" or "#" are left alone.
    const std::string base = "http://a/b/c/d;p?q";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(resolve(reference, base), expected) << reference;
    EXPECT_EQ(resolve("g", "http://a"), "http://a/g") << "an empty base path merges as \"/\"";
    EXPECT_EQ(resolve("g", ""), "g") << "no base leaves the reference relative";
}

// Letter case, existing escapes, a default port, an empty port and a missing final slash must all
// survive a parse and print.
TEST(Url, PrintsWithoutHiddenNormalisation) {
    for (const std::string text :
         {"http://example.com", "HTTP://Example.COM/%7e/a%2Fb?Q=%41#F", "mailto:a@b.c", "http://u:p@h:8080/p",
          "http://[::1]:80/", "file:///tmp/x.png", "http://h:/"})
        EXPECT_EQ(resolve(text, ""), text);
}

TEST(Url, RepairsWhatNoAddressMayContain) {
    // A percent sign not followed by two hex digits counts as a literal one, so "a%2.png" becomes
    // "a%252.png". Line breaks and tabs vanish instead of being escaped. A bad port or an unclosed
    // bracket cannot be repaired and fails the parse.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a b.png", "http://h/d/a%20b.png"},
        {"图.png", "http://h/d/%E5%9B%BE.png"},
        {"100%.png", "http://h/d/100%25.png"},
        {"a%2.png", "http://h/d/a%252.png"},
        {"a\n\tb.png", "http://h/d/ab.png"},
        {"x?q=a b&c=<d>", "http://h/d/x?q=a%20b&c=%3Cd%3E"},
        {"x#a#b", "http://h/d/x#a%23b"},
        {"http://h:abc/", "(none)"},
        {"http://[::1/", "(none)"},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(resolve(reference, "http://h/d/page.html"), expected) << reference;
}

TEST(Url, FileURLsAndPathExtensions) {
    const Url url = Url::fileURL("/tmp/a b/图 1.PNG");
    EXPECT_EQ(url.string(), "file:///tmp/a%20b/%E5%9B%BE%201.PNG");
    EXPECT_EQ(url.localFilePath(), std::filesystem::path("/tmp/a b/图 1.PNG"));
    EXPECT_EQ(url.pathExtension(), "PNG");
    EXPECT_EQ(Url::parse("img/x.jpg", &url)->localFilePath(), std::filesystem::path("/tmp/a b/img/x.jpg"));
    EXPECT_FALSE(Url::parse("file://server/x.png")->localFilePath());
    EXPECT_FALSE(Url::parse("file:///x%00.png")->localFilePath());
    // The host is empty here as in a plain file address, so the scheme alone must rule it out.
    EXPECT_FALSE(Url::parse("http:///x.png")->localFilePath());
    EXPECT_EQ(Url::parse("file://localhost/x.png")->localFilePath(), std::filesystem::path("/x.png"));

    // The extension follows the last dot of the last path piece. A leading dot does not start one,
    // and after a final slash the last piece is empty.
    for (const auto& [text, extension] :
         std::vector<std::pair<std::string, std::string>>{{"http://x/a.tar.gz?v=1.2#f.x", "gz"},
                                                          {"http://x/a", ""},
                                                          {"http://x/.hidden", ""},
                                                          {"http://x/dir.d/", ""},
                                                          {"http://x", ""}})
        EXPECT_EQ(Url::parse(text)->pathExtension(), extension) << text;
}

TEST(Url, PercentHelpers) {
    // The slash is escaped too, so the encoded text stays a single path piece.
    EXPECT_EQ(Url::percentEncoded("a b/c?#%", Url::Component::pathSegment), "a%20b%2Fc%3F%23%25");
    EXPECT_EQ(Url::percentDecoded("%E5%9B%BEa%2f"), "图a/");
    // One malformed or cut-off escape makes the whole decode fail.
    EXPECT_FALSE(Url::percentDecoded("%G1"));
    EXPECT_FALSE(Url::percentDecoded("%4"));
}
