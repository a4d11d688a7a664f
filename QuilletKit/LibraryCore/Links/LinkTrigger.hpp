// Recognises the wiki link being typed before the caret ("see [[Weekly Pl|"), so that the
// editor can offer completions. Positions are UTF-16 code units, as the editor counts them.
// It never looks further back than 120 units nor beyond the caret's line. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class LinkTrigger {
public:
    LinkTrigger() = delete;

    static constexpr std::size_t lookBehind = 120;

    struct Open {
        std::size_t open = 0; // the first "[" of the "[["
        std::string query;    // UTF-8: what was typed after the "[[" up to the caret
        bool operator==(const Open&) const = default;
    };

    // None when no link is open at the caret: no "[[" on the caret's line within reach, a "#",
    // "|" or "]" after it (the target is finished), or the "[[" inside an inline code span.
    static std::optional<Open> find(std::u16string_view text, std::size_t caret);
};

} // namespace quillet
