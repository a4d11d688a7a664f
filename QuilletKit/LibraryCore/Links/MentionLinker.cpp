/*
 * Turns plain mentions of a name in a document's text into wiki links. link() prepares the folded
 * mention once and passes each line outside code to LineLinker, which compares character by
 * character and refuses matches that touch existing links, web addresses or longer words. Front
 * matter is left alone, and the number of links made gathers in the linker.
 */
#include "LibraryCore/Links/MentionLinker.hpp"

#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/MetadataExtractor.hpp"
#include "MarkdownText/Characters.hpp"
#include "MarkdownText/FrontMatter.hpp"
#include "MarkdownText/WikiLinkSyntax.hpp"
#include "Platform/Regex.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <vector>

namespace quillet {

namespace {

// The form in which two characters compare without regard to case: case-folded, composed.
std::string folded(std::string_view text) {
    // The short way for ASCII must agree with the long one, since a mention and a line may each
    // take a different one.
    if (unicode::isASCII(text)) return unicode::asciiLowercased(text);
    return unicode::nfc(unicode::caseFolded(text));
}

bool occursIgnoringCase(std::string_view text, std::string_view foldedMention) {
    return folded(text).find(foldedMention) != std::string::npos;
}

// A letter or a number in the Unicode sense: alphabetic (Han included) or with a numeric value.
bool isWordCharacter(std::string_view character) {
    const char32_t scalar = characters::firstScalar(character);
    return characters::isAlphabetic(scalar) || characters::isNumber(scalar);
}

// One ASCII letter or digit is enough to ask for boundaries, so "io" is not linked inside "ratio".
// A mention wholly in Chinese has none and may match within a longer run, as that script puts no
// blanks between words.
bool needsWordBoundaries(std::string_view mention) {
    return std::any_of(mention.begin(), mention.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 &&
               ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'));
    });
}

// Markdown links and images, and web addresses: their text is never linked.
const Regex& protectedPattern() {
    static const Regex pattern(R"(!?\[[^\]]*\]\([^)]*\)|<?[A-Za-z][A-Za-z0-9+.\-]*://[^\s>]+)");
    return pattern;
}

// A half-open byte range: a mention that starts just where a link ends does not overlap it.
struct Range {
    std::size_t start;
    std::size_t end;
    bool overlaps(std::size_t otherStart, std::size_t otherEnd) const {
        return otherStart < end && start < otherEnd;
    }
};

// Takes the line with its code blanked; the ranges may overlap one another and are in no common
// order, so a match is tested against the whole list.
std::vector<Range> protectedRanges(std::string_view blanked) {
    std::vector<Range> ranges;
    for (const WikiLinkMatch& match : WikiLinkSyntax::matches(blanked))
        ranges.push_back({match.range.lowerBound, match.range.upperBound});
    for (const Regex::Match& match : protectedPattern().allMatches(blanked))
        ranges.push_back({match.range().location, match.range().end()});
    return ranges;
}

// Called once for each line outside code, with the fields above `count` set beforehand by link()
// and unchanged between lines.
struct LineLinker {
    std::string_view target;
    std::string targetKey;
    std::string foldedMention;
    std::vector<std::string> mentionCharacters; // folded, one per grapheme cluster
    bool wordBoundaries = false;
    std::size_t firstBodyLine = 0;
    std::size_t count = 0;

    std::string linkFor(std::string_view matched) const {
        // The short form is used when the matched words already give the target's key: for "Weekly
        // Plan", the text "weekly plan" becomes "[[weekly plan]]". For the target "Work/Plan",
        // "plan" becomes "[[Work/Plan|plan]]", so the visible text keeps its spelling.
        if (LinkKey::normalize(matched) == targetKey) return "[[" + std::string(matched) + "]]";
        return "[[" + std::string(target) + "|" + std::string(matched) + "]]";
    }

    std::string operator()(std::size_t index, std::string_view line) {
        // A first sieve that spares most of the work on lines without the mention; the comparison
        // by characters below decides.
        if (index < firstBodyLine || !occursIgnoringCase(line, foldedMention)) return std::string(line);
        const std::string blanked = MetadataExtractor::blankingInlineCode(line);
        const std::vector<Range> shielded = protectedRanges(blanked);
        const std::vector<std::string_view> characters = unicode::graphemes(blanked);
        std::vector<std::string> foldedCharacters;
        std::vector<std::size_t> offsets; // byte offset of each character, and the line's end
        foldedCharacters.reserve(characters.size());
        offsets.reserve(characters.size() + 1);
        for (std::string_view character : characters) {
            // Offsets are kept apart from the folded text because folding can change a character's
            // length in bytes: the Kelvin sign takes three, its folded "k" one.
            offsets.push_back(static_cast<std::size_t>(character.data() - blanked.data()));
            foldedCharacters.push_back(folded(character));
        }
        // Lets a match that ends with the line read its end from offsets[i + length] like any
        // other.
        offsets.push_back(blanked.size());

        const std::size_t length = mentionCharacters.size();
        std::vector<TextLines::Replacement> links;
        for (std::size_t i = 0; i + length <= characters.size();) {
            // Comparing whole characters keeps a mention ending in "e" from matching the first
            // half of an "e" with a combining accent.
            if (!std::equal(mentionCharacters.begin(), mentionCharacters.end(),
                            foldedCharacters.begin() + i)) {
                ++i;
                continue;
            }
            const std::size_t start = offsets[i];
            const std::size_t end = offsets[i + length];
            const bool isShielded = std::any_of(shielded.begin(), shielded.end(), [&](const Range& range) {
                return range.overlaps(start, end);
            });
            // The neighbours are read from the blanked line, and the line's two ends count as
            // boundaries.
            const bool joinsAWord =
                wordBoundaries &&
                ((i > 0 && isWordCharacter(characters[i - 1])) ||
                 (i + length < characters.size() && isWordCharacter(characters[i + length])));
            if (!isShielded && !joinsAWord)
                links.push_back({start, end - start, linkFor(line.substr(start, end - start))});
            // Moves past the whole match even when it was refused, so replacements never overlap:
            // "笔笔" in "笔笔笔" is taken once, at the start.
            i += length;
        }
        if (links.empty()) return std::string(line);
        std::size_t applied = 0;
        std::string out = TextLines::replacing(line, std::move(links), &applied);
        count += applied;
        return out;
    }
};

} // namespace

TextLines::Edited MentionLinker::link(std::string_view text, std::string_view mention,
                                      std::string_view target) {
    // An empty mention would have no characters, and the loop in LineLinker, which moves on by
    // their number after a match, would never end.
    if (mention.empty()) return {std::string(text), 0};
    LineLinker linker;
    linker.foldedMention = folded(mention);
    if (linker.foldedMention.empty() || !occursIgnoringCase(text, linker.foldedMention))
        return {std::string(text), 0};
    linker.target = target;
    linker.targetKey = LinkKey::normalize(target);
    // Split before folding, as the lines are, so that both sides are compared in the same units.
    for (std::string_view character : unicode::graphemes(mention))
        linker.mentionCharacters.push_back(folded(character));
    linker.wordBoundaries = needsWordBoundaries(mention);
    // The number of lines before the body; LineLinker returns those with a smaller index
    // unchanged, so aliases and other fields never gain links.
    linker.firstBodyLine = static_cast<std::size_t>(FrontMatter::locate(text).bodyLineOffset);
    std::string out = TextLines::mapOutsideCode(text, std::ref(linker));
    return {std::move(out), linker.count};
}

} // namespace quillet
