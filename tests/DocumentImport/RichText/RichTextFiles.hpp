// Small OpenDocument and Word 2003 XML files made in memory for the rich-text reader and
// converter tests.
#pragma once

#include "../Word/WordFixtures.hpp"

#include <map>
#include <string>

namespace quillet::testing {

// An OpenDocument text package: the body's inner XML, its automatic styles, any further parts.
inline std::string odtPackage(const std::string& body, const std::string& automaticStyles = "",
                              const std::map<std::string, std::string>& extra = {}) {
    // The leading space lets the string follow an element name directly. Both parts below use it,
    // because each is a separate XML document and must bind its own prefixes. A prefix missing
    // here would make a body that uses it ill-formed.
    const std::string namespaces = " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                                   " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                                   " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                                   " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                                   " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
                                   " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
                                   " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    // Fixed scaffolding that tests can lean on: a fixed-pitch font face called Mono, a 10pt
    // paragraph default, and a Title style at 200%, which comes to 20pt against that default. Body
    // and automatic styles are pasted in unescaped, so callers pass well-formed XML.
    std::map<std::string, std::string> parts = {
        {"content.xml", "<office:document-content" + namespaces +
                            "><office:font-face-decls><style:font-face style:name=\"Mono\" "
                            "style:font-pitch=\"fixed\"/></office:font-face-decls><office:automatic-styles>" +
                            automaticStyles + "</office:automatic-styles><office:body><office:text>" + body +
                            "</office:text></office:body></office:document-content>"},
        {"styles.xml",
         "<office:document-styles" + namespaces +
             "><office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
             "fo:font-size=\"10pt\"/></style:default-style><style:style style:name=\"Title\" "
             "style:family=\"paragraph\"><style:text-properties fo:font-size=\"200%\"/></style:style>"
             "</office:styles></office:document-styles>"}};
    // Runs after the defaults and assigns by name, so an extra "styles.xml" replaces the one
    // above. An extra "content.xml" likewise replaces the whole part, and the body and automatic
    // styles are then unused.
    for (const auto& [name, content] : extra)
        parts[name] = content;
    return package(parts);
}

// A Word 2003 XML document: the section's inner XML and anything before the body.
inline std::string wordMLDocument(const std::string& body, const std::string& head = "") {
    // The head lands between the root's start tag and w:body, the body inside a single wx:sect.
    // Neither is escaped, so both must be well-formed and use only the prefixes declared here or
    // their own.
    const std::string document =
        "<?xml version=\"1.0\"?><w:wordDocument "
        "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
        "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:aml=\"http://schemas.microsoft.com/aml/2001/core\" "
        "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\">" +
        head + "<w:body><wx:sect>" + body + "</wx:sect></w:body></w:wordDocument>";
    return document;
}

} // namespace quillet::testing
