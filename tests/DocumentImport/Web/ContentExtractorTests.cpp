/*
 * Checks how the main content of a page is found: unlikely elements are removed, paragraphs pass
 * scores up to the blocks around them, the best block wins, and good siblings join it before the
 * result is cleaned. Most tests parse a small page, hand its body to the extractor and compare
 * ids, either directly under the returned node or anywhere in a tree. Extraction changes the tree
 * it is given, so each case parses a fresh page. The long texts are built to exact lengths and
 * comma counts, because many cases sit right at a limit.
 */
#include "DocumentImport/HTML/HTMLParser.hpp"
#include "DocumentImport/Web/ContentExtractor.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Falls back to the root when the parsed page has no body element, so the extractor still gets a
// node.
HTMLNodePtr body(const HTMLNodePtr& root) {
    const HTMLNodePtr found = root->first("body");
    return found ? found : root;
}

// `count` characters of running text: letters, and the given marks spread from the start.
std::string prose(std::size_t count, std::string_view marks = "") {
    // The count is in characters, so a three-byte mark counts as one. It must be at least twice
    // the number of marks, or the unsigned subtraction at the end wraps around. For example, 300
    // with five commas gives five pairs of comma and w, then 290 x.
    std::string text;
    std::size_t written = 0;
    for (std::size_t at = 0; at < marks.size();) {
        // marks are single ASCII bytes or three-byte CJK punctuation
        const std::size_t length = static_cast<unsigned char>(marks[at]) < 0x80 ? 1 : 3;
        text += marks.substr(at, length);
        text += 'w';
        written += 2;
        at += length;
    }
    text.append(count - written, 'x');
    return text;
}

// The ids of the chosen nodes directly under the extracted "div".
std::vector<std::string> chosenIds(const HTMLNodePtr& result) {
    std::vector<std::string> ids;
    // The placeholder keeps a null result apart from a node without children in failure messages.
    if (!result) return {"(nothing)"};
    for (const HTMLNodePtr& child : result->children)
        ids.emplace_back(child->attributes.value("id"));
    return ids;
}

bool present(const HTMLNode& root, std::string_view id) {
    return root.first([&](const HTMLNode& node) { return node.attributes.value("id") == id; }) != nullptr;
}

// A winning block of two long paragraphs (score 23, so siblings need at least 10).
const std::string winner =
    "<div id=top><p>" + prose(300, ",,,,,") + "</p><p>" + prose(300, ",,,,,") + "</p></div>";

} // namespace

// A paragraph scores 1, plus 1 for each comma, plus its length divided by 100, with that last part
// capped at 3. In the winner each paragraph gives 1 + 5 + 3 = 9, and with the div's own 5 the
// block reaches 5 + 9 + 9 = 23.
TEST(ContentExtractor, ParagraphScoresDecideWhichSiblingBlocksJoin) {
    struct Case {
        std::string paragraph;
        bool joins; // the sibling div scores 5 plus the paragraph: it joins at 10
    };
    // The pairs sit on either side of a limit. With 99 characters and three commas the paragraph
    // gives 1 + 3 + 0.99 = 4.99, so the sibling ends at 9.99 and stays out; one more character
    // brings it to exactly 10. Likewise 25 characters are scored and 24 are not.
    const std::vector<Case> cases = {
        {prose(250, ",\xEF\xBC\x8C\xE3\x80\x81"), true}, // "," "，" "、": 3 + 1 + 2.5
        {prose(250, "\xE3\x80\x82\xE3\x80\x82,"), true}, // "。" counts like a comma
        {prose(250, ";;;"), false},                      // other marks do not: 1 + 2.5
        {prose(450), false},                             // length counts at most 3: 1 + 3
        {prose(25, ",,,,"), true},                       // 4 + 1 + 0.25
        {prose(24, ",,,,"), false},                      // too short to be scored at all
        {prose(99, ",,,"), false},                       // 4.99
        {prose(100, ",,,"), true},                       // 5
    };
    for (const Case& c : cases) {
        const HTMLNodePtr root =
            HTMLParser::parse("<body>" + winner + "<div id=sibling><p>" + c.paragraph + "</p></div></body>");
        const std::vector<std::string> expected =
            c.joins ? std::vector<std::string>{"top", "sibling"} : std::vector<std::string>{"top"};
        EXPECT_EQ(chosenIds(ContentExtractor::extract(body(root))), expected) << c.paragraph;
    }
}

// Removal looks at tag, id and class together. A positive word in the class saves cc, but does not
// save the nav element or the topbar header. The header containing an h1 stays, and leadership
// stays because "ad" appears only in the middle of the word.
TEST(ContentExtractor, UnlikelyElementsGoBeforeScoring) {
    const HTMLNodePtr root = HTMLParser::parse(R"(<body>
        <header id=masthead><h1>Title</h1></header>
        <header id=topbar class=content>menu</header>
        <nav id=nav class=article-body>links</nav>
        <div id=comments class=comment-list>c</div>
        <div id=cc class=comment-content>kept: content is positive</div>
        <div id=sidebar>s</div>
        <div id=related class="相关文章">r</div>
        <div id=leaders class=leadership>kept: begins with no negative word</div>
        <div id=navbar class=navbar>n</div>
        <div id=ad class="x ad">a</div>
        <article id=story class=ad>kept: articles always stay</article>
        <span id=script-holder><script id=script>var x;</script></span>
        )" + winner + "</body>");
    // The returned node is ignored on purpose: elements are removed from the page tree itself, so
    // the checks below look at the root.
    ContentExtractor::extract(body(root));
    // Only the script element goes; the span around it stays, although it is then empty.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"masthead", true}, {"topbar", false},       {"nav", false},    {"comments", false}, {"cc", true},
        {"sidebar", false}, {"related", false},      {"leaders", true}, {"navbar", false},   {"ad", false},
        {"story", true},    {"script-holder", true}, {"script", false}, {"top", true},
    };
    for (const auto& [id, stays] : expected)
        EXPECT_EQ(present(*root, id), stays) << id;
}

// Each paragraph gives 1 + 2 + 2 = 5, so both divs reach 10. The separate sections matter: as
// siblings, the second div would have enough points to join the first.
TEST(ContentExtractor, EqualScoresKeepTheFirstCandidate) {
    const std::string paragraph = "<p>" + prose(200, ",,") + "</p>";
    const HTMLNodePtr root =
        HTMLParser::parse("<body><section><div id=first>" + paragraph +
                          "</div></section><section><div id=second>" + paragraph + "</div></section></body>");
    EXPECT_EQ(chosenIds(ContentExtractor::extract(body(root))), std::vector<std::string>{"first"});
}

TEST(ContentExtractor, ShortParagraphsJoinOnlyWhenTheyEndLikeAChineseSentence) {
    // 59 letters plus a closing mark make 60 characters, too few to join on length alone.
    const std::string sixty = prose(59);
    // Only the closing mark differs between the first two cases: the ideographic full stop lets
    // the short paragraph in, the ASCII one does not. In the third the whole text is a link, and
    // in the last the same sentence sits in a div, which has no scored paragraph to earn points
    // from. At 81 characters no closing mark is needed.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"<p id=p>" + sixty + "\xE3\x80\x82</p>", true},
        {"<p id=p>" + sixty + ".</p>", false},
        {"<p id=p><a href=x>" + sixty + "\xE3\x80\x82</a></p>", false}, // links: not without score
        {"<p id=p>" + prose(81) + "</p>", true},                        // longer than 80, few links
        {"<div id=p>" + sixty + "\xE3\x80\x82</div>", false},           // only paragraphs join this way
    };
    for (const auto& [sibling, joins] : cases) {
        const HTMLNodePtr root = HTMLParser::parse("<body>" + winner + sibling + "</body>");
        const std::vector<std::string> expected =
            joins ? std::vector<std::string>{"top", "p"} : std::vector<std::string>{"top"};
        EXPECT_EQ(chosenIds(ContentExtractor::extract(body(root))), expected) << sibling;
    }
}

TEST(ContentExtractor, PromotesToTheParentWhenSiblingsScoreClose) {
    // Each div scores 5 + 9; the wrapper (no initial score) gets 3 × 4.5 and stays below them,
    // so the first div wins and is promoted because two siblings reach three quarters of it.
    const std::string block = "<div><p>" + prose(300, ",,,,,") + "</p></div>";
    const HTMLNodePtr root =
        HTMLParser::parse("<body><x-wrap id=holder>" + block + block + block + "</x-wrap><p>tail</p></body>");
    // The tail paragraph is now a sibling of the winner, but it is too short to join, so the
    // holder stands alone.
    EXPECT_EQ(chosenIds(ContentExtractor::extract(body(root))), std::vector<std::string>{"holder"});
    // With one close sibling only, the first div stays on top and its siblings join it.
    const HTMLNodePtr two =
        HTMLParser::parse("<body><x-wrap id=holder><div id=a><p>" + prose(300, ",,,,,") +
                          "</p></div><div id=b><p>" + prose(300, ",,,,,") + "</p></div></x-wrap></body>");
    // The wrapper gets only 2 × 4.5 = 9 here. Div b has 14 points, above the 10 a sibling needs,
    // so it joins a.
    EXPECT_EQ(chosenIds(ContentExtractor::extract(body(two))), (std::vector<std::string>{"a", "b"}));
}

TEST(ContentExtractor, CleaningDropsLinkListsAndEmptyBlocksButKeepsMediaAndEmptyParagraphs) {
    // Two of the three 50-character runs are links, a density of 100 / 150, about 0.67. The
    // longlinks block below is denser, 150 / 210 or about 0.71, but has a single link and stays,
    // so density alone does not decide.
    const std::string links = prose(50) + "<a href=a>" + prose(50) + "</a><a href=b>" + prose(50) + "</a>";
    const HTMLNodePtr root = HTMLParser::parse(
        "<body><div id=top><p>" + prose(300, ",,,,,") + "</p><div id=linklist>" + links +
        "</div><p id=emptyp></p>" + "<div id=emptydiv> </div><div id=figure><img src=a.png></div>" +
        "<div id=longlinks>" + prose(60) + "<a href=c>" + prose(150) + "</a></div></div></body>");
    const HTMLNodePtr result = ContentExtractor::extract(body(root));
    ASSERT_TRUE(result);
    // A div holding only white space goes, while one holding an image stays although it has no
    // text. An empty paragraph is kept.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"linklist", false}, {"emptyp", true}, {"emptydiv", false}, {"figure", true}, {"longlinks", true}};
    for (const auto& [id, stays] : expected)
        EXPECT_EQ(present(*result, id), stays) << id;
}

TEST(ContentExtractor, PagesWithoutParagraphsGiveNothing) {
    // The last page does have a paragraph, but its 20 characters are below the 25 needed for a
    // score, and list items earn none. Without a scored paragraph there is no candidate, so the
    // result is null.
    for (const char* page :
         {"", "<body></body>", "<body><div><img src=a.png></div></body>",
          "<body><ul><li>short item</li></ul><div><p>a short line of text</p></div></body>"}) {
        const HTMLNodePtr root = HTMLParser::parse(page);
        EXPECT_EQ(ContentExtractor::extract(body(root)), nullptr) << page;
    }
}

TEST(ContentExtractor, DeepPagesAreWalkedWithoutDeepRecursion) {
    // Built by hand: the parser would cap the depth, but trees also come from elsewhere.
    HTMLNodePtr body = HTMLNode::make("body");
    HTMLNode* node = body.get();
    // Each parent's child list keeps the new node alive after the local pointer goes, so the raw
    // pointer stays valid while it moves down. One stack frame per level could exhaust the stack
    // at this depth.
    for (int level = 0; level < 200000; ++level) {
        HTMLNodePtr child = HTMLNode::make(level % 2 ? "div" : "section");
        node->children.push_back(child);
        node = child.get();
    }
    // The only text sits at the very bottom and scores 1 + 3 + 3 = 7, which is enough to give its
    // surroundings a candidate.
    const HTMLNodePtr paragraph = HTMLNode::make("p");
    paragraph->children.push_back(HTMLNode::makeText(prose(300, ",,,")));
    node->children.push_back(paragraph);
    const HTMLNodePtr result = ContentExtractor::extract(body);
    ASSERT_TRUE(result);
    // Each level has one child, so the winner has no siblings that could join it.
    EXPECT_EQ(result->children.size(), 1u);
}

// The density is the number of characters inside links divided by all characters, leaving out
// white space. The first case has 2 of 5.
TEST(ContentExtractor, LinkDensityCountsNonWhiteSpaceCharactersAndNestedLinksAgain) {
    const auto density = [](std::string_view html) {
        return ContentExtractor::linkDensity(*HTMLParser::parse(html));
    };
    EXPECT_DOUBLE_EQ(density("<p>abc <a>de</a></p>"), 0.4);
    // Text of white space only gives a total of zero, and the answer is then 0 rather than a
    // division by zero.
    EXPECT_DOUBLE_EQ(density("<p>  \n </p>"), 0.0);
    // Characters are counted, not bytes, and the space inside the link is skipped: 2 of 4.
    EXPECT_DOUBLE_EQ(density("<p>文字<a>链 接</a></p>"), 0.5);
    // the parser never nests "a" elements, so build an "a" inside an "a" by hand
    const HTMLNodePtr outer = HTMLNode::make("a");
    const HTMLNodePtr inner = HTMLNode::make("a");
    inner->children.push_back(HTMLNode::makeText("abcd"));
    outer->children.push_back(inner);
    const HTMLNodePtr paragraph = HTMLNode::make("p");
    paragraph->children.push_back(HTMLNode::makeText("xyzw"));
    paragraph->children.push_back(outer);
    // The four linked letters count once for the outer link and once for the inner one, 4 + 4,
    // against eight letters in all. The density is therefore 1 although half the text is outside
    // any link.
    EXPECT_DOUBLE_EQ(ContentExtractor::linkDensity(*paragraph), 1.0); // 8 of 8, capped
}
