/*
 * Picks a parser by the lower-cased extension and hands it the file's bytes, loaded whole into
 * memory. Word 97 documents differ: the converter gets the path, and its result goes to the
 * OpenDocument parser. Failure to open a file leaves as filesystem_error, while an unknown
 * extension or bytes refused by the RTF parser leave as ReadError.
 */
#include "DocumentImport/RichText/RichTextReader.hpp"

#include "DocumentImport/RichText/LegacyWordConverter.hpp"
#include "DocumentImport/RichText/ODTReader.hpp"
#include "DocumentImport/RichText/RTFReader.hpp"
#include "DocumentImport/RichText/WordMLReader.hpp"
#include "Platform/Unicode.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace quillet {

namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& file) {
    // A folder can open as a stream on some systems, so it is refused first. A missing path passes
    // this test and fails at the open below.
    std::error_code error;
    if (fs::is_directory(file, error))
        throw fs::filesystem_error("读取文件", file, std::make_error_code(std::errc::is_a_directory));
    std::ifstream stream(file, std::ios::binary | std::ios::ate);
    if (!stream)
        throw fs::filesystem_error("读取文件", file, std::error_code(errno, std::generic_category()));
    const std::streamoff size = stream.tellg();
    std::string bytes;
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        stream.seekg(0);
        stream.read(bytes.data(), size);
        // Keeps only what arrived: if 100 bytes were measured but 80 read, the result is 80 long,
        // without zero padding.
        bytes.resize(static_cast<std::size_t>(stream.gcount()));
    }
    if (stream.bad()) throw fs::filesystem_error("读取文件", file, std::make_error_code(std::errc::io_error));
    return bytes;
}

AttributedText rtf(const std::string& bytes, const std::optional<fs::path>& folder) {
    auto text = RTFReader::read(bytes, folder);
    if (!text) throw RichTextReader::ReadError("not RTF");
    return std::move(*text);
}

} // namespace

AttributedText RichTextReader::read(const fs::path& path) {
    const fs::path file = path.has_filename() ? path : path.parent_path(); // "notes.rtfd/"
    std::string extension = file.extension().string();
    // The guard matters because substr(1) throws on an empty string; ".RTF" becomes "rtf".
    if (!extension.empty()) extension = unicode::asciiLowercased(extension.substr(1));
    if (extension == "rtf") return rtf(readWhole(file), std::nullopt);
    if (extension == "rtfd") {
        std::error_code error;
        if (!fs::is_directory(file, error)) throw ReadError("an RTFD package is a folder");
        return rtf(readWhole(file / "TXT.rtf"), file);
    }
    if (extension == "odt") return ODTReader::read(readWhole(file));
    if (extension == "wordml") return WordMLReader::read(readWhole(file));
    if (extension == "doc")
        return ODTReader::read(LegacyWordConverter::convertToODT(file, conversionTimeLimit));
    throw ReadError("not a rich-text file");
}

} // namespace quillet
