/*
 * Reads and writes the application's settings, with a fallback for each value that is missing or
 * of the wrong type. Every access goes through `settings()`, which prepares the file's permissions
 * and opens a fresh QSettings. Structured values (rules, filter, AI settings) are kept as JSON
 * text through `decodeStored` and `encodeStored`; simple ones are stored directly. Reading has no
 * effect on the stored values except in `filter`, which saves its first choice.
 */
#include "Model/Preferences.hpp"

#include "LibraryCore/LibraryLocation.hpp"

#include <QStandardPaths>
#include <QStringList>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {
namespace {

// None when the key is missing or holds no text, so that callers can put their default in its
// place with `value_or`.
template <class T> std::optional<T> decodeStored(const char* key) {
    auto text = Preferences::storedText(key);
    if (!text) return std::nullopt;
    return decodeJSONText<T>(*text);
}

template <class T> void encodeStored(const char* key, const T& value) {
    try {
        Preferences::storeText(key, encodeJSONText(value));
    } catch (const std::exception&) {
        // A value that cannot be encoded removes the key, so the next read falls back to the
        // default rather than to an outdated value.
        Preferences::settings().remove(key);
    }
}

// Stricter than `storedText`: only a QString counts, and a byte array or a list gives none.
std::optional<std::string> storedString(const char* key) {
    auto value = Preferences::settings().value(key);
    if (!value.isValid() || value.userType() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

} // namespace

QSettings Preferences::settings() {
    // Once per settings file (tests move it): the folder and the file are made owner-only, the
    // file created empty when missing so that its first write already keeps that mode.
    static std::string secured;
    const std::string file = QSettings(organisation, application).fileName().toStdString();
    // Compares the path rather than a plain done flag, so a changed settings location is prepared
    // again, while repeated calls for the same file skip the work.
    if (file != secured) {
        const std::string folder = std::filesystem::path(file).parent_path().string();
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        ::chmod(folder.c_str(), 0700);
        // O_NOFOLLOW makes the open fail on a symbolic link, so the mode of a link's target is
        // left alone. The mode given here applies only to a file being created; the `fchmod` below
        // covers one that exists already.
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor >= 0) {
            ::fchmod(descriptor, 0600);
            ::close(descriptor);
        }
        secured = file;
    }
    // QSettings can be neither copied nor moved; returning the temporary directly builds it in the
    // caller's place, which a named local variable would not allow.
    return QSettings(organisation, application);
}

std::string_view rawValue(SearchMode mode) {
    return mode == SearchMode::semantic ? "semantic" : "keyword";
}

std::optional<std::string> Preferences::storedText(const char* key) {
    auto value = settings().value(key);
    if (!value.isValid()) return std::nullopt;
    if (value.userType() == QMetaType::QByteArray) return value.toByteArray().toStdString();
    if (value.userType() == QMetaType::QString) return value.toString().toUtf8().toStdString();
    return std::nullopt;
}

void Preferences::storeText(const char* key, const std::string& text) {
    settings().setValue(key, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string Preferences::newNoteFolder() {
    if (auto stored = storedString("notes.newFolder")) return *stored;
    // The documents folder may carry a localised name; the user-dirs file says which.
    auto documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With home "/home/ana" the result is then "/home/ana/Documents/Quillet".
    if (documents.isEmpty()) documents = QString::fromStdString(LibraryLocation::homeFolder()) + "/Documents";
    return documents.toStdString() + "/Quillet";
}

std::vector<std::string> Preferences::roots() {
    auto value = settings().value("scan.roots");
    // Both types are accepted because a list with a single entry comes back from an INI file as a
    // plain string; `toStringList` turns "/srv/notes" into a list of one.
    if (value.isValid() &&
        (value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QString)) {
        std::vector<std::string> roots;
        for (const auto& root : value.toStringList())
            roots.push_back(root.toStdString());
        return roots;
    }
    return {LibraryLocation::homeFolder()};
}

void Preferences::setRoots(const std::vector<std::string>& roots) {
    QStringList list;
    for (const auto& root : roots)
        list << QString::fromStdString(root);
    settings().setValue("scan.roots", list);
}

ScanRules Preferences::rules() {
    return decodeStored<ScanRules>("scan.rules").value_or(ScanRules::defaultRules());
}

void Preferences::setRules(const ScanRules& rules) {
    // Default rules are not written down but clear the key, so someone who never changed them
    // follows `defaultRules()` if it changes later.
    if (rules == ScanRules::defaultRules()) {
        settings().remove("scan.rules");
        return;
    }
    encodeStored("scan.rules", rules);
}

// Without a stored filter, an existing database file marks an installation already in use and
// gives the default filter; no database gives the first-run one. The choice is saved at once,
// since the index created later would otherwise turn a first run into the other case on the next
// call.
ImportFilter Preferences::filter() {
    if (auto stored = decodeStored<ImportFilter>("scan.filter")) return *stored;
    struct stat info {};
    bool indexExists = ::stat(LibraryLocation::defaultDatabasePath().c_str(), &info) == 0;
    ImportFilter chosen = indexExists ? ImportFilter::defaultFilter() : ImportFilter::firstRun();
    setFilter(chosen);
    return chosen;
}

void Preferences::setFilter(const ImportFilter& filter) {
    encodeStored("scan.filter", filter);
}

AISettings Preferences::aiSettings() {
    return decodeStored<AISettings>("ai.settings").value_or(AISettings());
}

void Preferences::setAISettings(const AISettings& settings) {
    encodeStored("ai.settings", settings);
}

SearchMode Preferences::searchMode() {
    // A missing value compares unequal to the text, so it ends as keyword search, as does any
    // unknown word.
    return storedString("search.mode") == "semantic" ? SearchMode::semantic : SearchMode::keyword;
}

void Preferences::setSearchMode(SearchMode mode) {
    // Passing `data()` without a length works because `rawValue` returns whole string literals,
    // which end in a null; `setSort` passes the length and needs no such guarantee.
    settings().setValue("search.mode", QString::fromUtf8(rawValue(mode).data()));
}

DocumentSort Preferences::sort() {
    auto stored = storedString("list.sort");
    if (!stored) return DocumentSort::modified;
    // A stored name that is not recognised falls back to sorting by modification, like a missing
    // one.
    return documentSortFromStored(*stored).value_or(DocumentSort::modified);
}

void Preferences::setSort(DocumentSort sort) {
    auto raw = storedName(sort);
    settings().setValue("list.sort", QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
}

std::int64_t Preferences::dismissedDuplicateCount() {
    bool ok = false;
    // Numbers come back from an INI file as text, so "12" is converted to 12; a missing or
    // non-numeric value leaves `ok` false and counts as 0.
    auto count = settings().value("duplicates.dismissedCount").toLongLong(&ok);
    return ok ? count : 0;
}

// A missing key gives an empty set, and repeated entries merge into one.
std::set<std::string> Preferences::dismissedHeldProjects() {
    std::set<std::string> roots;
    for (const auto& root : settings().value("heldProjects.dismissed").toStringList())
        roots.insert(root.toStdString());
    return roots;
}

void Preferences::setDismissedDuplicateCount(std::int64_t count) {
    settings().setValue("duplicates.dismissedCount", static_cast<qlonglong>(count));
}

void Preferences::setDismissedHeldProjects(const std::set<std::string>& roots) {
    QStringList stored;
    for (const auto& root : roots)
        stored.push_back(QString::fromStdString(root));
    settings().setValue("heldProjects.dismissed", stored);
}

std::optional<std::string> Preferences::notesContainer() {
    auto stored = storedString("appleNotes.container");
    // An empty stored name counts as no container, so callers have one case to test.
    if (!stored || stored->empty()) return std::nullopt;
    return stored;
}

} // namespace quillet
