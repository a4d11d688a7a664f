/*
 * Sorts a download into HTML, Markdown, plain text, a convertible document or a refused kind. The
 * first match wins, so the order of the checks is the rule: refused types, office MIME types,
 * document extensions, Markdown, HTML by MIME type, HTML by the start of the body, and plain text
 * last. The lookup tables are built on first use and only read afterwards.
 */
#include "DocumentImport/Web/WebContentKind.hpp"

#include "Platform/Unicode.hpp"

#include <array>
#include <unordered_set>

namespace quillet {

namespace {

// The extensions the document converter reads.
const std::unordered_set<std::string_view>& converterExtensions() {
    static const std::unordered_set<std::string_view> extensions = {
        "docx", "docm", "dotx", "dotm", "html", "htm", "xhtml", "webarchive", "txt",
        "text", "csv",  "tsv",  "rtf",  "rtfd", "doc", "odt",   "wordml"};
    return extensions;
}

// A document by extension alone would be a page or text the clipper reads itself; the other
// extensions count only with a file signature, or for the delimited and rich-text formats.
bool isDocumentByExtension(std::string_view extension, std::string_view data) {
    static const std::unordered_set<std::string_view> readHere = {"html", "htm", "xhtml", "txt", "text"};
    if (!converterExtensions().contains(extension) || readHere.contains(extension)) return false;
    // A ".docx" address whose body starts with the ZIP signature is a document; the same address
    // answering with a web page fails here and goes on to the HTML checks.
    return data.starts_with("PK\x03\x04") || data.starts_with("\xD0\xCF\x11\xE0") || extension == "csv" ||
           extension == "tsv" || extension == "rtf";
}

// The first kilobyte as UTF-8 (invalid sequences replaced), lower-cased.
std::string head(std::string_view data) {
    const std::string_view bytes = data.substr(0, 1024);
    std::string text;
    // The cut at 1024 bytes may split the last character, which does not matter to a search for
    // ASCII markers.
    for (std::size_t index = 0; index < bytes.size();)
        unicode::appendCodePoint(text, unicode::nextCodePoint(bytes, index));
    return unicode::lowercased(text);
}

} // namespace

const std::map<std::string_view, std::string_view>& WebContentKind::officeTypes() {
    static const std::map<std::string_view, std::string_view> types = {
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
        {"application/msword", "doc"},
        {"application/rtf", "rtf"},
        {"text/rtf", "rtf"},
        {"text/csv", "csv"},
        {"text/tab-separated-values", "tsv"},
        {"application/vnd.oasis.opendocument.text", "odt"},
        {"application/x-webarchive", "webarchive"},
    };
    return types;
}

WebContentKind WebContentKind::of(const FetchedResource& resource) {
    const std::string mime = resource.mimeType.value_or("");
    const std::string extension = unicode::lowercased(resource.url.pathExtension());
    const std::string_view data = resource.data;
    if (data.starts_with("%PDF") || mime == "application/pdf") return unsupported("PDF");
    if (mime.starts_with("image/")) return unsupported("图片");
    if (mime.starts_with("video/") || mime.starts_with("audio/")) return unsupported("音视频");
    // Must come before the general "text/" test, or text/csv and text/rtf would be read as plain
    // text.
    if (const auto office = officeTypes().find(mime); office != officeTypes().end())
        return document(std::string(office->second));
    if (isDocumentByExtension(extension, data)) return document(extension);
    if (extension == "md" || extension == "markdown" || extension == "mdown" || mime == "text/markdown" ||
        mime == "text/x-markdown")
        return markdown();
    if (mime.find("html") != std::string::npos) return html();
    // Catches pages served under another type, such as application/octet-stream; a marker after
    // the first 1024 bytes is not seen.
    const std::string start = head(data);
    if (start.find("<!doctype html") != std::string::npos || start.find("<html") != std::string::npos)
        return html();
    // A missing MIME type counts as text, while an unrecognised one such as
    // application/octet-stream is refused.
    if (mime.starts_with("text/") || mime.empty()) return text();
    return unsupported("这种类型");
}

} // namespace quillet
