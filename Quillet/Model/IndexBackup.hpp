// Removing the index folder keeps the database it held as one backup beside it
// ("<support folder>.backup"), replacing the previous backup. Manual tags, folders and
// snapshots live only in the database, and re-creation is one click away on the failure page,
// so the files are moved aside rather than destroyed. The service must be shut down first.
#pragma once

#include <string>

namespace quillet {

class IndexBackup {
public:
    static std::string folder(const std::string& supportFolder);
    // Moves the database files into the backup folder (when there is a database), then removes
    // the support folder with everything in it. Failures to remove are ignored.
    static void keepAndRemove(const std::string& supportFolder);
};

} // namespace quillet
