/*
 * Decides for each image URL whether its file may travel with the preview, and if so stores the
 * bytes and answers with a cid: source. The known URLs and the count are tested first, then the
 * name and folder, and only then is the file read and its signature examined. A refusal leaves
 * both containers unchanged, so it uses up no number and the same URL is tried again if asked for
 * later.
 */
#include "ImageAttachments.hpp"

#include "BoundedRead.hpp"
#include "MarkdownRendering/LocalImage.hpp"
#include "MarkdownText/FileURL.hpp"
#include "Platform/ImageSignature.hpp"
#include "Platform/Unicode.hpp"

#include <array>
#include <utility>

namespace quillet {

std::optional<std::string_view> ImageAttachments::imageMediaType(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
        {"apng", "image/apng"},
        {"avif", "image/avif"},
        {"bmp", "image/bmp"},
        {"gif", "image/gif"},
        {"heic", "image/heic"},
        {"heif", "image/heif"},
        {"ico", "image/vnd.microsoft.icon"},
        {"jfif", "image/jpeg"},
        {"jpe", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"jxl", "image/jxl"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
        {"svgz", "image/svg+xml"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"webp", "image/webp"},
    }};
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 starts a hidden file's name, so ".png" has no type, while "a.b.PNG"
    // gives image/png.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string extension = unicode::asciiLowercased(name.substr(dot + 1));
    for (const auto& [candidate, type] : types)
        if (candidate == extension) return type;
    return std::nullopt;
}

std::optional<std::string> ImageAttachments::attach(const std::string& fileURL) {
    // Looked up before the count is tested, so a repeated picture still gets its source once all
    // forty places are taken.
    if (auto known = identifiers_.find(fileURL); known != identifiers_.end()) return "cid:" + known->second;
    if (attachments_.size() >= maximumCount) return std::nullopt;
    const std::optional<FileURL> url = FileURL::parse(fileURL);
    if (!url) return std::nullopt;
    const std::string path = url->path();
    if (!imageMediaType(path) || !LocalImage::belongsTo(path, documentFolder_)) return std::nullopt;
    // Linux has no cloud placeholders to leave alone; every readable regular file passes.
    BoundedRead read = BoundedRead::file(path, maximumBytes);
    if (read.outcome != BoundedRead::Outcome::read) return std::nullopt;
    // The name only says what the file should be; its bytes say what it is.
    const std::optional<ImageSignature> image = ImageSignature::of(read.bytes);
    if (!image) return std::nullopt;

    // The size before the push is the next free number: with two stored, the third becomes
    // image-2.
    std::string identifier = "image-" + std::to_string(attachments_.size());
    // The type sent comes from the signature, so it can differ from what the extension promised.
    attachments_.push_back({identifier, std::string(image->mediaType), std::move(read.bytes)});
    identifiers_.emplace(fileURL, identifier);
    return "cid:" + identifier;
}

} // namespace quillet
