/*
 * Finds inline tags by walking the text one grapheme cluster at a time, so a letter with its
 * combining marks counts as one character. The scan cuts a candidate name after an eligible "#",
 * trims it and asks the plausibility check whether it may stand. That check also works alone on a
 * bare name, and nothing is kept between calls.
 */
#include "MarkdownText/TagSyntax.hpp"

#include "MarkdownText/Characters.hpp"
#include "MarkdownText/UTF8Search.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet::TagSyntax {
namespace {

using characters::firstScalar;

bool isTagCharacter(std::string_view cluster) {
    const char32_t c = firstScalar(cluster);
    return characters::isAlphabetic(c) || characters::isNumber(c) || c == U'_' || c == U'-' || c == U'/' ||
           characters::hasEmojiPresentation(cluster);
}

// Full-width digits and letters A to F count as well as the ASCII ones.
bool isHexDigit(std::string_view cluster) {
    const char32_t c = firstScalar(cluster);
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F') ||
           (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

bool isNumberCharacter(std::string_view cluster) {
    return characters::isNumber(firstScalar(cluster));
}

bool looksLikeColourCode(const std::vector<std::string_view>& name) {
    const std::size_t count = name.size();
    if (count != 3 && count != 4 && count != 6 && count != 8) return false;
    if (!std::all_of(name.begin(), name.end(), isHexDigit)) return false;
    // Three or six hex digits are refused even when they spell a word, as "decade" does; four or
    // eight need a digit too, so "cafe" passes and "caf3" does not.
    return count == 3 || count == 6 || std::any_of(name.begin(), name.end(), isNumberCharacter);
}

// Two or more lower-to-upper case steps in an ASCII name mark a code identifier.
bool looksLikeIdentifier(std::string_view name) {
    int steps = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (static_cast<unsigned char>(name[i]) >= 0x80) return false;
        if (i + 1 < name.size() && name[i] >= 'a' && name[i] <= 'z' && name[i + 1] >= 'A' &&
            name[i + 1] <= 'Z')
            ++steps;
    }
    // "getUserName" steps at "tU" and "rN" and is caught; "iPhone" has one step and passes.
    return steps >= 2;
}

double widthOf(const std::vector<std::string_view>& clusters) {
    double sum = 0;
    for (auto cluster : clusters)
        sum += characters::isASCII(cluster) ? 0.5 : 1.0;
    return sum;
}

} // namespace

double width(std::string_view name) {
    return widthOf(unicode::graphemes(name));
}

bool isPlausible(std::string_view name) {
    const auto clusters = unicode::graphemes(name);
    if (clusters.empty()) return false;
    // "2024" is refused, but "2024/05" passes because "/" is no number.
    if (std::all_of(clusters.begin(), clusters.end(), isNumberCharacter)) return false;
    if (widthOf(clusters) > maximumWidth) return false;
    if (clusters.size() == 1) return !characters::isASCII(clusters[0]);
    if (looksLikeColourCode(clusters)) return false;
    if (looksLikeIdentifier(name)) return false;
    return true;
}

std::vector<TagMatch> matches(std::string_view text) {
    std::vector<TagMatch> out;
    if (!UTF8Search::contains(text, "#")) return out;
    const auto clusters = unicode::graphemes(text);
    // Clusters are views into the text, so pointer distance gives the byte offset; the index one
    // past the last cluster maps to the end of the text.
    auto offsetOf = [&](std::size_t index) {
        return index < clusters.size() ? static_cast<std::size_t>(clusters[index].data() - text.data())
                                       : text.size();
    };
    std::size_t i = 0;
    while (i < clusters.size()) {
        if (clusters[i] != "#") {
            ++i;
            continue;
        }
        if (i > 0 && !characters::isWhiteSpace(firstScalar(clusters[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < clusters.size() && isTagCharacter(clusters[end]))
            ++end;
        // Stops at the "#", so "#area/" gives "area" and "#--" gives an empty name, which is
        // refused below.
        while (end > i + 1 && (clusters[end - 1] == "/" || clusters[end - 1] == "-"))
            --end;
        const std::string_view name = text.substr(offsetOf(i + 1), offsetOf(end) - offsetOf(i + 1));
        if (isPlausible(name)) {
            out.push_back({TextRange{offsetOf(i), offsetOf(end)}, std::string(name)});
            // In "#work#home" the scan resumes at the second "#", which follows "k" and so starts
            // no tag.
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace quillet::TagSyntax
