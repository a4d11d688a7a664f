// The text behind two-character Chinese, Japanese and Korean queries: every pair of adjacent
// CJK scalars, separated by single blanks, so the unicode61 tokenizer of the bigram table sees
// each pair as one token. The trigram table cannot answer queries shorter than three
// characters; this one answers the two-character ones.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

struct CJKBigrams {
    // Pure. A CJK scalar standing alone, and every non-CJK scalar, yields nothing; a non-CJK
    // scalar (ideographic punctuation included) ends a run.
    static std::string text(std::string_view from);
    static bool isCJK(char32_t scalar);
    // Whether `term` is exactly two CJK scalars: one token of the table.
    static bool isPair(std::string_view term);
};

} // namespace quillet
