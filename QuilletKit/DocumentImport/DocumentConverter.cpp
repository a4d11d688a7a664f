/*
 * Turns a file into an ImportedDocument by looking up its extension in one table, whose rows also
 * supply the supported extensions and media types. convert checks the size, then hands the file to
 * the reader of its family; most families load the whole file through readFile first, and the text
 * ones decode it before parsing. Word documents take an extra step, in which checkCoverage
 * compares the result with a second reading of the same archive. Whatever the reader returns must
 * pass hasContent. The only shared state is constant: the table and two local statics built on
 * first use.
 */
#include "DocumentImport/DocumentConverter.hpp"

#include "DocumentImport/HTML/HTMLReader.hpp"
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/RichText/AttributedTextReader.hpp"
#include "DocumentImport/RichText/RichTextReader.hpp"
#include "DocumentImport/TextReader.hpp"
#include "DocumentImport/Web/Url.hpp"
#include "DocumentImport/Word/DocxReader.hpp"
#include "DocumentImport/Word/WordPlainText.hpp"
#include "DocumentImport/ZipArchive.hpp"
#include "Platform/Regex.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quillet {

namespace fs = std::filesystem;

namespace {

// Each family has its own branch in the switch of convert, so a new value needs a branch there,
// while a new extension of an existing family needs only a table row.
enum class Family { word, html, webArchive, plainText, delimitedText, richText };

struct Format {
    const char* extension;
    Family family;
    const char* contentType; // null: no media type this desktop knows
};

// In the order convert tests the families.
constexpr std::array<Format, 17> formats{{
    {"docx", Family::word, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"docm", Family::word, "application/vnd.ms-word.document.macroEnabled.12"},
    {"dotx", Family::word, "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"dotm", Family::word, "application/vnd.ms-word.template.macroEnabled.12"},
    {"html", Family::html, "text/html"},
    {"htm", Family::html, "text/html"},
    {"xhtml", Family::html, "application/xhtml+xml"},
    {"webarchive", Family::webArchive, "application/x-webarchive"},
    {"txt", Family::plainText, "text/plain"},
    {"text", Family::plainText, "text/plain"},
    {"csv", Family::delimitedText, "text/csv"},
    {"tsv", Family::delimitedText, "text/tab-separated-values"},
    {"rtf", Family::richText, "application/rtf"},
    // A folder: no file dialog picks it by type, and the desktop's type registry has none.
    {"rtfd", Family::richText, nullptr},
    {"doc", Family::richText, "application/msword"},
    {"odt", Family::richText, "application/vnd.oasis.opendocument.text"},
    {"wordml", Family::richText, "application/vnd.ms-wordml"},
}};

// The comparison is exact, so callers pass a lower-case extension without the dot: "docx" is
// found, "DOCX" and ".docx" are not. The returned pointer refers to the constant table and stays
// valid.
const Format* format(std::string_view extension) {
    for (const Format& f : formats)
        if (extension == f.extension) return &f;
    return nullptr;
}

// A folder named with a trailing slash ("notes.rtfd/") keeps its extension.
std::string lowerExtension(const fs::path& file) {
    // With a trailing slash the path has no filename, so the parent path supplies the name. A file
    // called just ".docx" has no extension under the rules of std::filesystem and counts as
    // unsupported.
    std::string ext = (file.has_filename() ? file : file.parent_path()).extension().string();
    if (ext.empty()) return ext;
    // Drops the leading dot, so "Report.DOCX" gives "docx", the form the table uses.
    return unicode::lowercased(std::string_view(ext).substr(1));
}

// The error number is passed by value, so it is captured before unwinding closes the descriptor,
// which could change errno.
[[noreturn]] void throwSystemError(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// A file descriptor closed on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        // A failed open leaves -1 here, which must not be closed.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice, and the second close could hit an unrelated
    // file that had since been given the number.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

enum class Reading { buffered, mapped };

// The whole file. Mapped reading maps a regular file (read-only, private) instead of reading
// it, so a large package costs one copy into the archive, not a read loop.
std::string readFile(const fs::path& file, Reading reading) {
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwSystemError("读取文件", file, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwSystemError("读取文件", file, errno);
    // Opening a directory read-only succeeds on Linux, so it is turned away here with a clear
    // error.
    if (S_ISDIR(info.st_mode)) throwSystemError("读取文件", file, EISDIR);
    // Empty files skip mapping because mmap rejects a length of zero; they fall through to the
    // loop and give an empty string.
    if (reading == Reading::mapped && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        // A failed mapping is not an error: the read loop below then loads the file instead.
        if (map != MAP_FAILED) {
            std::string bytes(static_cast<const char*>(map), size);
            ::munmap(map, size);
            return bytes;
        }
    }
    std::string bytes;
    // The size is only a hint for the allocation. The loop reads until end of file, so a size that
    // has changed since fstat does no harm.
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before any data was read, so it is simply repeated.
            if (errno == EINTR) continue;
            throwSystemError("读取文件", file, errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

ImportedDocument readWord(const fs::path& file) {
    // Loaded outside the try block, so a system error while reading reaches the caller as it is
    // and does not become unreadable.
    std::string bytes = readFile(file, Reading::mapped);
    // Must come before the archive is opened: such a file is no zip package and would otherwise be
    // reported as unreadable instead of encrypted.
    if (bytes.starts_with("\xD0\xCF\x11\xE0")) throw ImportError(ImportError::Code::encrypted);
    // Declared outside the try block because the coverage check needs the archive again after the
    // document has been read.
    std::optional<ZipArchive> zip;
    ImportedDocument document;
    try {
        zip.emplace(std::move(bytes));
        document = DocxReader(*zip).read();
    } catch (const ImportError&) {
        // An ImportError keeps its specific code; other standard exceptions are reduced to
        // unreadable below.
        throw;
    } catch (const std::exception&) {
        throw ImportError(ImportError::Code::unreadable);
    }
    DocumentConverter::checkCoverage(document, WordPlainText::read(*zip));
    return document;
}

ImportedDocument readHTML(const fs::path& file) {
    const std::string text = HTMLReader::decode(readFile(file, Reading::buffered));
    // The path is made absolute first, since a file URL cannot express one relative to the working
    // directory.
    return HTMLReader::read(text, Url::fileURL(fs::absolute(file)));
}

// The content can overrule the csv extension, but not tsv. A .csv holding "a\tb" and no comma
// anywhere is split at tabs; one comma in the file, as in "a,b\tc", keeps the comma as separator.
ImportedDocument readDelimited(const fs::path& file, std::string_view extension) {
    const std::string text = HTMLReader::decode(readFile(file, Reading::buffered));
    std::string_view separator = ",";
    if (extension == "tsv" || (text.find(',') == std::string::npos && text.find('\t') != std::string::npos))
        separator = "\t";
    return TextReader::delimited(text, separator);
}

// A file the rich-text reader cannot read, for whatever reason, is unreadable.
ImportedDocument readRichText(const fs::path& file) {
    AttributedText text;
    try {
        text = RichTextReader::read(file);
    } catch (const ImportError&) {
        throw;
    } catch (const std::exception&) {
        throw ImportError(ImportError::Code::unreadable);
    }
    // Conversion runs outside the try block, so an exception from it is passed on unchanged.
    return AttributedTextReader::convert(text);
}

// One non-empty part is enough: verbatim text, a block or an asset. Warnings do not count as
// content.
bool hasContent(const ImportedDocument& document) {
    return (document.verbatim && !document.verbatim->empty()) || !document.blocks.empty() ||
           !document.assets.empty();
}

// Splits at every line break the reference may hold: LF, VT, FF, CR, CR LF, NEL, LS, PS.
std::vector<std::string_view> lines(std::string_view text) {
    // The pieces are views into the argument, which must outlive them. Empty lines are dropped, so
    // "a\n\nb" gives "a" and "b".
    std::vector<std::string_view> out;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const char32_t c = unicode::nextCodePoint(text, next);
        if (c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            if (i > start) out.push_back(text.substr(start, i - start));
            if (c == '\r' && next < text.size() && text[next] == '\n') ++next;
            start = next;
        }
        i = next;
    }
    // The last line needs no break after it; this adds whatever follows the final one.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

} // namespace

const std::unordered_set<std::string>& DocumentConverter::extensions() {
    static const std::unordered_set<std::string> set = [] {
        std::unordered_set<std::string> out;
        for (const Format& f : formats)
            out.insert(f.extension);
        return out;
    }();
    return set;
}

std::vector<std::string> DocumentConverter::contentTypes() {
    std::vector<std::string> out;
    // Several extensions can share a type, such as html and htm, so repeats are skipped; rtfd has
    // none and is left out. The 17 rows yield 14 types.
    for (const Format& f : formats)
        if (f.contentType && std::find(out.begin(), out.end(), f.contentType) == out.end())
            out.emplace_back(f.contentType);
    return out;
}

std::optional<std::string> DocumentConverter::contentType(std::string_view extension) {
    const Format* f = format(extension);
    if (!f || !f->contentType) return std::nullopt;
    return std::string(f->contentType);
}

bool DocumentConverter::canConvert(const fs::path& file) {
    return extensions().contains(lowerExtension(file));
}

// Throws unsupported, tooLarge or empty itself; other failures come from the readers. The order
// matters, since the extension and size checks spare the cost of loading a file that will be
// refused.
ImportedDocument DocumentConverter::convert(const fs::path& file) {
    const std::string extension = lowerExtension(file);
    const Format* f = format(extension);
    if (!f) throw ImportError(ImportError::Code::unsupported);

    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    // A size that cannot be determined, as for an rtfd folder or a missing file, is let through,
    // and the reader then decides. A file of exactly the maximum size passes.
    if (!error && size > maximumFileSize) throw ImportError(ImportError::Code::tooLarge);

    ImportedDocument document;
    switch (f->family) {
    case Family::word:
        document = readWord(file);
        break;
    case Family::html:
        document = readHTML(file);
        break;
    case Family::webArchive:
        document = HTMLReader::readWebArchive(readFile(file, Reading::buffered));
        break;
    case Family::plainText:
        document = TextReader::plain(HTMLReader::decode(readFile(file, Reading::buffered)));
        break;
    case Family::delimitedText:
        document = readDelimited(file, extension);
        break;
    case Family::richText:
        document = readRichText(file);
        break;
    }
    if (!hasContent(document)) throw ImportError(ImportError::Code::empty);
    return document;
}

// Compares how often each character occurs, not where, so text that was merely moved does not
// count as lost. Without a reference there is nothing to compare and the document stays as it is.
void DocumentConverter::checkCoverage(ImportedDocument& document,
                                      const std::optional<std::string>& reference) {
    if (!reference) return;
    static const Regex contentsLine("\\t\\d+$");
    std::string kept;
    for (const std::string_view line : lines(*reference)) {
        // A line such as "Intro\t12" is skipped, while "Intro 12" stays because it has no tab
        // before the number.
        if (contentsLine.firstMatch(line)) continue;
        if (!kept.empty()) kept += '\n';
        kept += line;
    }
    const auto wanted = characterCounts(kept);
    std::int64_t total = 0;
    for (const auto& [character, count] : wanted)
        total += count;
    // Leaving here also guarantees that the division below never has a zero total.
    if (total < 50) return;

    const auto found = characterCounts(document.plainText());
    std::int64_t matched = 0;
    for (const auto& [character, count] : wanted) {
        const auto it = found.find(character);
        // The smaller count is taken so that a surplus of one character cannot hide the loss of
        // another. If "aab" is wanted and "aaaa" found, 2 of 3 match.
        if (it != found.end()) matched += std::min(count, it->second);
    }
    const double ratio = static_cast<double>(matched) / static_cast<double>(total);
    if (ratio >= 0.98) return;
    // Truncates instead of rounding: 195 of 200 characters is 0.975 and is reported as 97%.
    const auto percent = static_cast<std::int64_t>(ratio * 100);
    std::string warning = "可能有内容没转过来（核对出 " + std::to_string(percent) + "% 的字）";
    // Duplicates are recognised by their whole text, so a warning with a different percentage
    // would be added as well.
    if (std::find(document.warnings.begin(), document.warnings.end(), warning) == document.warnings.end())
        document.warnings.push_back(std::move(warning));
}

// Walks the lower-cased text one grapheme cluster at a time, so "A1 a" gives a: 2 and 1: 1, and
// the space is not counted.
std::unordered_map<std::string, std::int64_t> DocumentConverter::characterCounts(std::string_view text) {
    const std::string lower = unicode::lowercased(text);
    const std::string_view view(lower);
    std::unordered_map<std::string, std::int64_t> counts;
    std::size_t i = 0;
    while (i < view.size()) {
        const std::size_t end = unicode::graphemeClusterEnd(view, i);
        // The first code point is decoded through a separate index, because i must still mark the
        // start of the cluster when the key is cut out.
        std::size_t probe = i;
        const char32_t first = unicode::nextCodePoint(view, probe);
        if (unicode::isLetter(first) || unicode::isNumber(first))
            ++counts[std::string(view.substr(i, end - i))];
        // Moves on by the whole cluster, so combining marks stay part of the key and are not
        // examined on their own.
        i = end;
    }
    return counts;
}

} // namespace quillet
