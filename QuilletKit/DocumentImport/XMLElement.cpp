/*
 * Parses package parts under size limits and answers queries on the resulting tree by local name.
 * Parsing checks the byte and tag bounds before any tree is built, so the queries can walk
 * whatever they are given. The direct lookups scan one level of siblings, while the deep ones
 * share a single pre-order step that climbs through parent links. Elements are mere handles into
 * the tree, so the parsed document must outlive them.
 */
#include "DocumentImport/XMLElement.hpp"

#include "DocumentImport/ImportError.hpp"
#include "Platform/Unicode.hpp"

#include <cstring>

namespace quillet::xml {

namespace {

// The node after `node` in a pre-order walk below `root` (down first, else along, else up to
// the next ancestor's sibling), or null once the walk would leave `root`. No recursion, so
// depth costs nothing.
Element nextInPreOrder(Element node, Element root) {
    if (node.first_child()) return node.first_child();
    // The comparison with the root comes first, so the climb stops there even when the root has
    // siblings of its own.
    while (node != root && !node.next_sibling())
        node = node.parent();
    return node == root ? Element() : node.next_sibling();
}

} // namespace

pugi::xml_document parse(std::string_view bytes) {
    // The tree costs some 60 bytes a node over the text: a part of empty elements, which packs
    // ten of them into 64 bytes, would need ten times its size.
    if (bytes.size() > maximumPartSize) throw ImportError(ImportError::Code::tooLarge);
    // Closing tags count too, so "<a></a>" is two; the count therefore never falls below the
    // number of elements. This holds for UTF-16 input as well, where each "<" still contains that
    // byte.
    std::size_t tags = 0;
    for (const char *at = bytes.data(), *end = bytes.data() + bytes.size();
         (at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)))); ++at)
        if (++tags > maximumElements) throw ImportError(ImportError::Code::tooLarge);
    pugi::xml_document document;
    // parse_doctype is left out: the declaration is skipped, never interpreted.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result result =
        document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (!result) throw ParseError(result.description());
    return document;
}

// "w:p" gives "p" and "p" stays "p"; a null pointer gives an empty name.
std::string_view localName(const char* qualified) {
    const std::string_view name = qualified ? qualified : "";
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::vector<Element> elements(Element element) {
    std::vector<Element> out;
    for (Element node = element.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element) out.push_back(node);
    return out;
}

std::vector<Element> children(Element element, std::string_view name) {
    std::vector<Element> out;
    for (Element node = element.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element && localName(node) == name) out.push_back(node);
    return out;
}

Element child(Element element, std::string_view name) {
    for (Element node = element.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element && localName(node) == name) return node;
    return {};
}

// Does not backtrack: if the first match for one step lacks the next name, the result is null even
// when a later sibling has it.
Element child(Element element, std::initializer_list<std::string_view> path) {
    for (std::string_view name : path) {
        if (!element) return {};
        element = child(element, name);
    }
    return element;
}

// Matches are walked into as well, so a table inside a table cell is returned after the table that
// holds it.
std::vector<Element> descendants(Element element, std::string_view name) {
    std::vector<Element> out;
    if (!element) return out;
    for (Element node = element.first_child(); node; node = nextInPreOrder(node, element))
        if (node.type() == pugi::node_element && localName(node) == name) out.push_back(node);
    return out;
}

// Document order decides between equal local names: with w:id="1" before r:id="rId2", "id" gives
// "1". Use attrPrefixed where that matters.
std::optional<std::string> attr(Element element, std::string_view name) {
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        if (*attribute.name() == '\0') continue;
        if (localName(attribute.name()) == name) return std::string(attribute.value());
    }
    return std::nullopt;
}

std::optional<std::string> attrPrefixed(Element element, std::string_view qualified) {
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute())
        if (std::string_view(attribute.name()) == qualified) return std::string(attribute.value());
    return std::nullopt;
}

bool toggle(Element element) {
    const auto value = attr(element, "val");
    if (!value) return true;
    const std::string lowered = unicode::lowercased(*value);
    // "none" is how underline and highlight are switched off, while values such as "single" or
    // "yellow" count as on.
    return lowered != "0" && lowered != "false" && lowered != "off" && lowered != "none";
}

std::string textContent(Element element) {
    std::string out;
    if (!element) return out;
    // CDATA sections are separate nodes in the tree, so both kinds must be collected or text would
    // be lost.
    for (Element node = element.first_child(); node; node = nextInPreOrder(node, element))
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) out += node.value();
    return out;
}

} // namespace quillet::xml
