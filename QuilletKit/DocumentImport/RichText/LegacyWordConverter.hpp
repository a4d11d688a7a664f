// Word 97 documents (.doc) are read by having LibreOffice convert them to OpenDocument text:
// `soffice --headless --infilter="MS Word 97" --convert-to odt` in a throwaway folder, started
// through posix_spawn with an argument vector (no shell), in a process group of its own that
// is killed when the time limit passes. Only a file with the compound-document signature is
// handed over, and only to the Word 97 filter. The office profile is kept in the user's cache
// folder between conversions (a new one costs the program seconds of set-up), one profile per
// running conversion under a lock; without one, a throwaway profile. The folder is removed
// before returning, whatever happened. Conversions may run in parallel.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quillet {

class LegacyWordConverter {
public:
    LegacyWordConverter() = delete;

    // The office program on the search path, or none.
    static std::optional<std::filesystem::path> officeProgram();

    // The bytes of the OpenDocument package made of `file`. Throws RichTextReader::ReadError
    // when the file is no compound document, there is no office program, it fails, it makes
    // nothing or it runs out of time.
    static std::string convertToODT(const std::filesystem::path& file, std::chrono::milliseconds limit,
                                    const std::optional<std::filesystem::path>& program = officeProgram());
};

} // namespace quillet
