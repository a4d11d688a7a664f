// Which addresses an imported note may keep, the same for every reader of documents made
// elsewhere: links that a reader can follow safely (web and mail), pictures only from the
// web. Script, file and every other scheme, and relative targets, are dropped. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::LinkSchemes {

// The target as written when its scheme is http, https or mailto (any letter case); else none.
std::optional<std::string> keptLink(std::string_view target);
inline std::optional<std::string> keptLink(const std::optional<std::string>& target) {
    return target ? keptLink(std::string_view(*target)) : std::nullopt;
}

// Whether a picture outside the document may be referred to: an http or https address.
bool isWebPicture(std::string_view address);

} // namespace quillet::LinkSchemes
