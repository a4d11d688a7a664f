// OpenDocument text (an .odt package) to AttributedText: paragraphs and headings with the
// sizes, weights, slants, underlines, strike-throughs, raised and lowered text and background
// colours of their paragraph and text styles (parents followed), monospaced faces from the
// font declarations, nested lists with their bullet or number styles, tables with spans and
// covered cells, pictures from the package, links, line breaks, tabs and runs of spaces.
// Notes, annotations and bookmarks are left out. Walks nest at most 256 elements deep;
// anything deeper is taken as plain text, so no file exhausts the stack.
#pragma once

#include "DocumentImport/RichText/AttributedText.hpp"

#include <string_view>

namespace quillet {

class ODTReader {
public:
    ODTReader() = delete;

    static constexpr int maximumDepth = 256;

    // Throws RichTextReader::ReadError when the bytes are no readable package.
    static AttributedText read(std::string_view package);
};

} // namespace quillet
