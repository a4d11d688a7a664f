// The text behind the two-character index: every pair of adjacent Chinese, Japanese or Korean
// characters, so that a two-character query finds a document although the trigram index
// needs three characters. The same function builds the text when a row is inserted and when
// it is deleted again, so the two must never drift apart.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

class CJKBigrams {
public:
    CJKBigrams() = delete;

    // Every pair of adjacent CJK scalars of every run, in order, separated by single blanks;
    // a CJK scalar standing alone yields nothing. Pure.
    static std::string text(std::string_view from);

    // Hiragana, katakana, the unified ideographs with their extensions and compatibility
    // forms, and Hangul syllables; punctuation (full-width and ideographic included) is not.
    static bool isCJK(char32_t scalar);
};

} // namespace quillet
