// The one entry point that turns a single local file into an ImportedDocument: the
// application's import, `quillet convert` and the web clipper's downloaded office files all
// come through here. The reader is chosen by the lower-cased extension; files over 200 MiB are
// refused before a byte is read; a Word file is checked for the password wrapper and its text
// against an independent flat reading of the same package; a result without content is
// refused. Stateless: calls may run on any thread and in parallel, and nothing is written.
// Failures are ImportError, except a file that cannot be read at all on the Word, HTML, web
// archive and text paths, which throws the system's own std::filesystem::filesystem_error.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillet {

class DocumentConverter {
public:
    DocumentConverter() = delete;

    static constexpr std::uintmax_t maximumFileSize = 209715200; // 200 MiB, inclusive

    // The 17 lower-case extensions that convert reads; built once, never changed.
    static const std::unordered_set<std::string>& extensions();
    // The media type of every extension (no particular order), for open dialogs' name filters.
    static std::vector<std::string> contentTypes();
    // The media type of one supported extension (lower case), or none.
    static std::optional<std::string> contentType(std::string_view extension);

    // Whether the name's extension, lower-cased, is supported. The file is not opened.
    static bool canConvert(const std::filesystem::path& file);
    static ImportedDocument convert(const std::filesystem::path& file);

    // Adds the warning "可能有内容没转过来（核对出 N% 的字）" (at most once) when the
    // document's letters and digits cover less than 98% of the reference's. Table-of-contents
    // lines (a tab and a page number at the end) of the reference are left out; a reference
    // with fewer than 50 letters and digits is never judged.
    static void checkCoverage(ImportedDocument& document, const std::optional<std::string>& reference);
    // How often each letter or digit (a user-perceived character, by its first scalar's
    // Unicode properties) occurs in the lower-cased text.
    static std::unordered_map<std::string, std::int64_t> characterCounts(std::string_view text);
};

} // namespace quillet
