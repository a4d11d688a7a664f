// Where an exported recording note goes and how it gets there. The note never replaces a file:
// a taken name moves on to "x 2.md", "x 3.md", …, also when another program creates the name
// between the look and the write. The user's file name is cleaned the way suggested names are,
// so it cannot leave the chosen folder or hide the note. Plain file-system calls on the
// caller's thread; the open recording runs the write off the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillet::ExportedNote {

// The name with "/" made "-", ":" made "：", NUL removed, surrounding white space and leading
// dots dropped; empty when nothing is left.
std::string sanitizedName(std::string_view name);
// The cleaned name with ".md" added unless it already ends in it; `fallback` (already a valid
// name) when nothing of the name is left.
std::string noteName(std::string_view name, const std::string& fallback);
// The path itself when nothing lies there (a dangling link counts as something), else the
// first free "<base> n.md" in the same folder, n = 2, 3, …
std::string unusedPath(const std::string& path);
// Creates the folder with its parents, writes `text` under the first free name for `name`
// there and returns the note's path. The bytes are complete on disk before the name appears.
// Throws std::system_error or std::filesystem::filesystem_error. `beforeClaim` runs between
// choosing a free name and taking it, where another program may take it first.
std::string write(const std::string& folder, const std::string& name, std::string_view text,
                  const std::function<void(const std::string&)>& beforeClaim = {});

} // namespace quillet::ExportedNote
