// The two tests a local file passes before its bytes go into a page as an image (the preview's
// attachments, an exported page's data: URLs): its first bytes are those of an image format a
// page can show, and the path does not reach, through a symbolic link, a file outside the
// document's own folder. A cloned repository's "logo.png" that links to ~/.ssh/id_rsa passes
// neither. Plain functions on any thread; the folder test reads only the file system's links.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct LocalImage {
    // The media type the file's first bytes name: PNG (also APNG), JPEG, GIF, WebP, BMP, TIFF,
    // ICO, AVIF, HEIC, JPEG XL or SVG (text that opens an <svg> element, after an optional XML
    // declaration, comments or a doctype). None for every other content.
    static std::optional<std::string_view> mediaType(std::string_view bytes);

    // Whether the file at the absolute `path` belongs to a document in `documentFolder`: a path
    // that meets no symbolic link below the document's folder may lie anywhere (a picture in a
    // sibling folder, written "../images/a.png"); one that goes through a link must resolve to
    // a file inside the document's folder tree. A path that does not resolve does not belong.
    static bool belongsTo(const std::string& path, const std::string& documentFolder);
};

} // namespace quillet
