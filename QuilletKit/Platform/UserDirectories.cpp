// The user-dirs file holds shell-style assignments: XDG_DOWNLOAD_DIR="$HOME/下载". Values are
// "$HOME/..." or absolute paths; a backslash escapes the next character.
#include "Platform/UserDirectories.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillet {
namespace {

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return matters only at the end: getline splits at the line feed and leaves it
    // behind when the file has CRLF line ends.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The folder a value names, or nothing for a value that is neither "$HOME/..." nor absolute.
// A value naming the home folder itself disables the entry ("" is returned).
std::optional<std::string> resolveValue(std::string_view raw, std::string_view home) {
    // The size test comes first so that a lone quote cannot count as both the opening and the
    // closing one.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
    raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash in last place has nothing to escape and is kept as an ordinary character.
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value.push_back(raw[i]);
    }
    std::string path;
    // rfind at position 0 is a prefix test, and the slash in it keeps "$HOMEWORK/a" from matching.
    // substr(5) drops "$HOME" but keeps the slash: with home "/home/u", "$HOME/下载" becomes
    // "/home/u/下载".
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0)
        path = std::string(home) + value.substr(5);
    else if (!value.empty() && value.front() == '/')
        path = value;
    else
        return std::nullopt;
    // Without this "$HOME/" would not equal home below and would not disable its entry. The size
    // test keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == home) return std::string();
    return path;
}

} // namespace

UserDirectories UserDirectories::fallback(std::string_view home) {
    const std::string h(home);
    return {h + "/Desktop", h + "/Documents", h + "/Downloads"};
}

UserDirectories UserDirectories::parse(std::string_view contents, std::string_view home) {
    UserDirectories directories = fallback(home);
    std::istringstream lines{std::string(contents)};
    std::string line;
    while (std::getline(lines, line)) {
        // text and key are views into line, so they hold only until the next getline.
        const std::string_view text = trimmedBlanks(line);
        if (text.empty() || text.front() == '#') continue;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmedBlanks(text.substr(0, equals));
        std::optional<std::string>* slot = key == "XDG_DESKTOP_DIR"     ? &directories.desktop
                                           : key == "XDG_DOCUMENTS_DIR" ? &directories.documents
                                           : key == "XDG_DOWNLOAD_DIR"  ? &directories.downloads
                                                                        : nullptr;
        if (!slot) continue;
        // No value leaves the slot as it was, an empty one clears it and a path replaces it, so
        // the last usable line for a key wins.
        const auto value = resolveValue(trimmedBlanks(text.substr(equals + 1)), home);
        if (!value) continue;
        *slot = value->empty() ? std::nullopt : std::optional<std::string>(*value);
    }
    return directories;
}

UserDirectories UserDirectories::forHome(std::string_view home) {
    std::string file = std::string(home) + "/.config/user-dirs.dirs";
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* currentHome = std::getenv("HOME");
    // The environment describes the current user only; for another home its config folder would
    // supply the wrong person's entries.
    if (configHome && configHome[0] == '/' && currentHome && home == currentHome)
        file = std::string(configHome) + "/user-dirs.dirs";
    std::ifstream in(file, std::ios::binary);
    if (!in) return fallback(home);
    std::stringstream contents;
    contents << in.rdbuf();
    return parse(contents.str(), home);
}

} // namespace quillet
