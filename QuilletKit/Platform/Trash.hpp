// Moving files to the desktop's Trash (the freedesktop Trash, through GIO), so the user can
// restore them from the file manager. A file on another file system goes to that volume's own
// trash folder; where no trash can be found or made, the move fails and the file stays.
#pragma once

#include <stdexcept>
#include <string>

namespace quillet {

struct TrashError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace Trash {

// Moves the file or folder at `path` (not following a final symbolic link) to the Trash.
// Throws TrashError with the system's description when it could not be moved.
void moveToTrash(const std::string& path);

} // namespace Trash
} // namespace quillet
