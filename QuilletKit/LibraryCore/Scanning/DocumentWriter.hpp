// The one place where a user's document is read for editing and written back. Its contract
// is the safety rule of the whole system: a document is overwritten only while its bytes on
// disk still have the hash taken when it was loaded, it is written back in the encoding,
// byte-order mark and line endings it was read with, and the replacement is atomic (a
// temporary file in the same folder, flushed, then renamed over the original, keeping its
// permissions and user extended attributes). A file the user may not write is never replaced,
// and a file with other hard links is written through its one inode so that every name keeps
// showing the same text. New files never overwrite. Stateless.
#pragma once

#include "MarkdownText/TextFormat.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class DocumentWriter {
public:
    struct Loaded {
        std::string text; // CR LF already turned into LF
        TextFormat format;
        std::string hash; // SHA-256 of the raw bytes, lower-case hexadecimal
        bool operator==(const Loaded&) const = default;
    };

    // Carries no text for the user: each caller words its own cases. Platform failures reach
    // callers as std::system_error / std::filesystem::filesystem_error instead.
    class WriteError : public std::exception {
    public:
        // `readOnly`: the file's permissions deny the user writing it.
        enum Code { conflict, encodingFailed, alreadyExists, notFound, readOnly };
        explicit WriteError(Code code) noexcept : code_(code) {}
        Code code() const noexcept { return code_; }
        const char* what() const noexcept override; // the case name, for logs
        bool operator==(const WriteError& other) const noexcept { return code_ == other.code_; }

    private:
        Code code_;
    };

    // Nothing when the file cannot be read (missing, a folder, no permission) or decoded.
    static std::optional<Loaded> load(const std::filesystem::path& file);
    static std::optional<Loaded> loadData(std::string_view bytes);
    // The SHA-256 of the file's bytes, or nothing when it cannot be read.
    static std::optional<std::string> currentHash(const std::filesystem::path& file);

    // Writes `text` in `format`; with an expected hash only while the file still has it, checked
    // before the temporary file is written and again just before it replaces the original.
    // Returns the hash of the bytes written (what currentHash gives afterwards, unless lines
    // another program appended while the copy replaced the file were added after them).
    // Throws WriteError::encodingFailed (also for a lossy format, whose file's own bytes are
    // unknown), ::conflict or ::readOnly, platform errors otherwise; on any failure the file at
    // `file` is as it was. Leftover copies of earlier saves of the same file that a killed
    // process left behind in its folder are removed.
    static std::string write(std::string_view text, const std::filesystem::path& file,
                             const TextFormat& format, const std::optional<std::string>& expectedHash);
    // Whether a save may replace the existing file at `file` (through a symbolic link): the user
    // may write both the file and its folder. True for a file that does not exist.
    static bool isWritable(const std::filesystem::path& file);
    // How long a leftover copy of an interrupted save must have lain untouched before a later
    // save of the same file removes it: a save running in another process is not cut short.
    static constexpr int leftoverAgeSeconds = 60;

    // Called by a save with an expected hash after its last look at the file and before its copy
    // replaces it: lets a test change the file in the one moment no check can see.
    static inline std::function<void(const std::filesystem::path&)> beforeReplacing;

    // A new UTF-8 Markdown file "<name>.md", "<name> 2.md", ... in `folder` (created when
    // missing); never overwrites. Returns its path.
    static std::filesystem::path create(std::string_view title, const std::filesystem::path& folder,
                                        std::string_view content);

    // Writes the bytes to a file that must not exist yet (flushed, with its folder); throws
    // the platform's error, leaving no partial file, when it exists or cannot be written.
    static void writeNew(const std::filesystem::path& file, std::string_view bytes);

    // A title as a file name without extension: no "/" or ":", no surrounding white space,
    // no leading dots, at most 120 characters, "未命名" when nothing is left; short enough in
    // bytes that the name with " 9999" and ".assets" after it still fits a file name.
    static std::string sanitizedFileName(std::string_view title);

    // The longest file-name stem in UTF-8 bytes: 255 bytes less " 9999" and ".assets".
    static constexpr std::size_t maximumStemBytes = 255 - 5 - 7;
};

} // namespace quillet
