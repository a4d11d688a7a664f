/*
 * Feeds short HTML strings to the parser and checks the trees that come back, then checks the node
 * and selector operations that work on such trees. Most parser cases are rows of input and
 * expected outline; the outline quotes text nodes, puts attributes in brackets and children in
 * parentheses, and leaves out the root. Later tests build or search trees directly, covering
 * shared ownership across threads, attribute values, class names, selector matching and removal.
 * Two limits matter throughout: nesting is capped while parsing, and walks over a tree must not
 * recurse.
 */
#include "DocumentImport/HTML/HTMLParser.hpp"
#include "DocumentImport/HTML/SimpleSelector.hpp"
#include "DocumentImport/HTML/TreeOutline.hpp"

#include <gtest/gtest.h>
#include <thread>

using namespace quillet;
using quillet::testing::outlineChildren;

namespace {

// One row: the HTML to parse, and the outline expected for the root's children, so that several
// top-level nodes appear side by side separated by spaces.
struct TreeCase {
    std::string html;
    std::string tree;
};

// The input is streamed into the failure message because rows share one assertion line; without it
// a failing row could not be told from its neighbours. EXPECT lets the remaining rows run after a
// failure.
void expectTrees(const std::vector<TreeCase>& cases) {
    for (const TreeCase& c : cases)
        EXPECT_EQ(outlineChildren(*HTMLParser::parse(c.html)), c.tree) << c.html;
}

// Counts levels below the root, which is level 0: for "<p>x" the p is at 1 and its text at 2, so
// the result is 2. It keeps its own stack of pending nodes, since a recursive helper could
// overflow on the very trees it is meant to measure.
std::size_t depth(const HTMLNode& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const HTMLNode*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        // The pair is copied out, not bound by reference, because the pop on the next line
        // destroys the stored one.
        auto [node, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        for (const HTMLNodePtr& child : node->children)
            pending.emplace_back(child.get(), level + 1);
    }
    return deepest;
}

} // namespace

// What follows the "<" decides. In "1<2<p>x" the first one stands before a digit and stays in the
// text "1<2", while the second stands before a letter and opens the p. A "<" at the very end of
// the input is kept as well.
TEST(HTMLParser, LessThanSignsThatOpenNoTagStayText) {
    expectTrees({
        {"a < b", R"("a < b")"},
        {"x <3", R"("x <3")"},
        {"end<", R"("end<")"},
        {"1<2<p>x", R"("1<2" p("x"))"},
        // A "<" carrying a combining mark is a different character.
        {"a <\u0301b> c", "\"a <\u0301b> c\""},
    });
}

// A new p or div ends an open p even through a span, which closes along with it, but not through a
// button: there the div stays inside. An li does not end a p. Nested lists and tables shield the
// outer ones, so after the inner table closes, "out" lands in the outer cell and the next td
// closes that cell. No tbody is added when the source has none.
TEST(HTMLParser, ImpliedEndTagsRepairParagraphsListsAndTables) {
    expectTrees({
        {"<p>one<p>two", R"(p("one") p("two"))"},
        {"<div><p>one<div>x", R"(div(p("one") div("x")))"},
        {"<p>a<button>b<div>c", R"(p("a" button("b" div("c"))))"},
        {"<p>a<span>b<div>c", R"(p("a" span("b")) div("c"))"},
        {"<p>a<li>b", R"(p("a" li("b")))"},
        {"<ul><li>a<li>b</ul>", R"(ul(li("a") li("b")))"},
        {"<ul><li>a<ul><li>b</ul></ul>", R"(ul(li("a" ul(li("b")))))"},
        {"<ul><li><p>a<li>b</ul>", R"(ul(li(p("a")) li("b")))"},
        {"<dl><dt>t<dd>d<dt>u</dl>", R"(dl(dt("t") dd("d") dt("u")))"},
        {"<table><tr><td>1<td>2<tr><td>3</table>", R"(table(tr(td("1") td("2")) tr(td("3"))))"},
        {"<table><thead><tr><th>h<tbody><tr><td>1</table>",
         R"(table(thead(tr(th("h"))) tbody(tr(td("1")))))"},
        {"<table><tr><td><table><tr><td>in</table>out<td>2</table>",
         R"(table(tr(td(table(tr(td("in"))) "out") td("2"))))"},
        {"<select><option>a<option>b</select>", R"(select(option("a") option("b")))"},
    });
}

// An end tag also closes whatever is still open inside its element, so "</div>" ends the i and the
// span too. One with no open partner is dropped, yet it still splits the text around it into two
// nodes, "x" and "y". Tag and attribute names are lower-cased; attribute values keep their case.
TEST(HTMLParser, EndTagsCloseTheNearestOpenElementOrNothing) {
    expectTrees({
        {"<b>x</span>y</b>z", R"(b("x" "y") "z")"},
        {"<div><span><i>a</div>b", R"(div(span(i("a"))) "b")"},
        {"<p>a</br>b</p>", R"(p("a" "b"))"},
        {"<DIV Class=X>a</Div>", R"(div[class=X]("a"))"},
    });
}

// A closing slash is honoured on ordinary elements such as div and span, so the following text
// becomes a sibling. In "src=x/" the slash belongs to the unquoted value, and img stays childless
// only because it is a void element. The outline shows checked before type although the source has
// them the other way round.
TEST(HTMLParser, VoidAndSelfClosingElementsTakeNoChildren) {
    expectTrees({
        {"<br/><br><img src=x/>after", R"(br() br() img[src=x/]() "after")"},
        {"<div/>after", R"(div() "after")"},
        {"<span / >a", R"(span() "a")"},
        {"<input type=checkbox checked /><b>x</b>", R"(input[checked= type=checkbox]() b("x"))"},
    });
}

// Markup inside these elements becomes one text node. Title and textarea still decode references,
// while script and style leave them as written. An empty script holds an empty text node, and an
// element left open runs to the end of the input.
TEST(HTMLParser, RawTextElementsKeepTheirContent) {
    expectTrees({
        {"<script>if (a<b) {}</script>x", R"(script("if (a<b) {}") "x")"},
        {"<SCRIPT>x</Script >y", R"(script("x") "y")"},
        {"<title>A &amp; B</title>", R"(title("A & B"))"},
        {"<textarea><b>&lt;</textarea>", R"(textarea("<b><"))"},
        {"<style>a &amp; b</style>", R"(style("a &amp; b"))"},
        {"<noscript><img src=a></noscript>", R"(noscript("<img src=a>"))"},
        {"<script></script>", R"(script(""))"},
        {"<script>x<p>y", R"(script("x<p>y"))"},
        {"a<script>x</script", R"("a" script("x"))"},
        {"<script>x</scripts>y</script>z", R"(script("x") "y" "z")"},
    });
}

// A comment ends only at a "-->" found after its four-character opener, so "<!-->" does not close
// itself: in "a<!-->b-->c" the b is swallowed, and without a later "-->" the rest of the input is
// lost. CDATA needs upper case, is not decoded, and gives a text node even when empty; the
// lower-case form is skipped like a declaration.
TEST(HTMLParser, CommentsDeclarationsAndCData) {
    expectTrees({
        {"a<!-- x", R"("a")"},
        {"a<!---->b", R"("a" "b")"},
        {"a<!-->b-->c", R"("a" "c")"},
        {"a<!-->b", R"("a")"},
        {"<!DOCTYPE html><?xml version='1.0'?>x", R"("x")"},
        {"a<!DOCTYPE html", R"("a")"},
        {"a<?php echo 1", R"("a")"},
        {"<![CDATA[a &amp; b]]>", R"("a &amp; b")"},
        {"<![CDATA[]]>x", R"("" "x")"},
        {"<![CDATA[open", R"("open")"},
        {"<![cdata[x]]>y", R"("y")"},
    });
}

// The first of two equal names wins, and a name without a value gets the empty string. A ">"
// inside quotes does not end the tag, whereas a quote inside an unquoted value is an ordinary
// character. A value with no name is dropped, and an unclosed quote takes the rest of the input.
TEST(HTMLParser, AttributesAreTolerant) {
    expectTrees({
        {"<a HREF=x href=y>t</a>", R"(a[href=x]("t"))"},
        {"<input disabled>", R"(input[disabled=]())"},
        {"<a title='x>y'>t</a>", R"(a[title=x>y]("t"))"},
        {"<a title=x\"y>t</a>", R"(a[title=x"y]("t"))"},
        {"<a title = \"a &amp; b\" >t</a>", R"(a[title=a & b]("t"))"},
        {"<a =x b>t</a>", R"(a[b=]("t"))"},
        {"<a href=\"open>rest of page", R"(a[href=open>rest of page]())"},
        {"<p\nclass='c'\t>x", R"(p[class=c]("x"))"},
    });
}

// A reference that is not valid is left exactly as written. Decoding is a single pass, so
// "&amp;amp;" gives "&amp;" and not "&". Names are case-sensitive and the semicolon is required.
TEST(HTMLParser, ReferencesAreDecodedOnlyWhenValid) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    // The numeric rows sit on the limits: D800 is a surrogate, 1114112 is one past 10FFFF, and
    // 4294967296 is 2^32, which would wrap to 0 in 32 bits. For the length limit, "&#", 29 zeros
    // and "65" make 33 characters before the ";", which still decodes; a thirtieth zero makes 34
    // and leaves the text alone, though the number is still 65.
    for (const Case& c : std::vector<Case>{
             {"&amp;amp;", "&amp;"},
             {"&copy 2024", "&copy 2024"},
             {"&nosuch;", "&nosuch;"},
             {"&#x4E2D;&#20013;&#X4e2d;", "中中中"},
             {"&#xD800;", "&#xD800;"},
             {"&#1114112;", "&#1114112;"},
             {"&#x10FFFF;", "\U0010FFFF"},
             {"&#4294967296;", "&#4294967296;"},
             {"&#x;&#;", "&#x;&#;"},
             {"&#-65;&#+65;", "&#-65;&#+65;"},
             {"&AMP;", "&AMP;"},
             {"&#0;", "\uFFFD"},
             {"&lt;&gt;&quot;&apos;", "<>\"'"},
             {"a&nbsp;b&ensp;c&emsp;d&thinsp;e&shy;f", "a\u00A0b c d ef"},
             {"AT&T;", "AT&T;"},
             {"&&amp;", "&&"},
             // The ";" must come within 33 characters of the "&".
             {"&#" + std::string(29, '0') + "65;", "A"},
             {"&#" + std::string(30, '0') + "65;", "&#" + std::string(30, '0') + "65;"},
         })
        EXPECT_EQ(HTMLParser::decodeEntities(c.text), c.decoded) << c.text;
}

TEST(HTMLParser, TextNodesAreDecodedAndKeepTheirWhiteSpace) {
    const HTMLNodePtr root = HTMLParser::parse("<p>  a &amp;\n b </p> \n<p>c</p>");
    expectTrees({{"<p>  a &amp;\n b </p> \n<p>c</p>", "p(\"  a &\n b \") \" \n\" p(\"c\")"}});
    // Text is joined without separators, so the white space between the two paragraphs shows up
    // here only because it is a text node of its own.
    EXPECT_EQ(root->textContent(), "  a &\n b  \nc");
    EXPECT_EQ(HTMLParser::parse("<div><p>a</p><p>b</p></div>")->first("div")->textContent(), "ab");

    // Short and long texts are stored differently; both come back whole, next to each other.
    const std::string longText(300000, 'x');
    // A short text sits between two long ones, and the second long one also holds a reference, so
    // decoding is checked on a text of that size too.
    const HTMLNodePtr mixed =
        HTMLParser::parse("<pre>" + longText + "</pre><p>a &lt; b</p><pre>" + longText + "&amp;</pre>");
    const std::vector<HTMLNodePtr> pres = mixed->all("pre");
    // ASSERT, not EXPECT: the lines below index into the vector.
    ASSERT_EQ(pres.size(), 2u);
    EXPECT_EQ(pres[0]->textContent(), longText);
    EXPECT_EQ(mixed->first("p")->textContent(), "a < b");
    EXPECT_EQ(pres[1]->textContent(), longText + "&");
}

// The parser limits how deep it nests, but callers can build deeper trees by hand, so searching,
// collecting text, removing and freeing must all work without one stack frame per level.
TEST(HTMLParser, DeepNestingIsCappedAndWalksStayIterative) {
    std::string html;
    for (int k = 0; k < 100000; ++k)
        html += "<div>";
    html += "deep";
    const HTMLNodePtr root = HTMLParser::parse(html);
    EXPECT_LE(depth(*root), HTMLParser::maximumOpenElements);
    // Capping depth must not lose elements: the divs past the cap are still in the tree, only at a
    // shallower level.
    EXPECT_EQ(root->all("div").size(), 100000u);
    EXPECT_EQ(root->textContent(), "deep");

    // A tree built by hand, far deeper than the parser would build, is walked and freed.
    const HTMLNodePtr top = HTMLNode::make("div");
    // A plain pointer walks down the chain while top owns it through the children vectors. It is
    // moved on only after the new child has been stored, so the node it points to has an owner.
    HTMLNode* node = top.get();
    for (int k = 0; k < 300000; ++k) {
        node->children.push_back(HTMLNode::make("span"));
        node = node->children.back().get();
    }
    node->children.push_back(HTMLNode::makeText("x"));
    EXPECT_EQ(top->textContent(), "x");
    EXPECT_EQ(top->first("#text")->text(), "x");
    // Nothing matches, so the call has to visit the whole chain. The end of the scope then frees
    // 300,000 nested nodes, which would exhaust the stack if each destructor called the next.
    top->remove(".none");
}

TEST(HTMLNode, SearchesRunInDocumentOrderBelowTheNode) {
    const HTMLNodePtr root =
        HTMLParser::parse("<div id=a><div id=b><p>1</p></div><p id=c>2</p></div><div id=d></div>");
    const HTMLNodePtr outer = root->first("div");
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->attributes.value("id"), "a");
    // Joining the ids turns the visiting order into one string: a, then b nested inside it, then
    // d.
    std::string order;
    for (const HTMLNodePtr& div : root->all("div"))
        order += div->attributes.value("id");
    EXPECT_EQ(order, "abd") << "a nested match follows its matching ancestor";
    EXPECT_EQ(outer->first("div")->attributes.value("id"), "b")
        << "the node itself is not its own descendant";
    // This overload takes a predicate in place of a name; the test on the name skips b, a div that
    // also has an id and comes earlier.
    EXPECT_EQ(outer->first([](const HTMLNode& n) { return n.attributes.contains("id") && n.name() == "p"; })
                  ->attributes.value("id"),
              "c");
    // The name search does not fold case, unlike select, which lower-cases the tag in its
    // selector.
    EXPECT_FALSE(root->first("DIV")) << "names compare exactly";
}

// Nodes have shared owners and may be released on a thread other than the one that made them, so
// their memory must not depend on the life of the parsing thread or of the root.
TEST(HTMLNode, NodesOutliveTheTreeAndTheThreadThatMadeThem) {
    // Large enough to span many blocks of node memory.
    std::string html;
    for (int k = 0; k < 20000; ++k)
        html += "<p class=c" + std::to_string(k) + ">paragraph number " + std::to_string(k) + "</p>";
    HTMLNodePtr root;
    // The join comes before root is read, and by then the parsing thread has ended, so its nodes
    // are used after their maker is gone.
    std::thread([&] { root = HTMLParser::parse(html); }).join();
    std::vector<HTMLNodePtr> paragraphs = root->all("p");
    ASSERT_EQ(paragraphs.size(), 20000u);
    const HTMLNodePtr early = paragraphs[10], late = paragraphs[19990];
    root.reset();
    // Moving the vector into the lambda makes that thread drop these references; early and late
    // are separate owners, so their two nodes must survive. The lambda is mutable because clear
    // changes the captured vector.
    std::thread([held = std::move(paragraphs)]() mutable { held.clear(); }).join();
    EXPECT_EQ(early->textContent(), "paragraph number 10");
    EXPECT_EQ(late->attributes.value("class"), "c19990");

    // A tree made on this thread and let go of on another.
    HTMLNodePtr mine = HTMLParser::parse(html);
    std::thread([tree = std::move(mine)]() mutable { tree.reset(); }).join();
    // Parsing again here shows that this thread can still make nodes after its earlier tree was
    // freed elsewhere.
    EXPECT_EQ(HTMLParser::parse("<b>after</b>")->textContent(), "after");
}

// Changing a copied attribute set must leave the original untouched, whatever storage the two may
// share.
TEST(HTMLNode, AttributesAreValuesAndTextNodesKeepNoName) {
    HTMLNode::Attributes original{{"id", "a"}, {"class", "x"}};
    HTMLNode::Attributes copy = original;
    copy.set("id", "b");
    copy.erase("class");
    EXPECT_EQ(original.value("id"), "a");
    EXPECT_EQ(original.size(), 2u);
    // set replaced the existing id instead of adding a second one: two entries, still two after
    // set, one after erase.
    EXPECT_EQ(copy.size(), 1u);
    copy = original;
    EXPECT_TRUE(copy == original);
    EXPECT_TRUE(copy.erase("id") && copy.erase("class"));
    EXPECT_TRUE(copy.empty());
    EXPECT_FALSE(copy.erase("id"));
    EXPECT_EQ(std::distance(copy.begin(), copy.end()), 0);
    EXPECT_TRUE(copy.insert("id", "c"));
    // insert refuses a name that is already present, while set overwrites it. This matches the
    // parser's rule for repeated attributes.
    EXPECT_FALSE(copy.insert("id", "d")) << "the first one wins";
    EXPECT_EQ(copy.value("id"), "c");

    const HTMLNodePtr text = HTMLNode::makeText("div");
    EXPECT_TRUE(text->isText());
    EXPECT_EQ(text->name(), "#text");
    EXPECT_EQ(text->text(), "div");
    const HTMLNodePtr element = HTMLNode::make("div");
    EXPECT_FALSE(element->isText());
    EXPECT_EQ(element->text(), "");
    // The name decides the kind of node, so an element cannot be called "#text".
    EXPECT_TRUE(HTMLNode::make("#text")->isText());
}

// A no-break space separates names too. Leading and trailing spaces give no empty names, a
// repeated name is kept, and a missing attribute gives an empty list.
TEST(HTMLNode, ClassNamesSplitAtAnyWhiteSpace) {
    const HTMLNodePtr root = HTMLParser::parse("<p class=' a  b\u00A0c\na '>x</p><p>y</p>");
    const std::vector<HTMLNodePtr> paragraphs = root->all("p");
    EXPECT_EQ(paragraphs[0]->classNames(), (std::vector<std::string>{"a", "b", "c", "a"}));
    EXPECT_TRUE(paragraphs[1]->classNames().empty());
}

// Only the tag is lower-cased; ids and classes keep their case. The last id wins, so "#x.c#y" has
// id y. A space inside is no descendant operator: "div p" is taken as one tag name. A marker with
// nothing after it, or blank text, gives no selector.
TEST(SimpleSelector, ParsesTagIdAndClasses) {
    struct Case {
        std::string text;
        std::optional<SimpleSelector> selector;
    };
    for (const Case& c : std::vector<Case>{
             {"article.markdown-body", SimpleSelector{"article", std::nullopt, {"markdown-body"}}},
             {".Post-Title", SimpleSelector{std::nullopt, std::nullopt, {"Post-Title"}}},
             {"#js_content", SimpleSelector{std::nullopt, "js_content", {}}},
             {"a.b.c", SimpleSelector{"a", std::nullopt, {"b", "c"}}},
             {"#x.c#y", SimpleSelector{std::nullopt, "y", {"c"}}},
             {"DIV", SimpleSelector{"div", std::nullopt, {}}},
             {" \tdiv p\t ", SimpleSelector{"div p", std::nullopt, {}}},
             {"#", std::nullopt},
             {".", std::nullopt},
             {"  ", std::nullopt},
         })
        EXPECT_EQ(SimpleSelector::parse(c.text), c.selector) << c.text;
}

TEST(SimpleSelector, MatchesNameIdAndEveryClass) {
    const HTMLNodePtr root =
        HTMLParser::parse("<div class='post-title x'>a</div>"
                          "<h1 class='heading-element' id=Top>b</h1><h2 class=heading-element>c</h2>");
    // Pointers are compared, so select must return the very same node that first finds, not merely
    // an equal one.
    EXPECT_EQ(root->select("DIV"), root->first("div"));
    EXPECT_FALSE(root->select(".Post-Title")) << "class names are case-sensitive";
    EXPECT_EQ(root->select(".x.post-title"), root->first("div"));
    EXPECT_EQ(root->select("h1.heading-element"), root->first("h1"));
    EXPECT_FALSE(root->select("h3.heading-element"));
    EXPECT_FALSE(root->select("#top"));
    EXPECT_EQ(root->select("#Top"), root->first("h1"));
    // The selector is valid but asks for a tag named "div p", so nothing matches; "#" on the next
    // line is invalid and gives null as well.
    EXPECT_FALSE(root->select("div p"));
    EXPECT_FALSE(root->select("#"));
    EXPECT_FALSE(SimpleSelector::parse(".x")->matches(*HTMLNode::makeText("x")));
}

TEST(HTMLNode, RemovePrunesMatchingSubtreesButNeverTheNodeItself) {
    const HTMLNodePtr root = HTMLParser::parse("<div class=ad><p>a</p></div><p>b<span class=ad>c</span></p>");
    const HTMLNodePtr first = root->first("div");
    // Only descendants are candidates, so calling this on the matching div leaves it in place.
    first->remove("div");
    EXPECT_EQ(outlineChildren(*root), R"(div[class=ad](p("a")) p("b" span[class=ad]("c")))");
    root->remove(".ad");
    EXPECT_EQ(outlineChildren(*root), R"(p("b"))");
    root->remove("#");
    EXPECT_EQ(outlineChildren(*root), R"(p("b"))") << "an invalid selector removes nothing";
    // The predicate form removes the text "b" but keeps its parent, which is why an empty p
    // remains.
    root->removeAll([](const HTMLNode& node) { return node.isText(); });
    EXPECT_EQ(outlineChildren(*root), "p()");
}
