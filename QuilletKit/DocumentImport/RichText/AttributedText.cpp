/*
 * Supplies the pieces for building rich-text paragraphs and getting their text back. appendText
 * grows a paragraph run by run, listMarker produces the lead-in of a list paragraph, and
 * embeddedPicture decides which field an attachment's bytes are kept in. That field matters later:
 * AttributedTextReader::imageData judges named file contents by their extension first, and unnamed
 * contents only by trying to turn them into PNG.
 */
#include "DocumentImport/RichText/AttributedText.hpp"

#include "DocumentImport/Word/RunProperties.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

TextList::MarkerFormat TextList::numberingFormat(int code) {
    switch (code) {
    case 1:
        return MarkerFormat::upperRoman;
    case 2:
        return MarkerFormat::lowerRoman;
    case 3:
        return MarkerFormat::upperAlpha;
    case 4:
        return MarkerFormat::lowerAlpha;
    case 23:
    case 255:
        return MarkerFormat::disc;
    default:
        return MarkerFormat::decimal;
    }
}

std::string TextParagraph::text() const {
    std::string out;
    for (const TextRun& run : runs)
        out += run.text;
    return out;
}

std::string AttributedText::string() const {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) out += '\n';
        out += paragraphs[i].text();
    }
    return out;
}

void appendText(TextParagraph& paragraph, std::string_view text, const TextAttributes& attributes) {
    if (text.empty()) return;
    // Two attachments stay separate runs even when their attributes are equal, since each run
    // stands for one picture.
    if (!paragraph.runs.empty() && !attributes.attachment && !paragraph.runs.back().attributes.attachment &&
        paragraph.runs.back().attributes == attributes) {
        paragraph.runs.back().text += text;
        return;
    }
    paragraph.runs.push_back(TextRun{std::string(text), attributes});
}

std::string listMarker(const TextList& list, std::int64_t number) {
    using Format = TextList::MarkerFormat;
    std::string label;
    switch (list.markerFormat) {
    case Format::disc:
        label = "\u2022";
        break;
    case Format::circle:
        label = "\u25E6";
        break;
    case Format::square:
        label = "\u25AA";
        break;
    case Format::hyphen:
        label = "\u2013";
        break;
    case Format::box:
        label = "\u25A1";
        break;
    case Format::check:
        label = "\u2713";
        break;
    case Format::diamond:
        label = "\u25C6";
        break;
    case Format::lowerAlpha:
    case Format::upperAlpha: {
        const char base = list.markerFormat == Format::lowerAlpha ? 'a' : 'A';
        // The letter wraps after 26 items: 1 gives "a.", 26 gives "z." and 27 gives "a." again.
        label = std::string(1, static_cast<char>(base + (number - 1) % 26)) + ".";
        break;
    }
    case Format::decimal:
    case Format::lowerRoman: // roman numbering is written in digits
    case Format::upperRoman:
        label = std::to_string(number) + ".";
        break;
    }
    // The closing tab tells AttributedTextReader where the marker ends and the item's text begins,
    // so a label must hold no tab itself.
    return "\t" + label + "\t";
}

bool isMonospacedFontName(std::string_view name) {
    const std::string lower = unicode::lowercased(name);
    // One fragment found anywhere in the name is enough, so a name with extra style words still
    // matches.
    for (const std::string_view fragment : RunProperties::monospaced)
        if (lower.find(fragment) != std::string::npos) return true;
    return false;
}

TextAttachment TextAttachment::embeddedPicture(std::string bytes, std::string_view fileName) {
    TextAttachment attachment;
    if (fileName.find('.') != std::string_view::npos)
        attachment.preferredFileName = std::string(fileName);
    else if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        attachment.preferredFileName = "image.png";
    else if (bytes.starts_with("\xFF\xD8\xFF"))
        attachment.preferredFileName = "image.jpg";
    else if (bytes.starts_with("GIF8"))
        attachment.preferredFileName = "image.gif";
    // An empty name here means that neither the given name nor the signature told the format.
    if (attachment.preferredFileName.empty())
        attachment.contents = std::move(bytes);
    else
        attachment.fileContents = std::move(bytes);
    return attachment;
}

} // namespace quillet
