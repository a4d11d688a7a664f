/*
 * Answers character-class questions from ICU's property tables, after decoding UTF-8 one scalar at
 * a time; the predicates are stateless and take a scalar the caller has already decoded.
 */
#include "MarkdownText/Characters.hpp"

#include "Platform/Unicode.hpp"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quillet::characters {
namespace {

// Moves `i` past the scalar it reads, and ill-formed bytes give U+FFFD. `i` must be below the
// size, since the macro reads a byte before it checks the length.
char32_t scalarAt(std::string_view text, std::size_t& i) {
    UChar32 c;
    int32_t index = static_cast<int32_t>(i);
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()),
                    c);
    i = static_cast<std::size_t>(index);
    return static_cast<char32_t>(c);
}

} // namespace

char32_t firstScalar(std::string_view cluster) {
    if (cluster.empty()) return 0;
    std::size_t i = 0;
    return scalarAt(cluster, i);
}

bool isAlphabetic(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC);
}

bool isNumber(char32_t scalar) {
    // Wider than the decimal digits: "½" counts, and so does the ideograph "一", whose general
    // category is a letter.
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isLetterMarkOrNumber(char32_t scalar) {
    constexpr uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & mask) != 0;
}

bool hasEmojiPresentation(std::string_view cluster) {
    // `scalarAt` advances `i`, so the loop header has no step.
    for (std::size_t i = 0; i < cluster.size();)
        if (u_hasBinaryProperty(static_cast<UChar32>(scalarAt(cluster, i)), UCHAR_EMOJI_PRESENTATION))
            return true;
    return false;
}

} // namespace quillet::characters
