// Turns one file on disk into what the index stores about it: the hash of its raw bytes, a
// display title and the body kept for full-text search. Never fails: an unreadable file keeps
// its file-name title and is marked as a failed read, an undecodable one keeps its hash too. Files over 16
// MiB are never read, and the stored body is at most 1 MiB of UTF-8. Stateless; any thread.
#pragma once

#include "LibraryCore/Links/DocumentMetadata.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct DocumentReader {
    struct Content {
        std::optional<std::string> hash; // absent when the file was not read
        std::string title;
        std::optional<std::string> body; // absent when not read or not text
        // The aliases and links of the body; absent exactly when `body` is.
        std::optional<DocumentMetadata> metadata;
        // The file was due to be read and could not be (no permission, an I/O error, gone in
        // the meantime). Such a read says nothing about the content: the index keeps what it
        // has and reads the file again once it can.
        bool readFailed = false;
        bool operator==(const Content&) const = default;
    };

    static constexpr int64_t maximumFileSize = 16 * 1024 * 1024;
    static constexpr std::size_t maximumBodyBytes = 1024 * 1024;

    static Content read(const FileStat& file);

    // The document's own title: a front-matter title, else the first level-one heading (ATX
    // or underlined with "=") outside code fences within the first 201 lines.
    static std::optional<std::string> extractTitle(std::string_view text);

    // The file name without its last extension.
    static std::string defaultTitle(std::string_view path);

private:
    static std::optional<std::string> clean(std::string_view candidate);
};

} // namespace quillet
