// Unicode text helpers over ICU: the one place where the code base asks about graphemes,
// normalisation, case, white space, numeric ordering and UTF-16 offsets.
// All text is UTF-8 in std::string; positions exchanged with the editor and the page are
// UTF-16 code units and are converted here, nowhere else. Invalid UTF-8 is read as U+FFFD.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::unicode {

// Encoding conversion and offsets.
std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);
bool isValidUTF8(std::string_view bytes);
// Whether every byte is below 0x80: each is then one scalar and one UTF-16 unit.
bool isASCII(std::string_view text);
std::size_t utf16Length(std::string_view utf8);
// The UTF-16 offset of a byte offset (clamped to the text; a byte offset inside a sequence
// counts from the sequence's start).
std::size_t utf16Offset(std::string_view utf8, std::size_t byteOffset);
// The byte offset of a UTF-16 offset; an offset inside a surrogate pair or past the end clamps.
std::size_t utf8Offset(std::string_view utf8, std::size_t utf16Offset);
// Decodes the code points of the text (invalid sequences become U+FFFD).
std::u32string codePoints(std::string_view utf8);
// Decodes the code point at byte `index` and moves `index` past it (an invalid sequence is one
// U+FFFD), for loops that should not allocate a decoded copy of the text.
char32_t nextCodePoint(std::string_view utf8, std::size_t& index);
std::string fromCodePoint(char32_t scalar);
void appendCodePoint(std::string& out, char32_t scalar);
// Bytes in a named character set (any name or alias ICU's converter registry knows) to UTF-8
// and back. Both are strict: a sequence or character the set cannot map makes the conversion
// fail instead of becoming a replacement character or a look-alike. None for an unknown or
// empty name.
std::optional<std::string> decodedFromCharset(std::string_view bytes, std::string_view charset);
std::optional<std::string> encodedInCharset(std::string_view utf8, std::string_view charset);
// Whether the name (or alias) is UTF-8, whose decoding keeps valid bytes as they are.
bool namesUTF8(std::string_view charset);

// Extended grapheme clusters.
std::vector<std::string_view> graphemes(std::string_view text);
// The same clusters handed to `visit` one at a time, for a scanner of long text that needs no
// list of them.
void forEachGrapheme(std::string_view text, const std::function<void(std::string_view)>& visit);
std::size_t graphemeCount(std::string_view text);
// The grapheme clusters that do not begin with white space (line separators included).
std::size_t visibleGraphemeCount(std::string_view text);
// The first `count` grapheme clusters of the text.
std::string_view prefixGraphemes(std::string_view text, std::size_t count);
// The byte index just past the cluster that starts at byte `start`, which must itself be a
// cluster boundary; always greater than `start` while `start` is inside the text. Scanners that
// step one user-perceived character at a time use it without segmenting the whole text.
std::size_t graphemeClusterEnd(std::string_view text, std::size_t start);
// The byte index where the cluster that ends at byte `end` starts; `end` must be a cluster
// boundary greater than 0. Looks back only as far as the last boundary that the two scalars
// around it decide alone, so the last character of a long text costs little.
std::size_t graphemeClusterStart(std::string_view text, std::size_t end);
// Whether a cluster boundary lies at byte `index` (the ends of the text are boundaries).
bool isGraphemeBoundary(std::string_view text, std::size_t index);

// Normalisation.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
std::string nfkc(std::string_view text);
// Whether the text is already in NFC, checked without converting it (so nfc() would return it
// unchanged); ill-formed UTF-8 is not.
bool isNFC(std::string_view text);

// Case mapping without locale tailoring (full mappings, so "ß" upper-cases to "SS").
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Full case folding, for comparisons that ignore case.
std::string caseFolded(std::string_view text);
// ASCII letters only; other bytes unchanged.
std::string asciiLowercased(std::string_view text);

// White space: the Unicode White_Space property (which includes the line breaks).
bool isWhitespace(char32_t scalar);
bool isNewline(char32_t scalar);
// The tab or a space separator (general category Zs): white space that is not a line break.
bool isSpaceOrTab(char32_t scalar);
// Removes leading and trailing Unicode white space and line breaks.
std::string_view trimmed(std::string_view text);
// Removes the leading and trailing scalars for which `isTrimmed` holds.
std::string_view trimmed(std::string_view text, bool (*isTrimmed)(char32_t));
bool isLetter(char32_t scalar);
bool isAlphanumeric(char32_t scalar);
bool isPunctuation(char32_t scalar);
// Any number category (Nd, Nl, No).
bool isNumber(char32_t scalar);
// Any punctuation (Pc, Pd, Ps, Pe, Pi, Pf, Po) or symbol (Sm, Sc, Sk, So) category.
bool isPunctuationOrSymbol(char32_t scalar);
// Han, Hiragana, Katakana or Hangul.
bool isCJK(char32_t scalar);
bool isHan(char32_t scalar);

// The Finder's ordering: locale-aware, letter case ignored, runs of digits compared by their
// numeric value. Returns a negative number, zero or a positive number; equal means equal
// under that ordering (not byte-identical).
int localizedStandardCompare(std::string_view a, std::string_view b);
inline bool localizedStandardLess(std::string_view a, std::string_view b) {
    return localizedStandardCompare(a, b) < 0;
}

// Full-width ASCII forms and the ideographic space become their half-width forms.
std::string halfwidth(std::string_view text);

} // namespace quillet::unicode
