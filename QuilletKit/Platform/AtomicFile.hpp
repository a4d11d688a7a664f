// Replacing a whole file in one step: the bytes go to a temporary file beside the target,
// are flushed to the disk, and the temporary file is renamed over the target. A reader sees
// the old content or the new, never a part; a failure leaves the target as it was and
// removes the temporary file. The pieces serve a caller that must not replace anything: it
// writes the temporary file, then renames it without replacing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quillet::AtomicFile {

// Whether the new content is forced to the disk before the rename, so that a crash leaves the
// old file or the new one and never an empty one; or left to the system, for copies that are
// made again from their source (a mirror), where thousands of flushes would cost far more than
// a crash could lose. Either way a reader never sees a part.
enum class Durability { flushed, rebuildable };

// Writes `bytes` to `path` (whose folder must exist). A replaced file keeps its permission
// bits; a new file gets `newFileMode` (less the process's umask). Throws std::system_error
// naming the path.
void write(const std::string& path, std::string_view bytes, mode_t newFileMode = 0644,
           Durability durability = Durability::flushed);

// The same for content too large to hold at once: `fill` writes it into the open temporary
// file `fd` (through `writeAll`) and may set the file's times. What `fill` throws leaves the
// target as it was and is thrown on.
void write(const std::string& path, const std::function<void(int fd)>& fill, mode_t newFileMode = 0644,
           Durability durability = Durability::flushed);

// Writes all of `bytes` to `fd`, again after an interruption. Throws std::system_error naming
// `errorPath`.
void writeAll(int fd, std::string_view bytes, const std::string& errorPath);

// `bytes` in a new hidden file of `folder` with exactly `mode`, complete on the disk; returns
// its path. A failure removes it. Throws std::system_error naming `errorPath`.
std::string writeTemporary(const std::string& folder, std::string_view bytes, mode_t mode,
                           const std::string& errorPath);

// Gives `from` the name `to` unless a file has that name, never replacing one that appears
// meanwhile: an exclusive rename, else a hard link (which fails on a taken name) and an
// unlink, and only on a file system that has neither a last look before a plain rename. False
// when the name is taken. Other failures throw std::system_error naming `from`; a move cut
// short leaves `from` where it was.
bool renameWithoutReplacing(const std::string& from, const std::string& to);

// Makes a rename in `folder` durable: the folder entry is what a crash could otherwise lose.
void syncFolder(const std::string& folder);

} // namespace quillet::AtomicFile
