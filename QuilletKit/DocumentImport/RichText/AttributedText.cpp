#include "DocumentImport/RichText/AttributedText.hpp"

namespace quillet {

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
    if (!paragraph.runs.empty() && !attributes.attachment && !paragraph.runs.back().attributes.attachment &&
        paragraph.runs.back().attributes == attributes) {
        paragraph.runs.back().text += text;
        return;
    }
    paragraph.runs.push_back(TextRun{std::string(text), attributes});
}

} // namespace quillet
