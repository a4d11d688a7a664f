// Whole-file reads for the reader and the writer. Only regular files are read: a named pipe
// or a device with a document's name must never block or stream into the library.
#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>

namespace quillet::FileBytes {

// The file's bytes, or nothing when it is missing, not a regular file or unreadable.
// Symbolic links are followed.
std::optional<std::string> read(const std::string& path);
// The same, with the file's status as it was when it was opened, before any byte was read.
std::optional<std::string> read(const std::string& path, struct stat& opened);
// The bytes of a file already open for reading, from its start whatever the descriptor's
// position; nothing when a read fails. The caller checks what kind of file it is.
std::optional<std::string> readOpen(int fd, std::size_t expectedSize = 0);

} // namespace quillet::FileBytes
