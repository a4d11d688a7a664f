// The kind of a stored link. The integer codes are stored in `links.kind` and exchanged as
// JSON numbers, so they never change.
#pragma once

#include <cstdint>
#include <optional>

namespace quillet {

enum class LinkKind : int { wiki = 0, markdown = 1, embed = 2 };

inline int linkKindCode(LinkKind kind) { return static_cast<int>(kind); }

// Any code outside 0 to 2 is no kind.
inline std::optional<LinkKind> linkKindFromCode(std::int64_t code) {
    if (code < 0 || code > 2) return std::nullopt;
    return static_cast<LinkKind>(code);
}

} // namespace quillet
