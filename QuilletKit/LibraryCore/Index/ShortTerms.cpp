/*
 * Lists which single ASCII letters and digits, and which adjacent pairs of them, occur in a
 * document's columns, and turns a search term into the token to look up in that list. Terms pass
 * through a bitset, so each is written once however often it occurs. The title's terms are written
 * again behind a marker, joined by its CJK pairs. Text and lookups share the symbol test, the
 * ASCII case folding and the marker, so a change to one side must be made to the other.
 */
#include "LibraryCore/Index/ShortTerms.hpp"

#include "LibraryCore/Index/CJKBigrams.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

namespace quillet {

namespace {

constexpr std::size_t symbols = 36; // digits, then letters

// The index of a lower-cased ASCII letter or digit among the symbols, or symbols for any other byte.
std::size_t symbolOf(char byte) {
    if (byte >= '0' && byte <= '9') return static_cast<std::size_t>(byte - '0');
    if (byte >= 'a' && byte <= 'z') return static_cast<std::size_t>(byte - 'a') + 10;
    // Capitals share the index of their small letters, so text is collected without being
    // lowercased first.
    if (byte >= 'A' && byte <= 'Z') return static_cast<std::size_t>(byte - 'A') + 10;
    return symbols;
}

// The order must mirror symbolOf, since appendTokens turns indices back into characters here.
constexpr std::array<char, symbols> symbolCharacters = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
    'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'};

// The singles, then the pairs, each symbol or pair by its index: single s at s, pair (a, b) at
// symbols + a * symbols + b.
using Seen = std::bitset<symbols + symbols * symbols>;

void collect(std::string_view text, Seen& seen) {
    // The value symbols means no symbol precedes; starting so in each call keeps pairs from
    // spanning two columns.
    std::size_t previous = symbols;
    for (char byte : text) {
        const std::size_t symbol = symbolOf(byte);
        if (symbol < symbols) {
            seen.set(symbol);
            if (previous < symbols) seen.set(symbols + previous * symbols + symbol);
        }
        // Any other byte breaks the run: "a-b" gives a and b but not ab.
        previous = symbol;
    }
}

void appendTokens(const Seen& seen, std::string_view marker, std::string& output) {
    for (std::size_t index = 0; index < seen.size(); ++index) {
        if (!seen.test(index)) continue;
        if (!output.empty()) output.push_back(' ');
        output.append(marker);
        if (index < symbols) {
            output.push_back(symbolCharacters[index]);
        } else {
            // For "b7" the index is 36 + 11 * 36 + 7 = 439; less 36, 403 divides into 11 (b),
            // remainder 7.
            output.push_back(symbolCharacters[(index - symbols) / symbols]);
            output.push_back(symbolCharacters[(index - symbols) % symbols]);
        }
    }
}

// Marked tokens have at least three characters, so they never equal an unmarked one.
constexpr std::string_view titleMarker = "tt";

bool isSymbols(std::string_view term) {
    return (term.size() == 1 || term.size() == 2) &&
           std::all_of(term.begin(), term.end(), [](char byte) { return symbolOf(byte) < symbols; });
}

} // namespace

std::string ShortTerms::text(std::string_view title, std::string_view path, std::string_view body,
                             std::string_view tags) {
    Seen everywhere;
    for (std::string_view column : {title, path, body, tags})
        collect(column, everywhere);
    Seen inTitle;
    collect(title, inTitle);
    std::string output;
    appendTokens(everywhere, {}, output);
    appendTokens(inTitle, titleMarker, output);
    // The title's pairs of CJK scalars, each once, in the order of their bytes.
    const std::string bigrams = CJKBigrams::text(title);
    // The pieces are views, so bigrams must outlive them.
    std::vector<std::string_view> pairs = split(bigrams, ' ', EmptyPieces::dropped);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (std::string_view pair : pairs) {
        if (!output.empty()) output.push_back(' ');
        output.append(titleMarker).append(pair);
    }
    return output;
}

// "Q3" gives "q3"; an empty, longer or non-ASCII term gives none.
std::optional<std::string> ShortTerms::token(std::string_view term) {
    if (!isSymbols(term)) return std::nullopt;
    return unicode::asciiLowercased(term);
}

std::optional<std::string> ShortTerms::titleToken(std::string_view term) {
    if (isSymbols(term)) return std::string(titleMarker) + unicode::asciiLowercased(term);
    // CJK pairs have a token for the title only; token gives none for them.
    if (CJKBigrams::isPair(term)) return std::string(titleMarker) + std::string(term);
    return std::nullopt;
}

} // namespace quillet
