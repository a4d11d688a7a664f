/*
 * Exports text as a Markdown file under a name no other file holds. The text first goes to a
 * temporary file in the target folder; a loop then picks a free name and renames onto it without
 * replacing, and looks again when the name was taken meanwhile. The check for a free name is
 * therefore only a guess, and the rename decides.
 */
#include "Recording/ExportedNote.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/Unicode.hpp"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::ExportedNote {
namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

std::string sanitizedName(std::string_view name) {
    std::string cleaned;
    for (const char c : name) {
        if (c == '/')
            cleaned += '-';
        else if (c == ':')
            cleaned += "：";
        else if (c != '\0')
            cleaned += c;
    }
    // Trimming comes first so that dots behind white space are found: " ..a/b " becomes "..a-b"
    // and then "a-b".
    std::string_view rest = unicode::trimmed(cleaned);
    while (!rest.empty() && rest.front() == '.')
        rest.remove_prefix(1);
    return std::string(unicode::trimmed(rest));
}

std::string noteName(std::string_view name, const std::string& fallback) {
    std::string cleaned = sanitizedName(name);
    if (cleaned.empty() || cleaned == ".md") return fallback;
    if (!cleaned.ends_with(".md")) cleaned += ".md";
    return cleaned;
}

std::string unusedPath(const std::string& path) {
    if (!exists(path)) return path;
    const std::filesystem::path original(path);
    const std::string folder = original.parent_path().string();
    // Only the last extension is cut off, so a taken "a.b.md" leads to "a.b 2.md".
    const std::string base = original.stem().string();
    for (long n = 2;; ++n) {
        std::string candidate = folder + "/" + base + " " + std::to_string(n) + ".md";
        if (!exists(candidate)) return candidate;
    }
}

std::string write(const std::string& folder, const std::string& name, std::string_view text,
                  const std::function<void(const std::string&)>& beforeClaim) {
    std::filesystem::create_directories(folder);
    // A note is an ordinary document, readable as the user's others are.
    const std::string temporary = AtomicFile::writeTemporary(folder, text, 0644, folder);
    try {
        // Each lost race makes the taken name visible to the next look, so this ends.
        for (;;) {
            const std::string target = unusedPath(folder + "/" + name);
            if (beforeClaim) beforeClaim(target);
            if (AtomicFile::renameWithoutReplacing(temporary, target)) {
                AtomicFile::syncFolder(folder);
                return target;
            }
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        // Reached also when beforeClaim throws, so a failed export leaves no temporary file
        // behind.
        throw;
    }
}

} // namespace quillet::ExportedNote
