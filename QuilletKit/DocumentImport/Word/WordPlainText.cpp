/*
 * Extracts the text of a Word package by locating its main part, parsing it, and walking the tree
 * once in document order. The walk keeps no stack: it goes down through first children, along
 * siblings, and back up through parent links. Text is added when a run's element is entered, and
 * line feeds for paragraphs when they are left. Archive and parse errors end here as an absent
 * result.
 */
#include "DocumentImport/Word/WordPlainText.hpp"

#include "DocumentImport/XMLElement.hpp"

#include <string_view>

namespace quillet {

namespace {

// The main part the package relationships name, else the conventional one.
std::string mainPart(const ZipArchive& zip) {
    // A damaged relationships part is not fatal: an exception from reading or parsing it leads to
    // the conventional path below.
    try {
        const auto rels = zip.read("_rels/.rels");
        if (rels) {
            const pugi::xml_document doc = xml::parse(*rels);
            for (const xml::Element rel : xml::descendants(doc.document_element(), "Relationship")) {
                const auto type = xml::attr(rel, "Type");
                const auto target = xml::attr(rel, "Target");
                if (type && target && type->ends_with("/officeDocument")) {
                    std::string path = *target;
                    // Targets may be written from the package root, as "/word/document.xml", while
                    // entry names carry no leading slash.
                    while (path.starts_with("/"))
                        path.erase(0, 1);
                    if (zip.contains(path)) return path;
                }
            }
        }
    } catch (const std::exception&) {
    }
    return "word/document.xml";
}

// Compares local names, so the text of a math run (m:t in m:r) counts too, while a tab stop
// definition, whose parent is not a run, does not.
bool isInRun(xml::Element element) {
    return xml::localName(element.parent()) == "r";
}

} // namespace

std::optional<std::string> WordPlainText::read(const ZipArchive& zip) {
    std::optional<std::string> bytes;
    pugi::xml_document doc;
    try {
        bytes = zip.read(mainPart(zip));
        if (!bytes) return std::nullopt;
        doc = xml::parse(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The tree holds its own copy of the text, so the raw bytes can go before the output grows.
    bytes.reset();

    // Iterative pre-order walk: an element is finished (a paragraph ends its line) once the
    // walk leaves it, whether it was entered or skipped.
    std::string text;
    const xml::Element root = doc.document_element();
    if (!root) return std::nullopt;
    const auto finish = [&text](xml::Element element) {
        if (element.type() == pugi::node_element && xml::localName(element) == "p") text += '\n';
    };
    xml::Element node = root;
    while (node) {
        bool descend = node.type() == pugi::node_element;
        if (descend) {
            const std::string_view name = xml::localName(node);
            if (name == "t" && isInRun(node)) {
                text += xml::textContent(node);
                descend = false;
            } else if (name == "tab" && isInRun(node)) {
                text += '\t';
            } else if ((name == "br" || name == "cr") && isInRun(node)) {
                text += '\n';
            } else if (name == "Fallback" || name == "delText" || name == "instrText" || name == "pPr" ||
                       name == "rPr") {
                descend = false;
            }
        }
        // An empty paragraph has nothing to descend into and is finished right below, so it still
        // gives its line feed.
        if (descend && node.first_child()) {
            node = node.first_child();
            continue;
        }
        finish(node);
        // Climbs until a sibling is found, finishing each parent on the way. A paragraph thus ends
        // after its last descendant: one holding the run "a" and then a text box paragraph "b"
        // gives "ab", a line feed for the inner paragraph, and another for the outer.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            finish(node);
        }
        if (node == root) break;
        node = node.next_sibling();
    }
    return text;
}

} // namespace quillet
