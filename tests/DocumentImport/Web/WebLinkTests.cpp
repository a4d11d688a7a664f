#include "DocumentImport/Web/WebLink.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

std::string normalized(std::string_view text) {
    const std::optional<Url> url = Url::parse(text);
    return url ? WebLink::normalized(*url).string() : "(unparsable)";
}

std::vector<std::string> found(std::string_view text) {
    std::vector<std::string> out;
    for (const Url& url : WebLink::links(text))
        out.push_back(url.string());
    return out;
}

std::string displayName(std::string_view text) {
    return WebLink::displayName(*Url::parse(text));
}

} // namespace

TEST(WebLink, NormalizedFormDropsOnlyWhatNeverTellsPagesApart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // tracking names compared lower-cased, the others kept in place with their values
        {"https://example.com/a?utm_source=x&id=7&UTM_Medium=y&fbclid=z", "https://example.com/a?id=7"},
        {"https://example.com/a?SPM=1&FROM=timeline&b=2&b=3", "https://example.com/a?b=2&b=3"},
        // nothing left: no "?" either
        {"https://example.com/a?utm_source=x&gclid=1", "https://example.com/a"},
        {"https://example.com/a?", "https://example.com/a"},
        // fragment dropped; scheme and host lower-cased, path and query keep their case
        {"HTTPS://Example.COM/Path/A?Q=B#Top", "https://example.com/Path/A?Q=B"},
        // bare host gets "/", a default port stays, escapes keep their spelling
        {"https://example.com", "https://example.com/"},
        {"https://example.com:443/x", "https://example.com:443/x"},
        {"https://www.example.com/%E4%B8%AD/", "https://www.example.com/%E4%B8%AD/"},
        // a name that only starts like a tracking name stays
        {"https://example.com/?fromage=1&spmx=2", "https://example.com/?fromage=1&spmx=2"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalized(input), expected) << input;
}

TEST(WebLink, FindsEachPageOnceAsFirstWrittenWithoutTrailingPunctuation) {
    EXPECT_EQ(found("见 https://Example.com/a?utm_source=x#s。以及 https://example.com/a）"),
              std::vector<std::string>{"https://Example.com/a?utm_source=x#s"});
    EXPECT_EQ(found("(see https://example.com/a_(b)/c)."),
              std::vector<std::string>{"https://example.com/a_(b)/c"});
    EXPECT_EQ(found("「https://example.com/x」和“https://example.org/y”，"),
              (std::vector<std::string>{"https://example.com/x", "https://example.org/y"}));
    EXPECT_EQ(found("one http://a.example/1\ttwo HTTPS://b.example/2\nthree"),
              (std::vector<std::string>{"http://a.example/1", "HTTPS://b.example/2"}));
    // e-mail addresses, other schemes and scheme look-alikes inside words give nothing
    EXPECT_TRUE(found("mail me@example.com, ftp://example.com/f mailto:a@b.c xhttp://x.com http://").empty());
}

TEST(WebLink, WebAcceptsOnlyHttpAndHttpsAndTrimsThem) {
    EXPECT_EQ(WebLink::web("https://example.com/a）。")->string(), "https://example.com/a");
    EXPECT_EQ(WebLink::web("HTTP://example.com/a\").")->string(), "HTTP://example.com/a");
    for (const char* refused : {"file:///tmp/a.md", "mailto:a@example.com", "example.com/a", "/tmp/a.md"})
        EXPECT_FALSE(WebLink::web(refused)) << refused;
    // a parsed link holds escaped forms of trailing characters; they are cut as well
    EXPECT_EQ(WebLink::trimmed(*Url::parse("https://example.com/a”>")).string(), "https://example.com/a");
}

TEST(WebLink, DisplayNameIsHostAndPathWithinThirtySixCharacters) {
    const std::string host = "example.com"; // 11 characters
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://www.example.com/", "example.com"},
        {"https://www.example.com", "example.com"},
        {"https://mirror.www.example.com/", "mirror.example.com"},
        // upper-case "WWW." is kept: only the lower-case spelling is removed
        {"https://WWW.example.com/", "WWW.example.com"},
        {"https://example.com/" + std::string(24, 'a'), host + "/" + std::string(24, 'a')}, // 36
        {"https://example.com/" + std::string(25, 'a'), host + "/" + std::string(23, 'a') + "\u2026"},
        {"https://example.com/%E6%96%87%E7%AB%A0", "example.com/文章"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(displayName(input), expected) << input;
    // characters, not bytes, are counted
    const std::string chinese = "https://example.com/" + std::string("文") + std::string(30, 'b');
    EXPECT_EQ(displayName(chinese), "example.com/文" + std::string(22, 'b') + "\u2026");
}
