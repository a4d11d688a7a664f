// One entry of the completion list offered while a wiki link is typed: the name shown (and
// written as the link's visible text), the document it stands for, and the shortest link
// text that reaches that document from the linking one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quillet {

struct LinkSuggestion {
    std::string name;
    std::string path;
    std::string target;

    // "[[name]]" when the target is the name itself, else "[[target|name]]".
    std::string markup() const {
        return target == name ? "[[" + name + "]]" : "[[" + target + "|" + name + "]]";
    }

    bool operator==(const LinkSuggestion&) const = default;
};

} // namespace quillet

template <> struct std::hash<quillet::LinkSuggestion> {
    std::size_t operator()(const quillet::LinkSuggestion& suggestion) const noexcept {
        const std::hash<std::string> hash;
        std::size_t seed = hash(suggestion.name);
        for (const std::string* field : {&suggestion.path, &suggestion.target})
            seed ^= hash(*field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
