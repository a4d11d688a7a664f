// Word 2003 XML (a single w:wordDocument file) to AttributedText: paragraphs with the sizes,
// weights, slants, underlines, strike-throughs, raised and lowered text and shading or
// highlight colours of their styles and runs, monospaced faces from the font table and font
// names, lists through w:listPr and the list definitions, tables with grid and vertical spans,
// links (w:hlink and HYPERLINK fields) and w:binData pictures. Deleted revisions, comments
// and notes are left out. Walks nest at most 256 elements deep; deeper content is taken as
// plain text.
#pragma once

#include "DocumentImport/RichText/AttributedText.hpp"

#include <string_view>

namespace quillet {

class WordMLReader {
public:
    WordMLReader() = delete;

    static constexpr int maximumDepth = 256;

    // Throws RichTextReader::ReadError when the bytes are no Word 2003 XML document.
    static AttributedText read(std::string_view bytes);
};

} // namespace quillet
