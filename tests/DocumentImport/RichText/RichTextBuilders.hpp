// Short builders for AttributedText values in the rich-text reader tests.
#pragma once

#include "DocumentImport/RichText/AttributedText.hpp"

#include <string>
#include <vector>

namespace quillet::testing {

// The defaults let a call name just the trait it needs, as in {.bold = true}.
struct Traits {
    bool bold = false, italic = false, monospace = false;
};

inline TextAttributes sized(double points, Traits traits = {}) {
    TextAttributes attributes;
    attributes.font = TextFont{points, traits.bold, traits.italic, traits.monospace};
    return attributes;
}
inline TextAttributes mono(double points = 12) {
    return sized(points, {.monospace = true});
}
// A run always gets a font here, 12 points unless told otherwise; a run without one has to be
// written as a TextRun by hand.
inline TextRun run(std::string text, TextAttributes attributes = sized(12)) {
    return TextRun{std::move(text), std::move(attributes)};
}
inline TextParagraph paragraph(std::vector<TextRun> runs, ParagraphStyle style = {}) {
    return TextParagraph{std::move(style), std::move(runs)};
}
inline TextParagraph line(std::string text, TextAttributes attributes = sized(12)) {
    return paragraph({run(std::move(text), std::move(attributes))});
}
// One list per level, the outermost first, so {disc, decimal} is a numbered item inside a bullet
// list.
inline ParagraphStyle listStyle(std::vector<TextList::MarkerFormat> formats) {
    ParagraphStyle style;
    for (const auto format : formats)
        style.textLists.push_back(TextList{format});
    return style;
}
inline ParagraphStyle cellStyle(std::int64_t table, std::int64_t row, std::int64_t column,
                                std::int64_t rowSpan = 1, std::int64_t columnSpan = 1) {
    ParagraphStyle style;
    style.textBlocks.push_back(TableBlock{table, row, column, rowSpan, columnSpan});
    return style;
}
// The text is U+FFFC, the character that stands for an embedded object.
inline TextRun attachmentRun(TextAttachment attachment, TextAttributes attributes = sized(12)) {
    attributes.attachment = std::make_shared<const TextAttachment>(std::move(attachment));
    return TextRun{"\uFFFC", std::move(attributes)};
}
// Leaves image unset, so the reader has only the bytes and the name to go by.
inline TextAttachment namedFile(std::string name, std::string bytes) {
    TextAttachment attachment;
    attachment.fileContents = std::move(bytes);
    attachment.preferredFileName = std::move(name);
    return attachment;
}

// A one-pixel grey TIFF, uncompressed.
inline std::string tinyTIFF() {
    // Little-endian mark, version 42 and the offset 8 of the directory; the length is given
    // because of the zeros.
    std::string out("II*\0\x08\0\0\0", 8);
    const auto put16 = [&out](unsigned v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    };
    const auto put32 = [&](unsigned v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Pairs of tag and value, in the ascending order TIFF demands. The 0 for tag 273 is replaced
    // below by the pixel's offset.
    const unsigned entries[][2] = {{256, 1}, {257, 1}, {258, 8}, {259, 1}, {262, 1},
                                   {273, 0}, {277, 1}, {278, 1}, {279, 1}};
    const unsigned count = sizeof entries / sizeof entries[0];
    // Header, entry count, nine entries of 12 bytes and the closing link: 8 + 2 + 108 + 4 = 122.
    const unsigned pixelOffset = 8 + 2 + count * 12 + 4;
    put16(count);
    for (const auto& entry : entries) {
        put16(entry[0]);
        // Type 4 is a 32-bit value and 3 a 16-bit one. Writing both as 32 bits works because in
        // little-endian order a short value fills the first two bytes.
        put16(entry[0] == 273 || entry[0] == 279 || entry[0] == 256 || entry[0] == 257 || entry[0] == 278
                  ? 4
                  : 3);
        put32(1);
        put32(entry[0] == 273 ? pixelOffset : entry[1]);
    }
    // A zero link ends the chain of directories.
    put32(0);
    out += '\x80';
    return out;
}

} // namespace quillet::testing
