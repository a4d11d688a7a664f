// The identity under which the index recognises a file that moved to another path.
// A device and inode pair alone is not enough: ext4 hands a freed inode to the next file
// created, so a deleted note and a new one can share it within one batch. Where the file
// system reports the inode's generation (which changes whenever an inode is reused) it
// becomes part of the stored key; where it does not, a move is only believed when the
// content is provably the same (equal size and content hash).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class FileIdentity {
public:
    FileIdentity() = delete;

    // The key stored in `documents.file_key` for a file whose status gave `fileKey`
    // ("device:inode"): with ":" and the inode's generation appended when the file at `path`
    // still is that inode and its file system reports a generation; `fileKey` unchanged
    // otherwise.
    static std::string storedKey(std::string_view path, std::string_view fileKey);

    // Whether a stored key carries a generation (and thus proves identity on its own).
    static bool carriesGeneration(std::string_view storedKey);

    // The generation of the inode at `path`, when it can be read and the inode is the one
    // named by `fileKey`.
    static std::optional<unsigned> generation(std::string_view path, std::string_view fileKey);
};

} // namespace quillet
