// The element helpers: local-name matching, the path form, descendants, attributes by local
// and qualified name, Word toggles, and parsing that keeps spaces and expands no entities.
#include "DocumentImport/XMLElement.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Parses short literal documents and checks what the xml helpers return for them. This function
// reduces a list of elements to strings such as "w:p:1", so that one comparison covers prefix,
// identity and order. A lookup that finds nothing is expected to give a default element or
// nullopt. Many snippets use prefixes without declaring them, so the parser must accept names as
// plain text and not resolve namespaces.
std::vector<std::string> names(const std::vector<xml::Element>& elements) {
    std::vector<std::string> out;
    for (xml::Element e : elements)
        out.push_back(std::string(e.name()) + ":" + xml::attr(e, "n").value_or(""));
    return out;
}

} // namespace

TEST(XMLElement, MatchingByLocalNameAtTheRightDepth) {
    const auto document = xml::parse(R"(<w:root xmlns:w="w" xmlns:m="m">
        text<w:p n="1"><w:r n="a"><w:p n="inner"/></w:r></w:p><!-- c --><m:p n="2"/><w:q n="3"/></w:root>)");
    const xml::Element root = document.document_element();
    // The root also holds text and a comment between its elements, and neither may appear in the
    // list.
    EXPECT_EQ(names(xml::elements(root)), (std::vector<std::string>{"w:p:1", "m:p:2", "w:q:3"}));
    EXPECT_EQ(names(xml::children(root, "p")), (std::vector<std::string>{"w:p:1", "m:p:2"}));
    EXPECT_EQ(xml::attr(xml::child(root, "p"), "n"), "1");
    EXPECT_EQ(xml::child(root, "r"), xml::Element()); // one level only
    // Each path step takes a child of the previous match, so this goes from the first w:p through
    // its w:r to the inner w:p.
    EXPECT_EQ(xml::child(root, {"p", "r", "p"}).attribute("n").value(), std::string("inner"));
    // One failed step empties the whole result; the last element that did match is not returned.
    EXPECT_EQ(xml::child(root, {"p", "missing", "p"}), xml::Element());
    EXPECT_EQ(xml::child(root, {"q"}), xml::child(root, "q"));
    // An empty path takes no step and yields the starting element. The spelled-out list type
    // selects the path overload.
    EXPECT_EQ(xml::child(root, std::initializer_list<std::string_view>{}), root);
    // Matches inside matches come after their ancestor; the element itself never comes back.
    EXPECT_EQ(names(xml::descendants(root, "p")), (std::vector<std::string>{"w:p:1", "w:p:inner", "m:p:2"}));
    EXPECT_TRUE(xml::descendants(xml::child(root, {"p", "r", "p"}), "p").empty());
}

TEST(XMLElement, AttributesByLocalAndQualifiedName) {
    const auto document = xml::parse(R"(<w:blip w:id="wid" r:id="rid" r:embed="e" a:val=""/>)");
    const xml::Element blip = document.document_element();
    // Two attributes share the local name id; the first one in the tag is returned.
    EXPECT_EQ(xml::attr(blip, "id"), "wid");
    EXPECT_EQ(xml::attrPrefixed(blip, "r:id"), "rid");
    EXPECT_EQ(xml::attrPrefixed(blip, "id"), std::nullopt);
    // An attribute that is present but empty gives an empty string, distinct from the nullopt of a
    // missing one.
    EXPECT_EQ(xml::attr(blip, "val"), "");
    EXPECT_EQ(xml::attr(blip, "missing"), std::nullopt);
}

TEST(XMLElement, Toggles) {
    // Only 0, off, false and none switch a toggle off, with letter case ignored. A missing or
    // empty value means on.
    const std::pair<const char*, bool> cases[] = {
        {"<w:b/>", true},
        {"<w:b w:val=\"1\"/>", true},
        {"<w:b w:val=\"\"/>", true},
        {"<w:b w:val=\"on\"/>", true},
        {"<w:b w:val=\"0\"/>", false},
        {"<w:b w:val=\"Off\"/>", false},
        {"<w:b w:val=\"FALSE\"/>", false},
        {"<w:u w:val=\"none\"/>", false},
        {"<w:u w:val=\"single\"/>", true},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(xml::toggle(xml::parse(source).document_element()), expected) << source;
}

TEST(XMLElement, ParsingKeepsSpacesAndExpandsNoDeclaredEntity) {
    // The first w:t holds a single space, which a parser that drops whitespace-only text would
    // lose. The predefined &amp; is still decoded.
    const auto document = xml::parse(R"(<w:r><w:t xml:space="preserve"> </w:t><w:t>a &amp; b</w:t></w:r>)");
    const auto texts = xml::children(document.document_element(), "t");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_STREQ(texts[0].text().get(), " ");
    EXPECT_STREQ(texts[1].text().get(), "a & b");

    // A declared entity (the classic expansion bomb or an external file) stays unexpanded.
    const auto hostile = xml::parse(R"(<?xml version="1.0"?>
<!DOCTYPE d [<!ENTITY e SYSTEM "file:///etc/passwd"><!ENTITY l "lollollol">]>
<d><t>&e;&l;</t></d>)");
    const std::string text = xml::textContent(hostile.document_element());
    // "root:" would normally appear in the named system file, so finding it would mean the
    // external entity had been loaded.
    EXPECT_EQ(text.find("root:"), std::string::npos);
    EXPECT_EQ(text.find("lollollol"), std::string::npos);

    // Mismatched tags must raise an error; a partial tree is not acceptable.
    EXPECT_THROW(xml::parse("<a><b></a>"), xml::ParseError);
}

TEST(XMLElement, WalksAMillionLevelsWithoutRecursing) {
    std::string source;
    // At this depth, a helper that called itself for each level would overflow an ordinary stack.
    constexpr int depth = 1000000;
    for (int i = 0; i < depth; ++i)
        source += "<p>";
    source += "<t>deep</t>";
    for (int i = 0; i < depth; ++i)
        source += "</p>";
    const auto document = xml::parse(source);
    EXPECT_EQ(xml::descendants(document.document_element(), "t").size(), 1u);
    EXPECT_EQ(xml::textContent(document.document_element()), "deep");
}
