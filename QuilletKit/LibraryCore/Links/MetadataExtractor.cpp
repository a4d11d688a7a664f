/*
 * Walks a document once from top to bottom and collects its declared aliases and its links. The
 * front matter is split off first, and the body is then read line by line, with one fence tracker
 * carrying its state from each line to the next. A line outside fences is copied with its inline
 * code blanked, and both link searches run on that copy. Each link gets its key, anchor, kind and
 * line number as it is found, and its context afterwards from the line as written. The Markdown
 * link search, path normalising and front-matter list reading also stand alone as static functions
 * that keep no state between calls.
 */
#include "LibraryCore/Links/MetadataExtractor.hpp"

#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/TextLines.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "MarkdownText/FileURL.hpp"
#include "MarkdownText/FrontMatter.hpp"
#include "MarkdownText/WikiLinkSyntax.hpp"
#include "Platform/Regex.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {

namespace {

// Counted in grapheme clusters, not bytes, so the cut never falls inside a character.
constexpr std::size_t contextLength = 200;

// Splits at every line terminator (LF, CR LF, CR, U+0085, U+2028, U+2029); the terminators
// belong to no line. A text ending in a terminator has no empty last line.
std::vector<std::string_view> lines(std::string_view text) {
    // The pieces are views into the given text, so that text must outlive them.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t terminator = 0;
        if (c == '\n') {
            terminator = 1;
        } else if (c == '\r') {
            // CR LF is taken as one terminator; counting it as two would add an empty line and
            // push every later line number up by one.
            terminator = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            terminator = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            terminator = 3;
        }
        if (terminator == 0) {
            ++i;
            continue;
        }
        // Empty lines are kept, since line numbers are counted from this list: "a\n\nb" gives "a",
        // "" and "b".
        out.push_back(text.substr(start, i - start));
        i += terminator;
        start = i;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// Gives "/n" for "/n/a.md", "/" for "/a.md" and an empty view for a path without a slash. The root
// keeps its slash, as cutting before it would leave nothing.
std::string_view directoryOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

const Regex& markdownLinkPattern() {
    // Group 1 is the "!" of an image and group 2 the destination, without angle brackets or a
    // quoted title: [a](b.md#x "T") captures b.md#x. The destination itself holds no white space,
    // ")" or ">". Being static, the pattern is built once, on first use.
    static const Regex pattern(R"((!)?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\))");
    return pattern;
}

std::string contextOf(std::string_view trimmedLine) {
    return std::string(unicode::prefixGraphemes(trimmedLine, contextLength));
}

void appendWikiLinks(std::string_view scanned, std::string_view documentPath, int line,
                     std::vector<ExtractedLink>& out) {
    for (const auto& match : WikiLinkSyntax::matches(scanned)) {
        const WikiLink& link = match.link;
        ExtractedLink extracted;
        extracted.target = link.target;
        // A link without a target, such as [[#Heading]], points into its own document, so it takes
        // that document's key.
        extracted.key =
            link.target.empty() ? LinkKey::forFile(documentPath) : LinkKey::forTarget(link.target);
        // A heading wins over a block ID; the "^" put before a block ID tells the two kinds of
        // anchor apart later.
        if (link.heading)
            extracted.anchor = *link.heading;
        else if (link.blockID)
            extracted.anchor = "^" + *link.blockID;
        extracted.alias = link.alias;
        extracted.kind = link.isEmbed ? LinkKind::embed : LinkKind::wiki;
        extracted.line = line;
        out.push_back(std::move(extracted));
    }
}

void appendMarkdownLinks(std::string_view scanned, std::string_view directory, int line,
                         std::vector<ExtractedLink>& out) {
    // Cheap test that spares most lines the regular expression; every match of the pattern
    // contains "](".
    if (scanned.find("](") == std::string_view::npos) return;
    for (auto& link : MetadataExtractor::markdownLinks(scanned, directory)) {
        ExtractedLink extracted;
        // The key must be taken before the path is moved into the target on the next line.
        extracted.key = LinkKey::forFile(link.path);
        extracted.target = std::move(link.path);
        extracted.anchor = std::move(link.anchor);
        extracted.kind = LinkKind::markdown;
        extracted.line = line;
        out.push_back(std::move(extracted));
    }
}

} // namespace

DocumentMetadata MetadataExtractor::extract(std::string_view text, std::string_view path) {
    DocumentMetadata metadata;
    const FrontMatter::Split split = FrontMatter::split(text);
    if (split.frontMatter) metadata.aliases = listValue({"aliases", "alias"}, *split.frontMatter);

    const std::string_view directory = directoryOf(path);
    TextLines::Fences fences;
    // Holds the number of the line before the next one, so the loop raises it first: with an
    // offset of 3, the first body line is 4.
    int lineNumber = static_cast<int>(split.bodyLineOffset);
    for (std::string_view line : lines(split.body)) {
        ++lineNumber;
        const std::string_view trimmed = unicode::trimmedSpacesAndTabs(line);
        // Every body line must pass through here in order, because the call also opens and closes
        // fences. The line number is already raised by then, so fenced lines still count.
        if (fences.isCode(trimmed)) continue;
        // Links are searched in the blanked copy, while the context comes from the line as written
        // and so still shows its inline code.
        const std::string scanned = blankingInlineCode(line);
        // Links from this index onwards belong to the current line; the loop below gives the
        // context to those alone.
        const std::size_t before = metadata.links.size();
        appendWikiLinks(scanned, path, lineNumber, metadata.links);
        appendMarkdownLinks(scanned, directory, lineNumber, metadata.links);
        // Most lines hold no link; only those that do pay for the grapheme-bounded context.
        if (metadata.links.size() == before) continue;
        const std::string context = contextOf(trimmed);
        for (std::size_t k = before; k < metadata.links.size(); ++k)
            metadata.links[k].context = context;
    }
    return metadata;
}

std::string MetadataExtractor::blankingInlineCode(std::string_view line) {
    // Without a backtick there is nothing to blank, and the walk over graphemes is saved.
    if (line.find('`') == std::string_view::npos) return std::string(line);
    std::string out;
    out.reserve(line.size());
    bool inCode = false;
    for (std::string_view character : unicode::graphemes(line)) {
        if (character == "`") {
            out += ' ';
            inCode = !inCode;
        } else if (inCode) {
            // As many spaces as the character has bytes, so a two-byte "é" becomes two spaces and
            // later offsets stay put.
            out.append(character.size(), ' ');
        } else {
            out += character;
        }
    }
    return out;
}

std::vector<MetadataExtractor::MarkdownLink> MetadataExtractor::markdownLinks(std::string_view line,
                                                                              std::string_view directory) {
    std::vector<MarkdownLink> out;
    for (const auto& match : markdownLinkPattern().allMatches(line)) {
        if (match.groups[1]) continue; // an image
        const Regex::Range destinationRange = *match.groups[2];
        const std::string_view destination = line.substr(destinationRange.location, destinationRange.length);

        // The fragment is cut off before decoding, so an escaped "%23" stays part of the file name
        // and does not start an anchor.
        const std::size_t hash = destination.find('#');
        const std::string_view pathPart = destination.substr(0, hash);
        std::optional<std::string> anchor;
        if (hash != std::string_view::npos) {
            std::string fragment = PercentEncoding::decodedOrAsWritten(destination.substr(hash + 1));
            // A bare trailing "#" leaves the anchor unset.
            if (!fragment.empty()) anchor = std::move(fragment);
        }

        std::string decoded = PercentEncoding::decodedOrAsWritten(pathPart);
        // The tests run on the decoded path. Emptiness comes first: it drops links that are only a
        // fragment, and the call to front() below relies on it.
        if (decoded.empty() || decoded.find("://") != std::string::npos || decoded.starts_with("mailto:") ||
            !ScanRuleMatcher::isMarkdown(decoded))
            continue;
        // A relative path is placed under the linking document's folder. A doubled slash, as when
        // that folder is "/", goes away in normalizedPath.
        if (decoded.front() != '/') decoded = std::string(directory) + "/" + decoded;

        MarkdownLink link;
        // The range covers the path as written, before decoding, so "a%20b.md" has length 8
        // although its decoded name has 6 characters.
        link.pathLocation = destinationRange.location;
        link.pathLength = pathPart.size();
        link.path = normalizedPath(decoded);
        link.anchor = std::move(anchor);
        out.push_back(std::move(link));
    }
    return out;
}

// Uses the kept components as a stack on which ".." removes the last one: "/a/./b/../c" becomes
// "/a/c". Doubled and trailing slashes vanish with the empty pieces, and an empty path gives "/".
// Works on the text alone, without looking at the disk.
std::string MetadataExtractor::normalizedPath(std::string_view path) {
    std::vector<std::string_view> kept;
    for (const std::string_view component : split(path, '/', EmptyPieces::dropped)) {
        if (component == ".") continue;
        if (component == "..") {
            if (!kept.empty()) kept.pop_back();
        } else {
            kept.push_back(component);
        }
    }
    std::string out = "/";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    return out;
}

// Reads just the forms needed here, not YAML in general: a value on the key's own row, with or
// without brackets, or a list of "- " rows below it. The search ends at the first matching row,
// even if that yields no values.
std::vector<std::string> MetadataExtractor::listValue(const std::vector<std::string>& keys,
                                                      std::string_view frontMatter) {
    const std::vector<std::string_view> rows = split(frontMatter, '\n');

    std::vector<std::string> values;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const std::string_view row = rows[index];
        const std::size_t colon = row.find(':');
        // A row starting with a space belongs to a nested value or a list, so it cannot declare a
        // top-level key.
        if (colon == std::string_view::npos || row.starts_with(" ")) continue;
        // The row's key is lowercased before the comparison, so "Aliases" matches; the given keys
        // must already be in lower case.
        const std::string key = unicode::lowercased(unicode::trimmedSpacesAndTabs(row.substr(0, colon)));
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;

        std::string_view value = unicode::trimmedSpacesAndTabs(row.substr(colon + 1));
        if (!value.empty()) {
            // Brackets are optional: both [a, 'b'] and a, 'b' give a and b.
            if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
                value = value.substr(1, value.size() - 2);
            for (const std::string_view piece : split(value, ',', EmptyPieces::dropped)) {
                std::string_view item = unicode::trimmedSpacesAndTabs(piece);
                if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') &&
                    item.back() == item.front())
                    item = item.substr(1, item.size() - 2);
                if (!item.empty()) values.emplace_back(item);
            }
            return values;
        }
        // Nothing follows the colon, so the values are the rows directly below. Indentation is
        // trimmed, and the first row that is not a "- " item ends the list.
        for (std::size_t next = index + 1; next < rows.size(); ++next) {
            const std::string_view item = unicode::trimmedSpacesAndTabs(rows[next]);
            if (!item.starts_with("- ")) break;
            std::string unquotedItem = unquoted(item.substr(2));
            if (!unquotedItem.empty()) values.push_back(std::move(unquotedItem));
        }
        return values;
    }
    return values;
}

// Removes one pair of equal quotes around the trimmed text. A lone quote character or an unequal
// pair stays, which is why the length must be at least 2.
std::string MetadataExtractor::unquoted(std::string_view text) {
    std::string_view trimmed = unicode::trimmedSpacesAndTabs(text);
    if (trimmed.size() >= 2 && (trimmed.front() == '"' || trimmed.front() == '\'') &&
        trimmed.back() == trimmed.front())
        trimmed = trimmed.substr(1, trimmed.size() - 2);
    return std::string(trimmed);
}

} // namespace quillet
