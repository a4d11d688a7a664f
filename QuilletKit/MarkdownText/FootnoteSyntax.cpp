/*
 * Hides footnote definitions from the Markdown parser and finds footnote marks in plain or
 * protected text. `protectDefinitions` goes line by line, carrying the code fence state, and swaps
 * each definition's "[" for the marker. `matches` scans for either form of opener, pairs it with
 * the next "]" and keeps the pair when the label is valid. It does not look at fences.
 */
#include "MarkdownText/FootnoteSyntax.hpp"

#include "MarkdownText/Characters.hpp"
#include "MarkdownText/UTF8Search.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <optional>

namespace quillet::FootnoteSyntax {
namespace {

// Where a definition's opening "[" stands in the line, for the marker to take its place; none
// for any other line. `fence` carries the open code fence ("```" or "~~~") across lines.
std::optional<std::size_t> definitionOpener(std::string_view line, std::optional<std::string>& fence) {
    // Must be called for every line in order, since a skipped line could open or close a fence.
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::string_view rest = line.substr(indent);
    if (fence) {
        // Only the same three characters close a fence, so "~~~" inside a "```" block changes
        // nothing.
        if (rest.substr(0, 3) == *fence) fence.reset();
    } else if (rest.substr(0, 3) == "```" || rest.substr(0, 3) == "~~~") {
        fence = std::string(rest.substr(0, 3));
    } else if (indent <= 3 && rest.substr(0, 2) == "[^") {
        const std::size_t close = rest.find(']');
        if (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == ':')
            return indent;
    }
    return std::nullopt;
}

bool isValidLabel(std::string_view label) {
    // Segmenting stops one character past the longest label, so a candidate that runs on to a
    // "]" far away costs no more than a short one.
    if (label.empty() || unicode::prefixGraphemes(label, maximumLabelLength).size() != label.size())
        return false;
    const auto clusters = unicode::graphemes(label);
    // Each cluster is compared whole, while white space is judged by its first scalar.
    return std::none_of(clusters.begin(), clusters.end(), [](std::string_view c) {
        return c == "[" || c == "^" || characters::isWhiteSpace(characters::firstScalar(c));
    });
}

} // namespace

std::string protectDefinitions(std::string_view text) {
    if (!UTF8Search::contains(text, "[^")) return std::string(text);
    // The text between definitions is copied in whole runs, not line by line.
    std::string out;
    // A marker adds two bytes to the text, so this leaves room for eight definitions before the
    // string grows.
    out.reserve(text.size() + 16);
    std::optional<std::string> fence;
    std::size_t copied = 0;
    for (const std::string_view line : SplitPieces(text, '\n')) {
        const std::optional<std::size_t> opener = definitionOpener(line, fence);
        if (!opener) continue;
        // The pieces are views into `text`, so the pointer difference is the line's offset. In
        // "a\n[^1]: x" the line starts at 2; "a\n" is copied, the marker written, and copying
        // resumes at 3, past the "[".
        const std::size_t at = static_cast<std::size_t>(line.data() - text.data()) + *opener;
        out.append(text.substr(copied, at - copied));
        out += definitionMarker;
        copied = at + 1;
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<FootnoteMatch> matches(std::string_view text, TextRange slice) {
    std::vector<FootnoteMatch> out;
    slice.upperBound = std::min(slice.upperBound, text.size());
    if (slice.lowerBound >= slice.upperBound) return out;
    // The view is cut at the end only, so the positions found in it are positions in the whole
    // text.
    const std::string_view view = text.substr(0, slice.upperBound);
    const std::string_view part = view.substr(slice.lowerBound);
    if (!UTF8Search::contains(part, "[^") && !UTF8Search::contains(part, definitionMarker)) return out;

    const std::string protectedOpener = std::string(definitionMarker) + "^";
    UTF8Search::NextOccurrence plainOpeners(view, "[^"), markedOpeners(view, protectedOpener),
        closers(view, "]");
    std::size_t position = slice.lowerBound;
    while (true) {
        const std::size_t plain = plainOpeners.from(position);
        const std::size_t marked = markedOpeners.from(position);
        const std::size_t open = std::min(plain, marked);
        if (open == std::string_view::npos) break;
        // Skips the opener that came first: two bytes for "[^", four for the marker and "^".
        const std::size_t labelStart = open + (open == plain ? 2 : protectedOpener.size());
        if (labelStart >= view.size()) break;
        const std::size_t close = closers.from(labelStart);
        // Without a "]" from here on, no later opener can be closed either.
        if (close == std::string_view::npos) break;
        const std::string_view label = view.substr(labelStart, close - labelStart);
        if (!isValidLabel(label)) {
            // Resumes just after the opener, not after the "]", because a valid mark may start
            // inside the rejected label. In "[^a [^b]" the label "a [^b" fails, and the scan from
            // 2 then finds "[^b]" at 4.
            position = labelStart;
            continue;
        }
        FootnoteMatch match{TextRange{open, close + 1}, std::string(label), false};
        if (close + 1 < view.size() && view[close + 1] == ':') {
            match.isDefinition = true;
            // For "[^1]: x", `close` is 3, so the range ends at 5 after the colon and at 6 with
            // the space.
            match.range.upperBound = close + 2;
            if (match.range.upperBound < view.size() && view[match.range.upperBound] == ' ')
                ++match.range.upperBound;
        }
        position = match.range.upperBound;
        out.push_back(std::move(match));
    }
    return out;
}

std::vector<FootnoteMatch> matches(std::string_view text) {
    return matches(text, TextRange{0, text.size()});
}

} // namespace quillet::FootnoteSyntax
