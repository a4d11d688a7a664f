// Builds ZIP archives and Word packages byte by byte for the reader tests, so every header
// field a case needs to bend (flags, methods, declared sizes, counts, comments, stray bytes)
// can be set directly.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"
#include "DocumentImport/MarkdownWriter.hpp"
#include "DocumentImport/Word/DocxReader.hpp"
#include "DocumentImport/ZipArchive.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace quillet::testing {

// Turns short XML snippets into an in-memory .docx and runs the real reader on it. Paragraph and
// run makers feed the part builders, which add a root with its namespaces; package() pairs parts
// with their paths, zip() lays out the archive, and readDocx() opens and reads the result. Left at
// their defaults, the entry and layout settings give a consistent archive, and each override makes
// one value disagree with the bytes. Text and attribute values are inserted unescaped, so callers
// must pass valid XML.
inline std::string rawDeflate(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream stream{};
    // Negative window bits ask zlib for raw DEFLATE with no zlib header or checksum, which is the
    // form ZIP stores under method 8.
    deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings made by deflateInit2, so it has to be computed after that
    // call. A buffer of this size lets a single Z_FINISH call complete the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    // The cast only satisfies zlib's non-const input pointer; deflate reads the input and does not
    // write to it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    // The buffer was sized for the worst case, so the unused tail must go or it would count as
    // compressed data.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Tests fill this by position, as in {"stored", "abcdef", 0, 0, 99}, so a new field belongs at the
// end; one in the middle would shift the values after it.
struct ZipFile {
    std::string name; // the name bytes as stored
    std::string data; // the uncompressed content
    // 8 compresses data and 0 stores it. Any other number is only claimed in the headers, with
    // data written unchanged, which is enough to test unsupported methods.
    std::uint16_t method = 8;
    std::uint16_t flags = 0;
    // The local header gets the same value, so the two headers agree with each other even when
    // both disagree with the data.
    std::optional<std::uint32_t> declaredSize; // uncompressed size in the central directory
    std::optional<std::string> payload;        // stored bytes instead of data's compression
    // The entry's own local record is still written in its usual place. Pointing several entries
    // at offset 0 makes them share the first record's stream.
    std::optional<std::uint32_t> localOffset;  // a central directory pointing elsewhere
};

struct ZipLayout {
    // Because the offsets ignore it, each one is too small by the length of this prefix.
    std::string prefix;                          // bytes before the archive, not counted in offsets
    std::string comment;                         // the end record's comment
    std::optional<std::uint16_t> announcedCount; // the end record's entry count
};

// Writes the low byte first, as ZIP requires, and drops anything above 16 bits: 0x0102 becomes the
// bytes 02 01.
inline void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Kept apart from zip() so that a test can use an end record as a whole archive or place one
// inside another archive's comment.
inline std::string endRecord(std::uint16_t count, std::uint32_t directorySize, std::uint32_t directoryOffset,
                             std::string_view comment) {
    std::string out;
    // In little-endian order this becomes 50 4B 05 06, the "PK" signature a reader searches for.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The count is written twice, for this disk and for the whole archive, so an announced count
    // changes both.
    put16(out, count);
    put16(out, count);
    put32(out, directorySize);
    put32(out, directoryOffset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out += comment;
    return out;
}

inline std::string zip(const std::vector<ZipFile>& files, const ZipLayout& layout = {}) {
    std::string body;
    std::string directory;
    for (const ZipFile& file : files) {
        // An explicit payload wins over the method, so the bytes need not match what the header
        // claims.
        const std::string payload = file.payload       ? *file.payload
                                    : file.method == 8 ? rawDeflate(file.data)
                                                       : file.data;
        // Must be taken before this file's header is appended, since the directory has to point at
        // the start of the local record.
        const auto offset = static_cast<std::uint32_t>(body.size());
        const std::uint32_t size = file.declaredSize.value_or(static_cast<std::uint32_t>(file.data.size()));
        body += "PK\x03\x04";
        put16(body, 20);
        put16(body, file.flags);
        put16(body, file.method);
        put32(body, 0); // time and date
        put32(body, 0); // CRC-32, never checked
        // This is the real payload length even when the uncompressed size is overridden, so the
        // next record still begins where the sizes say.
        put32(body, static_cast<std::uint32_t>(payload.size()));
        put32(body, size);
        put16(body, static_cast<std::uint32_t>(file.name.size()));
        put16(body, 0);
        body += file.name;
        body += payload;

        directory += "PK\x01\x02";
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, file.flags);
        put16(directory, file.method);
        put32(directory, 0);
        put32(directory, 0);
        put32(directory, static_cast<std::uint32_t>(payload.size()));
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(file.name.size()));
        // Extra field length, comment length, disk number and internal attributes, all zero; the
        // 32-bit zero after them is the external attributes.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, file.localOffset.value_or(offset));
        directory += file.name;
    }
    // The field has 16 bits, so more than 65,535 files would wrap around unless a count is
    // announced.
    const auto count = layout.announcedCount.value_or(static_cast<std::uint16_t>(files.size()));
    return layout.prefix + body + directory +
           endRecord(count, static_cast<std::uint32_t>(directory.size()),
                     static_cast<std::uint32_t>(body.size()), layout.comment);
}

// MARK: - Word packages

inline std::string wordXML(std::string_view root, std::string_view inner) {
    // The root may carry attributes, but the closing tag takes only the part before the first
    // space. Without a space, find returns npos and the whole string is used.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<") +
           std::string(root) +
           " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
           " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
           " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
           " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
           " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
           " xmlns:v=\"urn:schemas-microsoft-com:vml\">" +
           std::string(inner) + "</" + std::string(root.substr(0, root.find(' '))) + ">";
}

inline std::string body(std::string_view inner) {
    return wordXML("w:document", "<w:body>" + std::string(inner) + "</w:body>");
}
inline std::string styles(std::string_view inner) {
    return wordXML("w:styles", inner);
}
// The comments part of a package holding one comment.
inline std::string oneComment() {
    return wordXML("w:comments", "<w:comment w:id=\"0\" w:author=\"审阅人\"><w:p><w:r><w:t>请核对</w:t>"
                                 "</w:r></w:p></w:comment>");
}
inline std::string numberingPart(std::string_view inner) {
    return wordXML("w:numbering", inner);
}
inline std::string relationships(const std::vector<std::tuple<std::string, std::string, bool>>& rels) {
    std::string out = "<?xml version=\"1.0\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Each relationship gets the same image type; only the id, the target and the external mode
    // vary.
    for (const auto& [id, target, external] : rels)
        out += "<Relationship Id=\"" + id + "\" Type=\"http://x/image\" Target=\"" + target + "\"" +
               (external ? " TargetMode=\"External\"" : "") + "/>";
    return out + "</Relationships>";
}

// A package from part paths and contents; parts are deflated.
inline std::string package(const std::map<std::string, std::string>& parts) {
    // The map iterates in sorted order, so entries are stored by path whatever order the test
    // listed them in, and a path cannot occur twice.
    std::vector<ZipFile> files;
    for (const auto& [path, content] : parts)
        files.push_back(ZipFile{path, content});
    return zip(files);
}

inline ImportedDocument readDocx(const std::map<std::string, std::string>& parts) {
    return DocxReader(ZipArchive(package(parts))).read();
}
// A document holding only the body's inner XML, with optional styles and numbering.
inline ImportedDocument readBody(std::string_view inner, std::string_view stylesInner = "",
                                 std::string_view numberingInner = "") {
    std::map<std::string, std::string> parts = {{"word/document.xml", body(inner)}};
    // An empty argument leaves the part out of the package instead of adding an empty one.
    if (!stylesInner.empty()) parts["word/styles.xml"] = styles(stylesInner);
    if (!numberingInner.empty()) parts["word/numbering.xml"] = numberingPart(numberingInner);
    return readDocx(parts);
}

// Small XML makers for paragraphs and runs.
inline std::string wr(std::string_view text, std::string_view rPr = "") {
    // xml:space="preserve" marks blanks at either end of the text as significant.
    return "<w:r>" + (rPr.empty() ? std::string() : "<w:rPr>" + std::string(rPr) + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}
inline std::string wp(std::string_view runs, std::string_view pPr = "") {
    return "<w:p>" + (pPr.empty() ? std::string() : "<w:pPr>" + std::string(pPr) + "</w:pPr>") +
           std::string(runs) + "</w:p>";
}
inline std::string wstyled(std::string_view style, std::string_view runs, std::string_view pPr = "") {
    // The style reference goes first because the schema for w:pPr expects it ahead of the other
    // properties.
    return wp(runs, "<w:pStyle w:val=\"" + std::string(style) + "\"/>" + std::string(pPr));
}
inline std::string style(std::string_view id, std::string_view name, std::string_view inner = "",
                         std::string_view type = "paragraph") {
    return "<w:style w:type=\"" + std::string(type) + "\" w:styleId=\"" + std::string(id) +
           "\"><w:name w:val=\"" + std::string(name) + "\"/>" + std::string(inner) + "</w:style>";
}
// Takes the list id first although the level is written first; levels count from zero.
inline std::string numPr(int id, int level) {
    return "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
           std::to_string(id) + "\"/></w:numPr>";
}
// The text is Word's label pattern, in which %1 stands for the number of the first level.
inline std::string lvl(int level, std::string_view format, std::string_view text, int start = 1) {
    return "<w:lvl w:ilvl=\"" + std::to_string(level) + "\"><w:start w:val=\"" + std::to_string(start) +
           "\"/><w:numFmt w:val=\"" + std::string(format) + "\"/><w:lvlText w:val=\"" + std::string(text) +
           "\"/></w:lvl>";
}

} // namespace quillet::testing
