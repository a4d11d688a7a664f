#include "DocumentImport/ImageSignature.hpp"

namespace quillet {

namespace {

constexpr std::size_t svgWindow = 512;

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<std::string> imageExtension(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    if (startsWith(bytes, "\x89PNG")) return "png";
    if (startsWith(bytes, "\xFF\xD8\xFF")) return "jpg";
    if (startsWith(bytes, "GIF8")) return "gif";
    if (startsWith(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return "webp";
    if (startsWith(bytes, "BM")) return "bmp";
    if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") {
        const std::string_view brand = bytes.substr(8, 4);
        if (brand.starts_with("avi")) return "avif";
        if (brand.starts_with("hei") || brand.starts_with("mif")) return "heic";
    }
    // Only "<svg" is looked for, so lower-casing ASCII letters is all the folding needed: no
    // other character lower-cases to one of its letters, and repairing invalid UTF-8 never
    // joins bytes into "<svg".
    std::string head(bytes.substr(0, svgWindow));
    for (char& c : head)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (head.find("<svg") != std::string::npos) return "svg";
    return std::nullopt;
}

} // namespace quillet
