// The desktop's well-known user folders (desktop, documents, downloads) as the XDG user-dirs
// file names them; their names may be localised ("下载", "文档"). A folder the file disables
// (set to the home folder itself) is absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct UserDirectories {
    std::optional<std::string> desktop;
    std::optional<std::string> documents;
    std::optional<std::string> downloads;

    bool operator==(const UserDirectories&) const = default;

    // home/Desktop, home/Documents and home/Downloads: what a desktop without a user-dirs
    // file uses.
    static UserDirectories fallback(std::string_view home);
    // Reads the user-dirs file of a home folder ($XDG_CONFIG_HOME/user-dirs.dirs when that
    // variable is absolute and `home` is the current user's home, else home/.config/...);
    // entries the file does not set keep their fallback.
    static UserDirectories forHome(std::string_view home);
    // Applies the lines of a user-dirs file over the fallback of `home`.
    static UserDirectories parse(std::string_view contents, std::string_view home);
};

} // namespace quillet
