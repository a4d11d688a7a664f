/*
 * Checks how a link finds its site rule and how a code-hosting file page is turned into its
 * raw-content address. Small helpers reduce a result to a position or a string, so most cases are
 * rows of link and expected answer. Those rows run on host names supplied by the test, while the
 * built-in table is checked through relations between its own entries.
 */
#include "DocumentImport/Web/SiteRules.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// The test's own host names; the table is the same one the built-in hosts fill.
SiteHosts testHosts() {
    return {{"chat.test", "code.test", "column.qa.test", "qa.test", "blog.dev.test", "juejin.test",
             "media.test", "blogs.test", "docs.test"},
            "raw.code.test"};
}

// The matched rule is compared with each table entry to recover its position, counted from 1, so 3
// means rules[2]. A link that does not parse and a link without a rule both give nullopt.
std::optional<std::size_t> ruleIndex(std::string_view link) {
    static const std::vector<SiteRule> rules = SiteRules::make(testHosts());
    const std::optional<Url> url = Url::parse(link);
    const std::optional<SiteRule> rule = url ? SiteRules::rule(*url, rules) : std::nullopt;
    if (!rule) return std::nullopt;
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (rules[i] == *rule) return i + 1;
    return std::nullopt;
}

// The parse result is dereferenced unchecked, so pass only links that parse.
std::string raw(std::string_view link) {
    const std::optional<Url> rewritten = SiteRules::githubRaw(*Url::parse(link), "raw.code.test");
    return rewritten ? rewritten->string() : "(none)";
}

} // namespace

TEST(SiteRules, LookupTakesTheFirstRuleWhoseHostMatchesAfterADot) {
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"https://column.qa.test/p/1", 3}, // also ends with ".qa.test": table order decides
        {"https://www.qa.test/question/1", 4},
        {"https://qa.test/", 4},
        {"HTTPS://COLUMN.QA.TEST/p/1", 3},
        {"https://WWW.Code.Test/o/r", 2},
        {"http://docs.test:8080/x?y#z", 9},
        {"https://notqa.test/", std::nullopt}, // another domain that merely ends the same way
        {"https://test/", std::nullopt},
        {"file:///qa.test/a.md", std::nullopt},
        {"mailto:someone@qa.test", std::nullopt},
    };
    for (const auto& [link, expected] : cases)
        EXPECT_EQ(ruleIndex(link), expected) << link;
}

TEST(SiteRules, BuiltInTableKeepsTheColumnHostAheadOfItsParentDomain) {
    const std::vector<SiteRule>& rules = SiteRules::all();
    ASSERT_EQ(rules.size(), 9u);
    const std::string& column = rules[2].hosts.front();
    const std::string& parent = rules[3].hosts.front();
    EXPECT_TRUE(column.ends_with("." + parent));
    EXPECT_EQ(SiteRules::rule(*Url::parse("https://" + column + "/p/1"))->content,
              (std::vector<std::string>{".Post-RichText", ".RichText"}));
    // Rule 2 is the one entry with a rewrite: the blob piece drops out, and
    // /o/r/blob/main/README.md becomes /o/r/main/README.md on the raw host.
    const Url page = *Url::parse("https://" + rules[1].hosts.front() + "/o/r/blob/main/README.md");
    const std::optional<SiteRule> code = SiteRules::rule(page);
    ASSERT_TRUE(code && code->rewrite);
    EXPECT_EQ(code->rewrite(page)->string(), "https://" + SiteHosts::builtIn().raw + "/o/r/main/README.md");
    for (std::size_t i = 0; i < rules.size(); ++i)
        EXPECT_EQ(rules[i].rewrite != nullptr, i == 1) << i;
}

// An accepted path has at least five pieces: owner, repository, blob, branch and file. The word
// blob must be lower case while the extension may be in either case. Query, fragment and empty
// pieces are dropped, and percent escapes pass through unchanged.
TEST(SiteRules, RawRewriteOnlyForTextFilePages) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://code.test/owner/repo/blob/main/docs/guide.md",
         "https://raw.code.test/owner/repo/main/docs/guide.md"},
        {"https://code.test/owner/repo/blob/main/GUIDE.MD", "https://raw.code.test/owner/repo/main/GUIDE.MD"},
        {"https://code.test/o/r/blob/v1/notes.txt?plain=1#L3", "https://raw.code.test/o/r/v1/notes.txt"},
        {"https://code.test//o//r/blob///main/a.markdown", "https://raw.code.test/o/r/main/a.markdown"},
        {"https://code.test/o/r/blob/main/%E6%96%87%20a.mdown",
         "https://raw.code.test/o/r/main/%E6%96%87%20a.mdown"},
        {"https://code.test/o/r/tree/main/docs.md", "(none)"},
        {"https://code.test/o/r/Blob/main/a.md", "(none)"},
        {"https://code.test/owner/repo/blob/a.md", "(none)"}, // four pieces
        {"https://code.test/o/r/blob/main/src/main.cpp", "(none)"},
        {"https://code.test/o/r/blob/main/README", "(none)"},
    };
    for (const auto& [link, expected] : cases)
        EXPECT_EQ(raw(link), expected) << link;
}
