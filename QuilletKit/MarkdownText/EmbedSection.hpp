// The part of a note that an embed shows: the section under a heading (up to the next heading
// of the same or a higher level) or the paragraph that ends with a block id. A section that
// cannot be found shows the whole body, so an embed never comes up empty by mistake.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::EmbedSection {

// `noteText` is the whole note; its front matter is never part of the result. A heading takes
// precedence over a block id.
std::string extract(std::string_view noteText, const std::optional<std::string>& heading,
                    const std::optional<std::string>& blockID);

} // namespace quillet::EmbedSection
