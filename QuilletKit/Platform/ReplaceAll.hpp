// Every occurrence of a text replaced by another, as the product rewrites templates, line
// ends, link targets and statement pieces. Pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// The text with each occurrence of `from` replaced by `to`, found from left to right without
// overlapping; the search goes on after each match, never into what replaced it ("a" by "aa"
// doubles every "a" once). An empty `from` changes nothing. One pass over the text.
inline std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, copied)) {
        out.append(text.substr(copied, at - copied)).append(to);
        copied = at + from.size();
    }
    out.append(text.substr(copied));
    return out;
}

// The same in place; a text without `from` is left as it is, without a copy.
inline void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty() || text.find(from) == std::string::npos) return;
    text = replacingAll(text, from, to);
}

} // namespace quillet
