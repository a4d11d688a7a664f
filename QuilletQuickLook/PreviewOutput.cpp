#include "PreviewOutput.hpp"

#include "Platform/Base64.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

namespace quillet {

namespace {

bool put(std::FILE* output, std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), output) == bytes.size();
}

bool putDataURI(std::FILE* output, const PreviewAttachment& attachment) {
    // A multiple of 3, so the pieces' encodings join into the whole's.
    constexpr std::size_t piece = 3 * 16 * 1024;
    if (!put(output, "data:") || !put(output, attachment.mediaType) || !put(output, ";base64,")) return false;
    const std::string_view bytes = attachment.bytes;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        if (!put(output, Base64::encoded(bytes.substr(at, piece)))) return false;
    return true;
}

} // namespace

bool PreviewOutput::writePage(const PreviewReply& reply, std::FILE* output) {
    // The renderer writes image sources as double-quoted attributes; the identifier is the
    // whole text up to the closing quote, so "cid:image-1" never matches inside "cid:image-10".
    static constexpr std::string_view attribute = "src=\"", scheme = "cid:";
    const std::string_view page = reply.html;
    // A page without pictures (most of them) has no source to replace, and is not searched.
    if (reply.attachments.empty()) return put(output, page) && std::fflush(output) == 0;
    std::size_t written = 0;
    for (std::size_t at = page.find("src=\"cid:"); at != std::string_view::npos;
         at = page.find("src=\"cid:", at + 1)) {
        const std::size_t source = at + attribute.size();
        const std::size_t start = source + scheme.size();
        const std::size_t end = page.find('"', start);
        if (end == std::string_view::npos) break;
        const PreviewAttachment* attachment = reply.attachment(page.substr(start, end - start));
        if (attachment == nullptr) continue;
        if (!put(output, page.substr(written, source - written)) || !putDataURI(output, *attachment))
            return false;
        written = end;
        at = end;
    }
    return put(output, page.substr(written)) && std::fflush(output) == 0;
}

bool PreviewOutput::writeJSON(const PreviewReply& reply, std::FILE* output) {
    nlohmann::json attachments = nlohmann::json::array();
    for (const PreviewAttachment& attachment : reply.attachments)
        attachments.push_back({{"identifier", attachment.identifier},
                               {"mediaType", attachment.mediaType},
                               {"base64", Base64::encoded(attachment.bytes)}});
    const nlohmann::json document = {
        {"contentType", PreviewReply::contentType},
        {"textEncoding", PreviewReply::textEncoding},
        {"preferredSize",
         {{"width", PreviewReply::preferredWidth}, {"height", PreviewReply::preferredHeight}}},
        {"html", reply.html},
        {"attachments", std::move(attachments)},
    };
    return put(output, document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n") &&
           std::fflush(output) == 0;
}

} // namespace quillet
