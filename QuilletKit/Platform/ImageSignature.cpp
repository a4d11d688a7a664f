#include "Platform/ImageSignature.hpp"

#include <array>

namespace quillet {
namespace {

constexpr std::size_t svgWindow = 4096;

// Whether `text` opens with `prefix`, ASCII letters in any case.
bool startsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// SVG is text: an optional byte order mark, white space, an XML declaration, comments and a
// doctype may come before the root element, which must be <svg. A page that merely holds an
// <svg> element further in is not a picture.
bool isSVG(std::string_view bytes) {
    std::string_view rest = bytes.substr(0, svgWindow);
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    for (;;) {
        const std::size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) return false;
        rest.remove_prefix(start);
        if (startsWithFolded(rest, "<svg"))
            return rest.size() > 4 && std::string_view(" \t\r\n>/").find(rest[4]) != std::string_view::npos;
        std::string_view close;
        if (rest.starts_with("<?"))
            close = "?>";
        else if (rest.starts_with("<!--"))
            close = "-->";
        else if (rest.starts_with("<!"))
            close = ">";
        else
            return false;
        const std::size_t end = rest.find(close);
        if (end == std::string_view::npos) return false;
        rest.remove_prefix(end + close.size());
    }
}

constexpr ImageSignature png{"png", "image/png"};
constexpr ImageSignature jpeg{"jpg", "image/jpeg"};
constexpr ImageSignature gif{"gif", "image/gif"};
constexpr ImageSignature bmp{"bmp", "image/bmp"};
constexpr ImageSignature tiff{"tiff", "image/tiff"};
constexpr ImageSignature icon{"ico", "image/vnd.microsoft.icon"};
constexpr ImageSignature jpegXL{"jxl", "image/jxl"};
constexpr ImageSignature webp{"webp", "image/webp"};
constexpr ImageSignature avif{"avif", "image/avif"};
constexpr ImageSignature heic{"heic", "image/heic"};
constexpr ImageSignature svg{"svg", "image/svg+xml"};

// The ISO base media brands after "ftyp" at offset 4 that name a still picture.
std::optional<ImageSignature> isoBrand(std::string_view brand) {
    for (const std::string_view name : {"avif", "avis"})
        if (brand == name) return avif;
    for (const std::string_view name : {"heic", "heix", "heim", "heis", "mif1", "msf1"})
        if (brand == name) return heic;
    return std::nullopt;
}

} // namespace

std::optional<ImageSignature> ImageSignature::of(std::string_view bytes) {
    static constexpr std::array<std::pair<std::string_view, ImageSignature>, 10> signatures{{
        {"\x89PNG", png},
        {"\xFF\xD8\xFF", jpeg},
        {"GIF87a", gif},
        {"GIF89a", gif},
        {"BM", bmp},
        {std::string_view("II*\0", 4), tiff},
        {std::string_view("MM\0*", 4), tiff},
        {std::string_view("\0\0\1\0", 4), icon},
        {"\xFF\x0A", jpegXL},
        {std::string_view("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12), jpegXL},
    }};
    if (bytes.size() < 4) return std::nullopt;
    for (const auto& [signature, format] : signatures)
        if (bytes.starts_with(signature)) return format;
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return webp;
    if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") return isoBrand(bytes.substr(8, 4));
    if (isSVG(bytes)) return svg;
    return std::nullopt;
}

} // namespace quillet
