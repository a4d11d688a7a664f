// The model's settings in the application's QSettings (organisation and application
// "cn.ferrow.quillet"). Keys are the product's own; records are stored as their UTF-8 JSON
// text. A missing or undecodable value reads as its default without a message; a value that
// cannot be encoded removes its key. Main thread only.
#pragma once

#include "LibraryCore/Models/AISettings.hpp"
#include "LibraryCore/Models/DocumentSort.hpp"
#include "LibraryCore/Models/ImportFilter.hpp"
#include "LibraryCore/Models/ScanRules.hpp"

#include <QSettings>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillet {

enum class SearchMode { keyword, semantic };

class Preferences {
public:
    static constexpr const char* organisation = "cn.ferrow.quillet";
    static constexpr const char* application = "cn.ferrow.quillet";

    // The settings file and its folder are made owner-only at the first call for that file
    // (the file is created empty when missing; later writes keep its mode).
    static QSettings settings();

    // "notes.newFolder", else the folder "Quillet" in the XDG documents folder. Not created here.
    static std::string newNoteFolder();
    // "scan.roots", else the home folder alone.
    static std::vector<std::string> roots();
    static void setRoots(const std::vector<std::string>& roots);
    static ScanRules rules();
    // Rules equal to the default remove the key.
    static void setRules(const ScanRules& rules);
    // When nothing decodable is stored: the default filter when an index file exists, else the
    // first-run filter; the choice is stored at once so it stays fixed.
    static ImportFilter filter();
    static void setFilter(const ImportFilter& filter);
    static AISettings aiSettings();
    static void setAISettings(const AISettings& settings);
    static SearchMode searchMode();
    static void setSearchMode(SearchMode mode);
    static DocumentSort sort();
    static void setSort(DocumentSort sort);
    static std::int64_t dismissedDuplicateCount();
    static void setDismissedDuplicateCount(std::int64_t count);
    static std::set<std::string> dismissedHeldProjects();
    // A string array, in no particular order.
    static void setDismissedHeldProjects(const std::set<std::string>& roots);
    // Where the Apple Notes container is read from; none by default on Linux.
    static std::optional<std::string> notesContainer();

    // Stored JSON text, or none when the key is absent.
    static std::optional<std::string> storedText(const char* key);
    static void storeText(const char* key, const std::string& text);
};

std::string_view rawValue(SearchMode mode);

} // namespace quillet
