/*
 * Walks the original one code point at a time, folds and decomposes each on its own, and records
 * what survives together with the range of that code point. Text and both range lists grow only
 * through one helper, so they stay equally long.
 */
#include "Platform/FoldedText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace quillet::unicode {

FoldedText FoldedText::of(std::u16string_view original) {
    FoldedText folded;
    folded.text.reserve(original.size());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const auto append = [&](char16_t unit, std::size_t start, std::size_t end) {
        folded.text.push_back(unit);
        folded.sourceStart.push_back(start);
        folded.sourceEnd.push_back(end);
    };
    std::size_t index = 0;
    while (index < original.size()) {
        const std::size_t start = index;
        UChar32 scalar = 0;
        U16_NEXT(original.data(), index, original.size(), scalar);
        if (scalar < 0x80) {
            append(char16_t(scalar >= 'A' && scalar <= 'Z' ? scalar - 'A' + 'a' : scalar), start, index);
            continue;
        }
        // One code point can yield several units, and each carries the whole source range: "ß" at
        // index 3 folds to "ss", both units with start 3 and end 4.
        icu::UnicodeString piece(scalar);
        piece.foldCase(U_FOLD_CASE_DEFAULT);
        if (nfd && U_SUCCESS(status)) piece = nfd->normalize(piece, status);
        // Stays false when only marks came out; at the very start there is no unit to extend, so
        // the mark vanishes.
        bool produced = false;
        for (int32_t i = 0; i < piece.length();) {
            const UChar32 part = piece.char32At(i);
            const int32_t width = U16_LENGTH(part);
            if (u_charType(part) != U_NON_SPACING_MARK) {
                for (int32_t k = 0; k < width; ++k)
                    append(piece.charAt(i + k), start, index);
                produced = true;
            }
            i += width;
        }
        // A mark on its own (as in decomposed text) belongs to the letter before it.
        if (!produced && !folded.sourceEnd.empty()) folded.sourceEnd.back() = index;
    }
    return folded;
}

} // namespace quillet::unicode
