/*
 * Turns one Markdown file into a preview reply: a bounded read, decoding to text, rendering, then
 * wrapping the result as a standalone page. During rendering a callback supplies image sources and
 * so fills the ImageAttachments object, whose pictures are moved into the reply afterwards.
 * Unreadable or undecodable files end in a PreviewError, whose kind and error number choose both
 * the message and the exit status.
 */
#include "PreviewProvider.hpp"

#include "BoundedRead.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/ReaderAssets.hpp"
#include "MarkdownText/FileURL.hpp"
#include "MarkdownText/TextDecoding.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quillet {

namespace {

std::string message(PreviewError::Kind kind, int errorNumber) {
    if (kind == PreviewError::Kind::readFailure) return std::strerror(errorNumber);
    return "文件已损坏或不是文本，无法预览。";
}

// The clean-up is purely textual: "/docs/a/../note.md" becomes "/docs/note.md" without following
// links. If no absolute path can be made, the path is used as given.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

} // namespace

PreviewError::PreviewError(Kind kind, int errorNumber)
    : std::runtime_error(message(kind, errorNumber)), kind_(kind), errorNumber_(errorNumber) {}

// 65 means unusable content, 66 an errno about reaching or opening the path, 74 the rest; a
// folder, reported as EISDIR, gives 74.
int PreviewError::exitStatus() const {
    if (kind_ == Kind::corruptFile) return 65;
    switch (errorNumber_) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENAMETOOLONG:
    case ENXIO:
        return 66;
    default:
        return 74;
    }
}

// The pointer leads into the reply's own list, so it must not outlive the reply or a change to
// that list.
const PreviewAttachment* PreviewReply::attachment(std::string_view identifier) const {
    for (const PreviewAttachment& candidate : attachments)
        if (candidate.identifier == identifier) return &candidate;
    return nullptr;
}

std::string PreviewProvider::title(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A leading dot starts a hidden file's name, not an extension.
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(name);
}

PreviewReply PreviewProvider::providePreview(const std::string& path) {
    BoundedRead file = BoundedRead::file(path, maximumFileBytes);
    switch (file.outcome) {
    case BoundedRead::Outcome::read:
        break;
    case BoundedRead::Outcome::failed:
        throw PreviewError(PreviewError::Kind::readFailure, file.errorNumber);
    case BoundedRead::Outcome::notRegularFile:
    case BoundedRead::Outcome::tooLarge:
        throw PreviewError(PreviewError::Kind::corruptFile, 0);
    }
    // Taken now because the next statement moves the bytes away; the size is later compared with
    // the highlighting limit.
    const std::size_t byteCount = file.bytes.size();
    std::optional<std::string> text = TextDecoding::decodeOwned(std::move(file.bytes));
    if (!text) throw PreviewError(PreviewError::Kind::corruptFile, 0);

    const std::string absolute = absolutePath(path);
    // The callback below holds a reference to this object, so it has to live until rendering is
    // done.
    ImageAttachments images(std::filesystem::path(absolute).parent_path().string());
    const RenderOptions options(FileURL::fromPath(absolute).absoluteString(),
                                byteCount <= maximumHighlightedFileBytes,
                                [&images](const std::string& fileURL) { return images.attach(fileURL); });
    const RenderedDocument rendered = MarkdownRenderer::render(*text, options);

    PreviewReply reply;
    reply.html = ReaderAssets::standaloneHTML(rendered.html, title(absolute), rendered.hasMath);
    reply.attachments = images.takeAttachments();
    return reply;
}

} // namespace quillet
