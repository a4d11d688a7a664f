// The local images of one preview, sent along with its page instead of being loaded by it:
// the renderer asks for each image's source while it renders, and gets "cid:image-N" for an
// image that is attached. One object per preview, used by the rendering thread only.
// Identifiers run image-0, image-1, … in the order images are first met, one per file; at
// most 40 images, of at most 10 MiB each, only files whose name says they are images, that
// belong to the document (LocalImage::belongsTo: no symbolic link out of its folder) and
// whose bytes are an image format a page shows. A file's bytes are read only after the tests
// on its name and path have passed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet {

struct PreviewAttachment {
    std::string identifier; // "image-0"
    std::string mediaType;  // "image/png"
    std::string bytes;
};

class ImageAttachments {
public:
    // `documentFolder`: the folder of the previewed document.
    explicit ImageAttachments(std::string documentFolder) : documentFolder_(std::move(documentFolder)) {}

    static constexpr std::size_t maximumCount = 40;
    static constexpr std::size_t maximumBytes = 10'485'760;

    // The image's source for the page ("cid:image-N"), or none when it is not attached (the
    // renderer then writes its alternative text). `fileURL` is an absolute "file:" URL.
    std::optional<std::string> attach(const std::string& fileURL);

    // In the order they were made (image-0 first).
    const std::vector<PreviewAttachment>& attachments() const { return attachments_; }
    std::vector<PreviewAttachment> takeAttachments() { return std::move(attachments_); }

    // The image media type its name gives ("image/jpeg" for "a.JPG"); none for other files.
    static std::optional<std::string_view> imageMediaType(std::string_view path);

private:
    std::string documentFolder_;
    std::vector<PreviewAttachment> attachments_;
    std::unordered_map<std::string, std::string> identifiers_; // file URL → identifier
};

} // namespace quillet
