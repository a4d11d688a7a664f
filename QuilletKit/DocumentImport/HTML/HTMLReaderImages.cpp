// Images: the source a lazy-loading page really means, then its bytes from a "data:" address,
// a resource handed in or a local file, else a remote reference. A source used twice shares
// one asset. Local files are read only for a page that is itself a local file.
#include "DocumentImport/HTML/HTMLReader.hpp"
#include "Platform/Base64.hpp"
#include "Platform/ImageSignature.hpp"
#include "Platform/Unicode.hpp"

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quillet {

namespace {

// Tried in this order, and the first non-empty value wins over both srcset and src, because a
// lazy-loading page often keeps only a placeholder in src.
constexpr std::array<std::string_view, 5> lazySourceAttributes = {
    "data-src", "data-original", "data-actualsrc", "data-lazy-src", "data-url"};

// Lower case and without the dot, to match the lower-cased path extension that image() compares
// and then passes on as the asset's extension.
constexpr std::array<std::string_view, 10> localImageExtensions = {"png", "jpg", "jpeg", "gif",  "webp",
                                                                   "svg", "bmp", "tif",  "tiff", "heic"};

// The error-code overload keeps a missing or unreachable path from throwing; it gives none, as a
// directory does. An empty file still gives an empty string, because only the input stream's bad
// state counts as a read failure.
std::optional<std::string> readRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return std::move(bytes).str();
}

std::string asciiLowercased(std::string_view text) {
    return unicode::asciiLowercased(text);
}

} // namespace

// Settles on one source text first, then tries the ways to get its bytes in turn. None means that
// the image is dropped, and a branch that recognises the source but cannot use it ends there
// without trying the next.
std::optional<ImportInline::Content> HTMLReader::image(const HTMLNode& img) {
    // One-pixel images are usually spacers or counters. The comparison is with the exact text, so
    // "1" is dropped while "1px" or "10" goes on.
    if (img.attributes.value("width") == "1" || img.attributes.value("height") == "1") return std::nullopt;
    const std::string alt(img.attributes.value("alt"));

    std::string source;
    for (std::string_view attribute : lazySourceAttributes)
        if (const std::string_view value = img.attributes.value(attribute); !value.empty()) {
            source = value;
            break;
        }
    if (source.empty()) {
        const std::string* srcset = img.attributes.find("srcset");
        // data-srcset is consulted when srcset is absent, not when it is present but empty. If no
        // candidate comes out, source stays empty and src gets its turn.
        if (!srcset) srcset = img.attributes.find("data-srcset");
        if (srcset) source = largest(*srcset).value_or("");
    }
    if (source.empty()) source = img.attributes.value("src");
    if (source.empty()) return std::nullopt;

    // The key is the source as written, before it is resolved, so two spellings of one address are
    // stored separately. The alt text still comes from this element, not from the first use.
    if (const auto known = imageNames.find(source); known != imageNames.end())
        return ImportInline::Image{ImportInline::ImageSource::asset(known->second), alt};

    if (source.starts_with("data:")) {
        const std::size_t comma = source.find(',');
        if (comma == std::string::npos) return std::nullopt;
        // Skips the five characters of "data:" and stops before the comma: in
        // "data:image/png;base64,AAAA" the comma is at 21, so the 16 characters "image/png;base64"
        // remain.
        const std::string_view header = std::string_view(source).substr(5, comma - 5);
        if (header.find(";base64") == std::string_view::npos) return std::nullopt;
        std::optional<std::string> bytes = Base64::decoded(std::string_view(source).substr(comma + 1));
        if (!bytes) return std::nullopt;
        // The declared media type is the page's word only: the bytes must be a picture.
        const std::optional<ImageSignature> image = ImageSignature::of(*bytes);
        if (!image) return std::nullopt;
        return storeAsset(source, std::string(image->extension), std::move(*bytes), alt);
    }

    // A relative source needs the base to become absolute; one that still has no scheme cannot be
    // looked up or referenced.
    const std::optional<Url> url = Url::parse(source, base ? &*base : nullptr);
    if (!url || !url->scheme) return std::nullopt;
    const std::string address = url->string();
    // Looked up before the scheme is examined, so bytes handed in spare a remote reference. They
    // are copied, not moved, since another spelling of the source may resolve to the same entry.
    if (const auto archived = resources.find(address); archived != resources.end()) {
        const std::optional<ImageSignature> image = ImageSignature::of(archived->second);
        if (!image) return std::nullopt;
        return storeAsset(source, std::string(image->extension), archived->second, alt);
    }
    const std::string scheme = url->schemeName();
    if (scheme == "file") {
        // Tested before the path is touched; a web archive is refused here even when its own
        // address is a file address.
        if (localFiles_ != LocalFiles::readable) return std::nullopt;
        const std::string extension = asciiLowercased(url->pathExtension());
        if (std::find(localImageExtensions.begin(), localImageExtensions.end(), extension) ==
            localImageExtensions.end())
            return std::nullopt;
        const std::optional<std::filesystem::path> path = url->localFilePath();
        if (!path) return std::nullopt;
        std::optional<std::string> bytes = readRegularFile(*path);
        if (!bytes) return std::nullopt;
        return storeAsset(source, extension, std::move(*bytes), alt);
    }
    if (scheme == "http" || scheme == "https")
        return ImportInline::Image{ImportInline::ImageSource::url(address), alt};
    return std::nullopt;
}

// Callers have already looked for the source in imageNames, so each call adds a new entry and the
// proposed number grows: with two sources stored, the next PNG is proposed as "图3.png". The name
// that addAsset returns is the one recorded and referenced.
std::optional<ImportInline::Content> HTMLReader::storeAsset(const std::string& source, std::string extension,
                                                            std::string bytes, const std::string& alt) {
    const std::string proposed = "图" + std::to_string(imageNames.size() + 1) + "." + extension;
    std::string name = document.addAsset(proposed, std::move(bytes));
    imageNames[source] = name;
    return ImportInline::Image{ImportInline::ImageSource::asset(std::move(name)), alt};
}

} // namespace quillet
