// Rich text as the rich-text file readers (RTF, RTFD, OpenDocument, Word 2003 XML, Word 97)
// hand it to AttributedTextReader: paragraphs in text order, each with its paragraph style
// (the text lists and table blocks it belongs to) and its runs of uniformly attributed text.
// Only what the reader looks at is modelled. Run text holds no paragraph terminators; a line
// break inside a paragraph is U+2028, an attachment run is the single character U+FFFC.
// A list paragraph starts with the marker the readers write, a tab, the bullet or number and
// a tab, as other rich-text systems lay list paragraphs out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// An sRGB colour, every component from 0 to 1.
struct RGBAColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const RGBAColor&) const = default;
};

struct TextList {
    enum class MarkerFormat {
        disc,
        circle,
        square,
        hyphen,
        box,
        check,
        diamond,
        decimal,
        lowerAlpha,
        upperAlpha,
        lowerRoman,
        upperRoman
    };
    MarkerFormat markerFormat = MarkerFormat::disc;

    bool isBullet() const { return markerFormat <= MarkerFormat::diamond; }
    bool operator==(const TextList&) const = default;

    // The marker of a word processor's numbering format code (RTF's \levelnfc, the "nfc" of
    // Word 2003 XML): roman and alphabetic numbers, bullets for 23 and 255, decimal otherwise.
    static MarkerFormat numberingFormat(int code);
};

// One cell's place in a table. Paragraphs of one table share its identity, which is unique
// within one AttributedText.
struct TableBlock {
    std::int64_t table = 0;
    std::int64_t row = 0, column = 0;
    std::int64_t rowSpan = 1, columnSpan = 1;
    bool operator==(const TableBlock&) const = default;
};

struct ParagraphStyle {
    std::vector<TextList> textLists;    // outermost first; empty outside lists
    std::vector<TableBlock> textBlocks; // outermost first; the last is the cell this paragraph is in
    bool operator==(const ParagraphStyle&) const = default;
};

struct TextFont {
    double pointSize = 12;
    bool bold = false, italic = false, monospace = false;
    bool operator==(const TextFont&) const = default;
};

// An embedded file or picture. Readers fill `fileContents` with the names of a file they
// found (a picture part, an RTFD file), `image` with picture bytes that come without a name.
struct TextAttachment {
    std::optional<std::string> fileContents;
    std::string preferredFileName;
    std::string fileName;
    std::optional<std::string> contents;
    std::optional<std::string> image;
    bool operator==(const TextAttachment&) const = default;

    // Picture bytes a document holds inline (base64 in its XML): named `fileName` when that has
    // an extension, else "image.png", "image.jpg" or "image.gif" by the bytes' signature, and
    // kept as a named file; bytes of no such format stay unnamed in `contents`.
    static TextAttachment embeddedPicture(std::string bytes, std::string_view fileName = {});
};

struct TextAttributes {
    std::optional<TextFont> font;
    int underline = 0;     // 0: none
    int strikethrough = 0; // 0: none
    int superscript = 0;   // > 0 raised, < 0 lowered
    std::optional<RGBAColor> background;
    std::optional<std::string> link;
    std::shared_ptr<const TextAttachment> attachment; // shared: runs are copied, picture bytes are not

    bool operator==(const TextAttributes& other) const {
        return font == other.font && underline == other.underline && strikethrough == other.strikethrough &&
               superscript == other.superscript && background == other.background && link == other.link &&
               attachment == other.attachment;
    }
};

struct TextRun {
    std::string text;
    TextAttributes attributes;
};

struct TextParagraph {
    ParagraphStyle style;
    std::vector<TextRun> runs;

    std::string text() const;
};

// What a reader met in the file but cannot hand over as text or pictures, counted so that the
// import can say what was not brought over.
struct TextOmissions {
    std::int64_t footnotes = 0; // footnotes and endnotes
    std::int64_t comments = 0;
    std::int64_t formulas = 0;
    std::int64_t objects = 0; // other embedded objects: charts, spreadsheets
    bool operator==(const TextOmissions&) const = default;
};

struct AttributedText {
    std::vector<TextParagraph> paragraphs;
    TextOmissions omitted;

    // The runs' text, paragraphs joined with "\n".
    std::string string() const;
};

// Appends text to the paragraph's last run when it has the same attributes, else a new run.
void appendText(TextParagraph& paragraph, std::string_view text, const TextAttributes& attributes);

// The marker a list paragraph starts with: a tab, a bullet or the item's number and a dot, a tab.
std::string listMarker(const TextList& list, std::int64_t number);

// Whether a font name names a monospaced face (Courier, Consolas, Menlo and the like).
bool isMonospacedFontName(std::string_view name);

} // namespace quillet
