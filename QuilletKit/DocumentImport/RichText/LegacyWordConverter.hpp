// Word 97 documents (.doc) are read by having LibreOffice convert them to OpenDocument text:
// `soffice --headless --convert-to odt` in a throwaway folder with a throwaway profile,
// started through posix_spawn with an argument vector (no shell), in a process group of its
// own that is killed when the time limit passes. The folder is removed before returning,
// whatever happened. Conversions may run in parallel: each has its own folder and profile.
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
    // when there is no office program, it fails, it makes nothing or it runs out of time.
    static std::string convertToODT(const std::filesystem::path& file, std::chrono::milliseconds limit,
                                    const std::optional<std::filesystem::path>& program = officeProgram());
};

} // namespace quillet
