// Showing a file in the desktop's file manager: the freedesktop FileManager1 interface on the
// session bus selects the file in a window of its folder. Answers whether the file manager took
// the request, so a caller can fall back to opening the containing folder.
#pragma once

#include <string>
#include <vector>

namespace quillet {

class FileManager {
public:
    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* path = "/org/freedesktop/FileManager1";

    static bool showItem(const std::string& filePath);
    // Shows several files in one request, each selected in its folder's window.
    static bool showItems(const std::vector<std::string>& filePaths);
};

} // namespace quillet
