// Character classes shared by the text grammars. A "character" is an extended grapheme cluster
// classified by its first scalar; the grammars trim only spaces and tabs (general category Zs and
// U+0009), never line feeds, so a line break inside a construct stays visible to the caller.
#pragma once

#include <string_view>

namespace quillet::characters {

char32_t firstScalar(std::string_view cluster);

bool isAlphabetic(char32_t scalar);         // the Alphabetic property
bool isNumber(char32_t scalar);             // Numeric_Type other than None
bool isWhiteSpace(char32_t scalar);         // the White_Space property
bool isLetterMarkOrNumber(char32_t scalar); // general categories L, M and N

// True when any scalar of the cluster has the Emoji_Presentation property.
bool hasEmojiPresentation(std::string_view cluster);
// One scalar below U+0080.
inline bool isASCII(std::string_view cluster) {
    return cluster.size() == 1 && static_cast<unsigned char>(cluster[0]) < 0x80;
}

} // namespace quillet::characters
