// The folders where another file system (a disk, a share, a bind mount) is mounted under the
// library's roots, and the test whether one of them is away: unmounted, with only the empty
// folder it was mounted on left behind. The documents of a disk that is away are not gone:
// they come back with it. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

namespace quillet::MountPoints {

// The mount points at or below any of `roots` (absolute, canonical paths), as this process
// sees them now, sorted; none when the system's list of mounts cannot be read.
std::vector<std::string> below(const std::vector<std::string>& roots);

// Whether `folder` is a mount point now: the root of a mount (a bind mount of a folder of the
// same file system included), or else on another device than its parent.
bool isMountPoint(const std::string& folder);

// Whether the file system once mounted on `folder` is away: the folder is there, is no
// mount point and holds nothing.
bool isAway(const std::string& folder);

} // namespace quillet::MountPoints
