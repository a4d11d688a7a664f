// RTF to AttributedText, with a parser of our own. It reads what the rich-text reader looks
// at: text in any code page (\ansicpgN, font charsets, \'hh, \uN with \ucN), the font table's
// sizes, traits and monospaced faces, the colour table with background, highlight and shading
// colours, underline, strikethrough, raised and lowered text, line breaks and tabs, HYPERLINK
// fields, PNG and JPEG pictures, tables with horizontal and vertical merges, and lists from the
// list table. Other destinations (headers, footnotes, style sheet, document information,
// metafile pictures) are skipped.
// Input from outside is bounded: groups nest at most 1,000 deep (deeper groups are read as
// if flat), \binN and picture data never reach past the input, and nothing recurses, so no
// file exhausts the stack or asks for memory beyond its own size.
#pragma once

#include "DocumentImport/RichText/AttributedText.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillet {

class RTFReader {
public:
    RTFReader() = delete;

    static constexpr int maximumGroupDepth = 1000;

    // None when the bytes are not RTF (they must open with "{\rtf"). `attachmentFolder` is the
    // RTFD folder whose files the \NeXTGraphic groups name; without it those groups add nothing.
    static std::optional<AttributedText>
    read(std::string_view bytes, const std::optional<std::filesystem::path>& attachmentFolder = {});
};

} // namespace quillet
