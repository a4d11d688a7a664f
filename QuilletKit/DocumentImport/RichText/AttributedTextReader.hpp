// Rich text (AttributedText) to an ImportedDocument. There is no source markup to go by:
// headings come from font sizes above the body size, code from monospaced paragraphs, lists
// from the paragraphs' text lists, tables from their table blocks, inline styles from font
// traits and character attributes, pictures from attachments (stored as assets named "图N").
// Never fails. What the file held but the note cannot (footnotes, comments, formulas, other
// embedded objects, metafile pictures) becomes one warning each, in the Word reader's words;
// a link to a local file or a script and a picture that does not decode are dropped silently.
// One call owns all its state.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"
#include "DocumentImport/RichText/AttributedText.hpp"

#include <optional>
#include <string>

namespace quillet {

class AttributedTextReader {
public:
    AttributedTextReader() = delete;

    static ImportedDocument convert(const AttributedText& text);

    // Picture bytes and their lower-case extension.
    struct ImageData {
        std::string bytes;
        std::string extension;
    };
    static std::optional<ImageData> imageData(const TextAttachment& attachment);
};

} // namespace quillet
