// Where the library keeps its support folder and its index. The application and the
// command-line tool both ask here, so they always meet at the same file.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

struct LibraryLocation {
    // The support folder relative to a home folder (the XDG data folder's default place).
    static constexpr const char* supportRelativePath = ".local/share/cn.ferrow.quillet";

    // $XDG_DATA_HOME/cn.ferrow.quillet when XDG_DATA_HOME is an absolute path, else
    // ~/.local/share/cn.ferrow.quillet. Computed on every call; creates nothing.
    static std::string supportFolder();
    // The same for the given home folder in place of the current user's: `home` followed by
    // the relative path when XDG_DATA_HOME is not an absolute path (plain concatenation).
    static std::string supportFolder(std::string_view home);
    // The index file "Index.sqlite" inside the support folder.
    static std::string defaultDatabasePath();
    // The current user's home folder in canonical form: $HOME, else the password database's
    // entry.
    static std::string homeFolder();
    // Makes a folder private to its user, creating it (with its parents) when missing: the
    // folder 0700, and no folder or file inside it open to anyone but its owner (0755 becomes
    // 0700, 0644 becomes 0600), including what an earlier version left readable by others. Symbolic links are neither followed nor
    // changed. The index holds the text of documents from folders only their owner may read,
    // so the support folder is kept this way each time it is opened. Throws
    // std::filesystem::filesystem_error when the folder cannot be created; a folder or entry
    // whose mode cannot be changed (another user's) is left as it is.
    static void makePrivate(const std::string& folder);
    // The path with symbolic links resolved and without "//", "." , ".." or a trailing "/";
    // a path that does not exist (or cannot be resolved) is only tidied as text.
    static std::string canonicalPath(const std::string& path);
};

} // namespace quillet
