/*
 * Finds wiki links in a text and breaks the inside of each into target, section and alias. The
 * scan pairs an opener with the next closer, rejects pairs that span another opener or a line
 * feed, and hands the text between them to the parser, which may still refuse it. Ranges refer to
 * the text as passed in, while the parsed fields are copies with escaped pipes already undone.
 * Display text and hash work on the finished link alone.
 */
#include "MarkdownText/WikiLinkSyntax.hpp"

#include "MarkdownText/UTF8Search.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {
namespace {

// Drops only a backslash that stands directly before a pipe. The pipe itself stays and still
// separates the alias, so "Note\|Shown" parses like "Note|Shown".
std::string unescapedPipes(std::string_view inner) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '|') continue;
        out += inner[i];
    }
    return out;
}

// The last non-empty piece of the section part ("Chapter#Section" names Section), trimmed.
std::string_view lastSectionPiece(std::string_view section) {
    // Each piece overwrites the one before, so "A#B#" gives "B". A last piece of blanks alone is
    // trimmed to nothing, and the link then has no section.
    std::string_view last;
    for (const std::string_view piece : SplitPieces(section, '#', EmptyPieces::dropped))
        last = piece;
    return unicode::trimmedSpacesAndTabs(last);
}

} // namespace

std::string WikiLink::displayText() const {
    if (alias && !alias->empty()) return *alias;
    std::optional<std::string> section;
    if (heading)
        section = *heading;
    else if (blockID)
        section = "^" + *blockID;
    // A link into the same note shows its section without the separator.
    if (target.empty()) return section.value_or(target);
    return section ? target + " \u203A " + *section : target;
}

namespace WikiLinkSyntax {

std::optional<WikiLink> parse(std::string_view inner, Form form) {
    const std::string text = unescapedPipes(inner);
    if (text.empty() || text.find('\n') != std::string::npos) return std::nullopt;

    WikiLink link;
    link.isEmbed = form == Form::embed;
    std::string_view targetPart = text;
    // The alias is cut off before the section is looked for, so a "#" in the alias stays there:
    // "Note#H|a#b" has heading "H" and alias "a#b". Only the first pipe separates; later ones
    // belong to the alias.
    if (std::size_t pipe = targetPart.find('|'); pipe != std::string_view::npos) {
        link.alias = std::string(unicode::trimmedSpacesAndTabs(targetPart.substr(pipe + 1)));
        targetPart = targetPart.substr(0, pipe);
    }
    if (std::size_t hash = targetPart.find('#'); hash != std::string_view::npos) {
        std::string_view piece = lastSectionPiece(targetPart.substr(hash + 1));
        if (!piece.empty() && piece.front() == '^')
            link.blockID = std::string(piece.substr(1));
        else if (!piece.empty())
            link.heading = std::string(piece);
        targetPart = targetPart.substr(0, hash);
    }
    link.target = std::string(unicode::trimmedSpacesAndTabs(targetPart));
    // "[[#]]" and "[[|x]]" end here, but "[[#^]]" passes because its block id is present, though
    // empty.
    if (link.target.empty() && !link.heading && !link.blockID) return std::nullopt;
    return link;
}

std::vector<WikiLinkMatch> matches(std::string_view text) {
    std::vector<WikiLinkMatch> out;
    if (!UTF8Search::contains(text, "[[")) return out;
    // Each search resumes where the last answer lies, so a run of openers that close far away
    // (or never) is read once, not once per opener.
    UTF8Search::NextOccurrence openers(text, "[["), closers(text, "]]"), lineFeeds(text, "\n");
    std::size_t position = 0;
    while (true) {
        // The position only grows, as NextOccurrence requires: each round moves it past the opener
        // or past the closer.
        const std::size_t open = openers.from(position);
        if (open == std::string_view::npos) break;
        const std::size_t close = closers.from(open + 2);
        if (close == std::string_view::npos) break;
        const std::size_t innerOpener = openers.from(open + 2);
        // Only the outer opener is given up. In "[[a [[b]]" the opener at 0 sees another at 4
        // before the closer at 7, so the scan resumes at 2 and matches bytes 4 to 9. A missing
        // line feed is npos, which is never below the closer.
        if ((innerOpener != std::string_view::npos && innerOpener + 2 <= close) ||
            lineFeeds.from(open + 2) < close) {
            position = open + 2;
            continue;
        }
        const std::string_view inner = text.substr(open + 2, close - open - 2);
        // The "!" must touch the opener; the range then starts one byte earlier, so "![[A]]"
        // covers 0 to 6.
        const bool embed = open > 0 && text[open - 1] == '!';
        if (auto link = parse(inner, embed ? Form::embed : Form::link))
            out.push_back({TextRange{embed ? open - 1 : open, close + 2}, std::move(*link)});
        position = close + 2;
    }
    return out;
}

} // namespace WikiLinkSyntax
} // namespace quillet

std::size_t std::hash<quillet::WikiLink>::operator()(const quillet::WikiLink& link) const noexcept {
    std::size_t seed = 0;
    auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    auto combineOptional = [&](const std::optional<std::string>& value) {
        // Hashing the presence flag first keeps an absent alias apart from an empty one, which
        // equality also tells apart.
        combine(value.has_value());
        if (value) combine(std::hash<std::string>{}(*value));
    };
    combine(std::hash<std::string>{}(link.target));
    combineOptional(link.heading);
    combineOptional(link.blockID);
    combineOptional(link.alias);
    combine(link.isEmbed);
    return seed;
}
