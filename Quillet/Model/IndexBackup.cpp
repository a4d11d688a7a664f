/*
 * Moves the index database into a sibling backup folder and then deletes the support folder. The
 * previous backup is replaced only when there is a main database file to put in its place.
 */
#include "Model/IndexBackup.hpp"

#include <filesystem>
#include <system_error>

namespace quillet {
namespace fs = std::filesystem;

namespace {
constexpr const char* databaseFiles[] = {"Index.sqlite", "Index.sqlite-wal", "Index.sqlite-shm"};
}

std::string IndexBackup::folder(const std::string& supportFolder) {
    std::string base = supportFolder;
    // With a trailing slash kept, "/data/q/" would give "/data/q/.backup", inside the folder about
    // to be removed.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + ".backup";
}

void IndexBackup::keepAndRemove(const std::string& supportFolder) {
    std::error_code error;
    fs::path support(supportFolder);
    if (fs::exists(support / databaseFiles[0], error)) {
        fs::path backup(folder(supportFolder));
        fs::remove_all(backup, error);
        fs::create_directories(backup, error);
        fs::permissions(backup, fs::perms::owner_all, error);
        for (const char* name : databaseFiles) {
            fs::path from = support / name;
            // The "-wal" and "-shm" files may be absent; when present, the "-wal" file can hold
            // committed changes, so it moves along.
            if (!fs::exists(from, error)) continue;
            fs::rename(from, backup / name, error);
            if (error) fs::copy_file(from, backup / name, fs::copy_options::overwrite_existing, error);
        }
    }
    fs::remove_all(support, error);
}

} // namespace quillet
