// The recordings folder: new ids, where a recording's two files lie, saving its metadata,
// listing every readable recording, and moving a recording's files to the Trash. The folder
// is the only truth; the store keeps nothing but its location, so a store is a plain value
// that any thread may copy and use. Operations are synchronous file-system calls without
// locks: saves replace the metadata file atomically, so a concurrent list() sees the old or
// the new file, never a part.
//
// The id inside a metadata file, not the file's name, is a recording's identity. Ids and
// audio extensions that could name a file outside the folder make a file unreadable (list()
// skips it) and a record unsaveable and untrashable.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"
#include "Platform/Date.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace quillet {

class RecordingStore {
public:
    // "Quillet 录音" inside the user's documents folder (an XDG user directory, possibly
    // localised); not created here.
    static std::string defaultFolder();

    explicit RecordingStore(std::string folder) : folder_(std::move(folder)) {}
    const std::string& folder() const { return folder_; }

    // "yyyy-MM-dd HHmmss" of the local time, then "… 2", "… 3" while a metadata file of that
    // id exists. Audio files do not count, and nothing is reserved.
    std::string newID(Date date) const;
    std::string metadataURL(const std::string& id) const;
    std::string audioURL(const Recording& recording) const;

    // Creates the folder with its parents, then replaces the metadata file atomically. Throws
    // Recording::EncodingError for a record without file form (the earlier file is kept),
    // std::system_error or std::filesystem::filesystem_error otherwise.
    void save(const Recording& recording) const;
    // Every readable "*.json" of the folder, newest first; equal start times keep the folder
    // listing's order. A missing or unlistable folder gives nothing; unreadable files are
    // skipped and left alone.
    std::vector<Recording> list() const;
    // The audio file, then the metadata file, to the Trash; a missing file is skipped. Throws
    // TrashError from the first move that fails (a failed audio move keeps the metadata), or
    // Recording::EncodingError for a record whose id or extension is unsafe.
    void trash(const Recording& recording) const;

private:
    std::string folder_;
};

} // namespace quillet
