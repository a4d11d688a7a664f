// The text behind the side table that narrows search terms of one or two characters: the
// trigram table cannot hold them and the bigram table holds only pairs of CJK characters, so
// without it every such term tested every title, path, body and tag. Each document's row
// lists, once each and separated by single blanks:
//   - every letter or digit of ASCII, and every pair of them next to each other, in its title,
//     path, body and tags, lower-cased: "x", "io";
//   - the same of its title alone, and every pair of CJK scalars next to each other in its
//     title, each after the marker "tt": "ttx", "ttio", "tt笔记".
// A term of such letters or digits occurs (ASCII letter case ignored, as LIKE and lower()
// compare) in a column only if the column's row holds the term's token, and in a title only if
// the row holds its title token; the row may hold a token where the term does not occur at the
// same place, so what the table finds is tested again. Tokens are ASCII letters, digits and
// CJK scalars alone, which the table's ascii tokenizer keeps whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct ShortTerms {
    // Pure. The same columns always give the same text, so that a row of the contentless
    // table can be deleted with the text it was written with.
    static std::string text(std::string_view title, std::string_view path, std::string_view body,
                            std::string_view tags);
    // The token of a term of one or two ASCII letters or digits; nothing for any other term.
    static std::optional<std::string> token(std::string_view term);
    // The title token of such a term or of two CJK scalars; nothing for any other term.
    static std::optional<std::string> titleToken(std::string_view term);
};

} // namespace quillet
