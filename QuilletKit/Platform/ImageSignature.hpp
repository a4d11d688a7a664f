// Tells picture bytes by their signature, whatever name or media type came with them. Every
// reader that stores bytes from outside as a picture asks here first, so a script, a page or a
// launcher never lands in a note's folder as "图1.…"; the preview and exported pages ask before
// bytes go into a page as an image. Pure, any thread; reads at most the first 4 KiB.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

struct ImageSignature {
    // The file name extension ("png", "jpg", "gif", "webp", "bmp", "tiff", "ico", "jxl", "avif",
    // "heic", "svg") and the media type ("image/png", …) of one format.
    std::string_view extension;
    std::string_view mediaType;

    // The format the first bytes name: PNG (also APNG), JPEG, GIF, WebP, BMP, TIFF, ICO, JPEG XL,
    // AVIF, HEIC, or SVG (text whose root element is <svg>, after an optional byte order mark,
    // white space, XML declaration, comments or doctype). None for every other content.
    static std::optional<ImageSignature> of(std::string_view bytes);
};

} // namespace quillet
