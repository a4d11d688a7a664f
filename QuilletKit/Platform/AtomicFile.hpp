// Replacing a whole file in one step: the bytes go to a temporary file beside the target,
// are flushed to the disk, and the temporary file is renamed over the target. A reader sees
// the old content or the new, never a part; a failure leaves the target as it was and
// removes the temporary file.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace quillet::AtomicFile {

// Writes `bytes` to `path` (whose folder must exist). A replaced file keeps its permission
// bits; a new file gets `newFileMode` (less the process's umask). Throws std::system_error
// naming the path.
void write(const std::string& path, std::string_view bytes, mode_t newFileMode = 0644);

} // namespace quillet::AtomicFile
