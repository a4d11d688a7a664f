// Turns plain mentions of a name into wiki links: "My plan is ready" with the mention Plan
// becomes "My [[plan]] is ready". Matching ignores letter case and works on whole characters
// (grapheme clusters); a name with an ASCII letter or digit must stand as a word of its own,
// a name without one (a Chinese name) matches anywhere. The front matter, code (fences and
// inline code spans), existing wiki and Markdown links and web addresses are never touched,
// and the text of each mention stays exactly as written. Pure.
#pragma once

#include "LibraryCore/Links/TextLines.hpp"

#include <string_view>

namespace quillet {

class MentionLinker {
public:
    MentionLinker() = delete;

    // Each mention becomes "[[mention]]" when it has the target's link key, else
    // "[[target|mention]]".
    static TextLines::Edited link(std::string_view text, std::string_view mention, std::string_view target);
};

} // namespace quillet
