// The folder patterns the user excluded from AI, compiled once and then only read. A path is
// excluded when it lies inside one of the absolute prefixes, or when some of its folder names
// (never the file's own name) match a name sequence as consecutive folders. Every compiled set
// also excludes the Apple Notes mirror folder of the given home, whatever the list says, so
// mirrored notes never leave the application. Immutable, so any thread may use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class PathPatterns {
public:
    PathPatterns(const std::vector<std::string>& patterns, const std::string& home);

    bool matches(std::string_view path) const;

    // Lower-cased shell-wildcard pieces, each list matched against consecutive folder names.
    const std::vector<std::vector<std::string>>& names() const { return names_; }
    // Absolute folder paths in their written letter case; the mirror folder is always last.
    const std::vector<std::string>& prefixes() const { return prefixes_; }

    // The Apple Notes mirror folder of a home folder.
    static std::string appleNotesMirrorFolder(const std::string& home);

private:
    std::vector<std::vector<std::string>> names_;
    std::vector<std::string> prefixes_;
};

// Shell wildcard matching with the rules of fnmatch without flags ("*" and "?" also match a
// leading "." and "/", bracket expressions with ranges, negation and [:classes:], a backslash
// escapes the next character), over Unicode code points so that "?" is one character
// whatever the process's locale.
bool shellWildcardMatches(std::string_view pattern, std::string_view name);

} // namespace quillet
