// Path arithmetic on plain text, shared by the scan rules and the classifier. Paths are
// compared as texts, never resolved: the callers hand in absolute, already normalised paths.
#pragma once

#include "Platform/Split.hpp"

#include <string_view>
#include <vector>

namespace quillet::pathtext {

// The text before the last "/"; "/" when that "/" is the first character; the path itself
// when it holds no "/".
inline std::string_view parent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return path;
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

// The texts between "/" characters, empty ones dropped.
inline std::vector<std::string_view> components(std::string_view path) {
    return split(path, '/', EmptyPieces::dropped);
}

// The last component ("" when there is none).
inline std::string_view lastComponent(std::string_view path) {
    const auto all = components(path);
    return all.empty() ? std::string_view() : all.back();
}

// The path begins with the folder followed by "/" (for the folder "/", begins with "/").
inline bool isUnder(std::string_view path, std::string_view folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// A file name without its last extension, as the platform's path functions cut it: a
// leading dot starts no extension ("notes.v2.md" gives "notes.v2", ".env" stays ".env").
inline std::string_view withoutExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

inline bool isAtOrUnder(std::string_view path, std::string_view folder) {
    return path == folder || isUnder(path, folder);
}

} // namespace quillet::pathtext
