// Tells picture bytes by their signature, whatever name or media type came with them: every
// reader that stores bytes from outside as a picture asks here first, so a script, a page or a
// launcher never lands in a note's folder as "图1.…". Pure; reads at most the first 512 bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// The image format of the bytes by their signature ("png", "jpg", "gif", "webp", "bmp", "avif",
// "heic", "svg"), or none.
std::optional<std::string> imageExtension(std::string_view bytes);

} // namespace quillet
