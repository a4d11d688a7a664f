/*
 * Checks how title, author, site, date and canonical address are gathered from a page, and which
 * source wins when several offer a value. Most tests parse a fragment of HTML and read it against
 * one fixed page address, while title cleaning and date handling are also called directly. Sources
 * are tried in order: a site rule comes first for the title, then meta tags and linked data, then
 * the visible heading, and the title element last. The site name matters for the title as well,
 * since it is what gets cut off the title's end.
 */
#include "DocumentImport/HTML/HTMLParser.hpp"
#include "DocumentImport/Web/PageMetadata.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Relative links are resolved against this address, and a canonical link must share its host. The
// result is dereferenced unchecked during start-up, so the text must stay a valid address.
const Url page = *Url::parse("https://news.example.com/2024/story.html");

// The parsed tree lives only until the end of this statement, so the returned metadata must not
// refer to its nodes. A null rule means that no site rule applies.
PageMetadata read(const std::string& html, const SiteRule* rule = nullptr) {
    return PageMetadata::read(*HTMLParser::parse(html), page, rule);
}

// The type is written in mixed case, so every test using this helper also relies on it being
// matched without regard to case. The JSON goes in unescaped and must not contain a closing script
// tag.
std::string ld(const std::string& json) {
    return "<script type=\"application/LD+json\">" + json + "</script>";
}

} // namespace

TEST(PageMetadata, MetaTagsFirstOccurrencePropertyOverNameBlankIgnored) {
    // The second meta tag carries both a property and a name, and is read as the site name through
    // its property. The blank author is skipped rather than taken as the first occurrence, so the
    // next one counts.
    const PageMetadata metadata = read(R"(
        <meta property="og:title" content="  First  "><meta property="og:title" content="Second">
        <meta property="og:site_name" name="application-name" content="Example News - Home">
        <meta name="author" content="   "><meta name="author" content="Li Hua">
        <meta itemprop="datePublished" content="2024-03-05T10:00:00+08:00">)");
    EXPECT_EQ(metadata.title, "First");
    // The site name is cut at its separator, which drops the Home part.
    EXPECT_EQ(metadata.site, "Example News");
    EXPECT_EQ(metadata.author, "Li Hua");
    EXPECT_EQ(metadata.published, "2024-03-05");
    EXPECT_EQ(read(R"(<meta name="application-name" content="A | B">)").site, "A");
}

TEST(PageMetadata, TitleCleaning) {
    const std::optional<std::string> site = "Example News";
    // With a known site, the last part goes only if it matches the site name, in full or in part,
    // so Sports stays. Without one, the lengths decide: a short tail after a long title is cut,
    // but a short title, a long tail or a title of three parts is left alone.
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
        {"Big Story - Example News", site, "Big Story"},
        {"Big Story | Example", site, "Big Story"}, // the site contains the last part
        {"Part 1 - Part 2 - Example News", site, "Part 1 - Part 2"},
        {"Big Story - Sports", site, "Big Story - Sports"},
        {"大新闻_Example News", site, "大新闻"},
        {"Release notes for version 3 - Blog", std::nullopt, "Release notes for version 3"},
        {"Short - Blog", std::nullopt, "Short - Blog"},
        {"A long headline - A very long site name", std::nullopt, "A long headline - A very long site name"},
        {"One - Two - Three", std::nullopt, "One - Two - Three"},
        {"文章的标题很长——站点", std::nullopt, "文章的标题很长"},
    };
    for (const auto& [title, siteName, expected] : cases)
        EXPECT_EQ(PageMetadata::cleanTitle(title, siteName), expected) << title;
    // a title from the title element is cleaned twice
    EXPECT_EQ(
        read(R"(<meta property="og:site_name" content="Site"><title>Story - Site - Site</title>)").title,
        "Story");
}

TEST(PageMetadata, TitleSourcesAndTheHeadingCheck) {
    // The title begins with the heading, so the heading replaces it and the added note in brackets
    // disappears.
    EXPECT_EQ(
        read(R"x(<meta property="og:title" content="How to cook rice (updated)"><h1>How to cook rice</h1>)x")
            .title,
        "How to cook rice");
    // A one-letter heading also begins this title, but it is too short to replace it.
    EXPECT_EQ(read(R"(<meta property="og:title" content="A story"><h1>A</h1>)").title, "A story");
    // the title begins with the heading only when the heading ends on a whole character: a
    // heading "Cafe" must not cut the combining accent off "Café"
    EXPECT_EQ(read("<meta property=\"og:title\" content=\"Cafe\u0301 guide\"><h1>Cafe</h1>").title,
              "Cafe\u0301 guide");
    // Here the heading ends on a whole character, accent included, so the year is cut off.
    EXPECT_EQ(
        read("<meta property=\"og:title\" content=\"Cafe\u0301 guide (2024)\"><h1>Cafe\u0301 guide</h1>")
            .title,
        "Cafe\u0301 guide");
    // A title from a meta tag wins over the heading, and so does a linked data headline in the
    // next case.
    EXPECT_EQ(read(R"(<meta name="twitter:title" content="Tweet title"><h1>Heading</h1>)").title,
              "Tweet title");
    EXPECT_EQ(read(ld(R"({"@type":"NewsArticle","headline":"Linked title"})") + "<h1>Heading</h1>").title,
              "Linked title");
    // The heading comes before the title element, and its runs of white space, line breaks
    // included, shrink to single spaces.
    EXPECT_EQ(read("<title>Window title</title><h1>  Heading \n text </h1>").title, "Heading text");
    // A heading of white space only counts as missing, so the title element is used after all.
    EXPECT_EQ(read("<title>Window title</title><h1> </h1>").title, "Window title");
    EXPECT_EQ(read("<p>no title at all</p>").title, std::nullopt);
    // a site rule's title wins, and the heading is not consulted then
    SiteRule rule;
    // The rule holds selectors, one by class and one by id. The page also offers a meta title, a
    // heading and a meta author, so each value shows which source won.
    rule.title = ".headline";
    rule.author = "#writer";
    const std::string withRule = R"(<meta property="og:title" content="Meta"><h1>Rule</h1>
        <div class="headline">Rule title</div><span id=writer>Wang</span><meta name=author content=Meta>)";
    const PageMetadata ruled = read(withRule, &rule);
    EXPECT_EQ(ruled.title, "Rule title");
    EXPECT_EQ(ruled.author, "Wang");
    rule.title = "div p"; // not a simple selector: the next source decides
    EXPECT_EQ(read(withRule, &rule).title, "Meta");
}

TEST(PageMetadata, LinkedDataAuthorsPublishersAndGraphs) {
    // The author is a list of objects, and the first name in it is taken. The publisher supplies
    // the site name, and the date's single digits are padded with zeros.
    const PageMetadata news = read(ld(R"({"@context":"https://schema.org","@type":"NewsArticle",
        "author":[{"@type":"Person","name":"First Author"},{"name":"Second"}],
        "publisher":{"name":"Daily Example"},"datePublished":"2024/3/5"})"));
    EXPECT_EQ(news.author, "First Author");
    EXPECT_EQ(news.site, "Daily Example");
    EXPECT_EQ(news.published, "2024-03-05");
    // An address in the author list is passed over in favour of the first real name.
    EXPECT_EQ(read(ld(R"({"@type":"BlogPosting","author":["https://example.com/me","Zhang San"]})")).author,
              "Zhang San");
    // "@graph" members come after the object holding them; earlier values are never overwritten
    const PageMetadata graph = read(ld(R"({"@type":"Organization","name":"Org","@graph":[
        {"@type":"WebSite","name":"not a page"},
        {"@type":["Thing","WebPage"],"headline":"Graph page","author":{"name":"Page Author"}},
        {"@type":"Article","headline":"Later","author":"Later Author"}]})") +
                                    ld("{broken") + ld(R"([{"headline":"Third block"}])"));
    // The title comes from the second member, whose type is a list that includes WebPage. The
    // organization and the web site give no title, the later article does not replace the one
    // found, and the broken block does not spoil what was read before it.
    EXPECT_EQ(graph.title, "Graph page");
    EXPECT_EQ(graph.author, "Page Author");
    // objects nested under other keys are not searched; author links in meta tags are refused
    EXPECT_EQ(read(ld(R"({"@type":"Thing","mainEntity":{"@type":"Article","headline":"Nested"}})")).title,
              std::nullopt);
    // An address in the author tag gives no author, and the name in article:author is not taken
    // instead.
    EXPECT_EQ(read(R"(<meta name=author content="https://example.com/u/1">
                      <meta property="article:author" content="Named">)")
                  .author,
              std::nullopt);
    // deep nesting from outside stays harmless
    EXPECT_EQ(read(ld(std::string(100000, '[') + std::string(100000, ']'))).title, std::nullopt);
    // The nesting sits inside the author value this time, so the search for a name meets it as
    // well. The name at the bottom is not returned.
    EXPECT_EQ(read(ld(R"({"@type":"Article","author":)" + std::string(5000, '[') + "\"Deep\"" +
                      std::string(5000, ']') + "}"))
                  .author,
              std::nullopt);
}

TEST(PageMetadata, DatesNormalizeOrStayAbsent) {
    // The year must come first, so 05/03/2024 and a written-out month give nothing. Months 00 and
    // 13 are refused, but the day is not compared with the length of the month, so 2024-02-31
    // passes unchanged.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"2024-03-05T10:00:00+08:00", "2024-03-05"},
        {"2024年3月5日", "2024-03-05"},
        {"2024/3/5", "2024-03-05"},
        {"2024-02-31", "2024-02-31"},
        {"05/03/2024", std::nullopt},
        {"March 5, 2024", std::nullopt},
        {"1899-01-01", std::nullopt},
        {"2200-12-31", "2200-12-31"},
        {"2024-13-01", std::nullopt},
        {"2024-00-10", std::nullopt},
        {"２０２４-03-05", std::nullopt}, // full-width digits
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PageMetadata::normalizedDate(text), expected) << text;
    // the first date meta key decides, even when its value is unusable
    EXPECT_EQ(read(R"(<meta name="date" content="yesterday">)" +
                   ld(R"({"@type":"Article","datePublished":"2024-01-02"})"))
                  .published,
              std::nullopt);
    // Without a date in the meta tags, the same linked data does supply one.
    EXPECT_EQ(read(ld(R"({"@type":"Article","datePublished":"2024-01-02"})")).published, "2024-01-02");
    // The date comes from the datetime attribute and not from the words shown.
    EXPECT_EQ(read(R"(<time datetime="2023-12-24T08:00">Christmas Eve</time>)").published, "2023-12-24");
}

TEST(PageMetadata, CanonicalAddressOnlyOnThePagesOwnHost) {
    // The rel value matches despite its capital letter. Going up from /2024/ leads to the root, so
    // the result is /story with its query kept.
    EXPECT_EQ(read(R"(<link rel="Canonical" href="../story?id=1">)").canonical->string(),
              "https://news.example.com/story?id=1");
    // Hosts are compared without regard to case, but the address is returned as it was written.
    EXPECT_EQ(read(R"(<link rel=canonical href="https://NEWS.example.com/a">)").canonical->string(),
              "https://NEWS.example.com/a");
    // another host gives none, and og:url is not consulted then
    EXPECT_EQ(read(R"(<link rel=canonical href="https://mirror.example.org/a">
                      <meta property="og:url" content="https://news.example.com/b">)")
                  .canonical,
              std::nullopt);
    // A canonical link without an href counts as absent, unlike one that points to another host,
    // so og:url is used and resolved against the page.
    EXPECT_EQ(read(R"(<link rel=canonical><meta property="og:url" content="/b">)").canonical->string(),
              "https://news.example.com/b");
    EXPECT_EQ(read("<p>none</p>").canonical, std::nullopt);
}
