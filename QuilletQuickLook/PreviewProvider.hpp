// The preview of one Markdown file as a self-contained HTML page, with its local images as
// attachments that the page references as "cid:image-N". Each request is independent: the
// provider keeps nothing between requests, opens no index, writes nothing and logs nothing.
// Requests may run on several threads at once; they share only the renderer's lock-guarded
// code highlighter and math engine. Files over 8 MiB are refused before they are decoded,
// and code is highlighted only in files of at most 2 MiB.
#pragma once

#include "ImageAttachments.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct PreviewReply {
    static constexpr std::string_view contentType = "text/html";
    static constexpr std::string_view textEncoding = "UTF-8";
    static constexpr int preferredWidth = 860;
    static constexpr int preferredHeight = 1100;

    std::string html;                           // the page, UTF-8
    std::vector<PreviewAttachment> attachments; // image-0, image-1, … in order

    // The attachment of that identifier; none when there is no such attachment.
    const PreviewAttachment* attachment(std::string_view identifier) const;
};

class PreviewError : public std::runtime_error {
public:
    enum class Kind {
        readFailure, // errorNumber holds the system's reason
        corruptFile, // over the size limit, not a regular file, or not text
    };
    PreviewError(Kind kind, int errorNumber);

    Kind kind() const { return kind_; }
    int errorNumber() const { return errorNumber_; }

private:
    Kind kind_;
    int errorNumber_;
};

class PreviewProvider {
public:
    static constexpr std::size_t maximumFileBytes = 8'388'608;
    static constexpr std::size_t maximumHighlightedFileBytes = 2'097'152;

    // Throws PreviewError.
    static PreviewReply providePreview(const std::string& path);

    // The page title of a file: its name without the last extension ("a.b.md" → "a.b").
    static std::string title(std::string_view path);
};

} // namespace quillet
