// Titles come from the whole decoded text (not the cut body), bounded to its first 20,000
// characters and 201 lines. A CR before a line feed ends the line and is not part of it.
#include "LibraryCore/Scanning/DocumentReader.hpp"

#include "LibraryCore/Links/MetadataExtractor.hpp"
#include "LibraryCore/Scanning/FileBytes.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "MarkdownText/FrontMatter.hpp"
#include "MarkdownText/TextDecoding.hpp"
#include "Platform/ReplaceAll.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {
namespace {

constexpr std::size_t titleWindowCharacters = 20000;
constexpr std::size_t titleLines = 201;
constexpr std::size_t cleanedTitleCharacters = 200;

// The first `limit` bytes of valid UTF-8; a character cut at the boundary becomes U+FFFD.
std::string cutBody(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t lead = limit;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
        --lead;
    std::string body = text.substr(0, lead);
    if (lead < limit) body += "\xEF\xBF\xBD";
    return body;
}

// Where the link destination that opens at `open` (just after "](") closes, parentheses
// nested in it balanced; npos when it never does.
std::size_t destinationEnd(std::string_view text, std::size_t open) {
    int depth = 0;
    for (std::size_t at = open; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) {
            ++at;
        } else if (text[at] == '(') {
            ++depth;
        } else if (text[at] == ')') {
            if (depth == 0) return at;
            --depth;
        }
    }
    return std::string_view::npos;
}

// Appends the words of `text` to `words`, with inline links reduced to their labels, and the
// descriptions of its inline images to `descriptions`. Anything that is not a complete inline
// link or image stays as written.
void reduceLinks(std::string_view text, std::string& words, std::string& descriptions) {
    std::size_t at = 0;
    while (at < text.size()) {
        const bool image = text[at] == '!' && at + 1 < text.size() && text[at + 1] == '[';
        if (text[at] != '[' && !image) {
            words += text[at++];
            continue;
        }
        const std::size_t open = at + (image ? 2 : 1);
        // A label may hold an image (a badge that is also a link): its brackets nest.
        std::size_t close = open;
        for (int depth = 0; close < text.size(); ++close) {
            if (text[close] == '[') ++depth;
            if (text[close] == ']' && depth-- == 0) break;
        }
        const std::size_t end = close + 1 < text.size() && text[close + 1] == '('
                                    ? destinationEnd(text, close + 2)
                                    : std::string_view::npos;
        if (end == std::string_view::npos) {
            words += text[at++];
            continue;
        }
        const std::string_view label = text.substr(open, close - open);
        if (image) {
            std::string description;
            reduceLinks(label, description, description);
            if (!descriptions.empty() && !description.empty()) descriptions += ' ';
            descriptions += description;
        } else {
            reduceLinks(label, words, descriptions);
        }
        at = end + 1;
    }
}

// A heading written as a link to the project ("# [name](https://…)") or followed by badges is
// titled by its words; one made only of images by their descriptions.
std::string withoutLinkMarkup(std::string_view text) {
    std::string words;
    std::string descriptions;
    reduceLinks(text, words, descriptions);
    if (unicode::trimmed(words).empty() && !descriptions.empty()) return descriptions;
    return words;
}

} // namespace

std::string DocumentReader::defaultTitle(std::string_view path) {
    return std::string(pathtext::withoutExtension(pathtext::lastComponent(path)));
}

DocumentReader::Content DocumentReader::read(const FileStat& file) {
    Content content;
    content.title = defaultTitle(file.path);
    if (file.isPlaceholder || file.size > maximumFileSize) return content;
    const auto bytes = FileBytes::read(file.path);
    if (!bytes) {
        content.readFailed = true;
        return content;
    }
    content.hash = SHA256::hex(*bytes);
    if (bytes->empty()) return content;
    const auto text = TextDecoding::decode(*bytes);
    if (!text) return content;
    content.body = cutBody(*text, maximumBodyBytes);
    if (auto title = extractTitle(*text)) content.title = std::move(*title);
    content.metadata = MetadataExtractor::extract(*content.body, file.path);
    return content;
}

std::optional<std::string> DocumentReader::extractTitle(std::string_view text) {
    const std::string_view window = unicode::prefixGraphemes(text, titleWindowCharacters);
    const FrontMatter::Split split = FrontMatter::split(window);
    if (split.frontMatter)
        if (const auto value = FrontMatter::title(*split.frontMatter)) return clean(*value);

    const std::string_view body = split.body;
    std::optional<std::string> fence;
    std::string_view previous;
    std::size_t index = 0;
    for (std::string_view raw : SplitPieces(body, '\n')) {
        if (index++ == titleLines) break;
        // A carriage return before a line feed ends the line with it; a lone one at the end stays.
        const bool beforeLineFeed = raw.data() + raw.size() < body.data() + body.size();
        if (beforeLineFeed && raw.ends_with('\r')) raw.remove_suffix(1);
        const std::string_view line = unicode::trimmedSpacesAndTabs(raw);

        if (fence) {
            if (line.starts_with(*fence)) fence.reset();
            continue;
        }
        if (line.starts_with("```") || line.starts_with("~~~")) {
            fence = std::string(line.substr(0, 3));
            continue;
        }
        if (line.starts_with("# ")) return clean(line.substr(2));
        if (!line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c == '='; }) &&
            !previous.empty())
            return clean(previous);
        previous = line;
    }
    return std::nullopt;
}

std::optional<std::string> DocumentReader::clean(std::string_view candidate) {
    std::string text(unicode::trimmed(candidate));
    while (!text.empty() && text.back() == '#')
        text.pop_back();
    if (text.find('[') != std::string::npos) text = withoutLinkMarkup(text);
    replaceAll(text, "**", "");
    replaceAll(text, "`", "");
    const std::string_view trimmed = unicode::trimmed(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(unicode::prefixGraphemes(trimmed, cleanedTitleCharacters));
}

} // namespace quillet
