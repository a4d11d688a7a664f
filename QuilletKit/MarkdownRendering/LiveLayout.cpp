/*
 * Linear scans that map a caret offset to a list index, or to nullopt when no range holds it.
 */
#include "MarkdownRendering/LiveLayout.hpp"

namespace quillet {

std::optional<std::size_t> LiveLayout::block(std::int64_t offset) const {
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].range.holds(offset)) return i;
    return std::nullopt;
}

std::optional<std::size_t> LiveLayout::container(std::int64_t offset) const {
    // The test comes before the decrement, so index 0 is still visited and an empty list ends at
    // once.
    for (std::size_t i = containers.size(); i-- > 0;)
        if (containers[i].range.holds(offset)) return i;
    return std::nullopt;
}

} // namespace quillet
