/*
 * Keeps a recording as two files in one folder, metadata JSON and audio, that share the
 * recording's id as their stem. Paths come from plainly joining folder, id and extension, so
 * save() encodes the record before it touches the folder and trash() checks both parts before it
 * forms a path. list() rebuilds records from the JSON files alone and does not look for the audio.
 */
#include "LibraryCore/Recordings/RecordingStore.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Recordings/RecordingDates.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Trash.hpp"
#include "Platform/UserDirectories.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Whether anything, a dangling symbolic link included, has this name.
bool entryExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

void checkSafe(const Recording& recording) {
    if (!Recording::isSafeID(recording.id) || !Recording::isSafeAudioExtension(recording.audioExtension))
        throw Recording::EncodingError("录音的编号或音频扩展名不能用作文件名。");
}

} // namespace

std::string RecordingStore::defaultFolder() {
    const std::string home = LibraryLocation::homeFolder();
    // A documents folder the user-dirs file switched off means the home folder itself.
    const auto documents = UserDirectories::forHome(home).documents.value_or(home);
    return documents + "/Quillet 录音";
}

std::string RecordingStore::newID(Date date) const {
    const auto fields = RecordingDates::localFields(date);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d%02d%02d", fields.year, fields.month, fields.day,
                  fields.hour, fields.minute, fields.second);
    const std::string base = text;
    std::string candidate = base;
    // If "2025-03-04 091500.json" exists, the next candidate is "2025-03-04 091500 2", and the
    // first free one is returned.
    for (int counter = 2; entryExists(metadataURL(candidate)); ++counter)
        candidate = base + " " + std::to_string(counter);
    return candidate;
}

std::string RecordingStore::metadataURL(const std::string& id) const {
    return folder_ + "/" + id + ".json";
}

std::string RecordingStore::audioURL(const Recording& recording) const {
    return folder_ + "/" + recording.id + "." + recording.audioExtension;
}

void RecordingStore::save(const Recording& recording) const {
    // Encoding first: a record without file form leaves the folder untouched.
    const std::string bytes = recording.metadataJSON();
    fs::create_directories(folder_);
    AtomicFile::write(metadataURL(recording.id), bytes);
}

std::vector<Recording> RecordingStore::list() const {
    std::vector<Recording> recordings;
    // A failure to open or advance the listing ends the loop through this code instead of
    // throwing; records read so far are still sorted and returned.
    std::error_code error;
    for (fs::directory_iterator it(folder_, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const fs::path& path = it->path();
        // Kept apart from the loop's error code, so one entry whose type can't be read is skipped
        // without ending the listing.
        std::error_code ignored;
        if (path.extension() != ".json" || !fs::is_regular_file(path, ignored)) continue;
        const auto bytes = readFile(path);
        if (!bytes) continue;
        if (auto recording = Recording::fromMetadataJSON(*bytes)) recordings.push_back(std::move(*recording));
    }
    std::stable_sort(recordings.begin(), recordings.end(),
                     [](const Recording& a, const Recording& b) { return a.createdAt > b.createdAt; });
    return recordings;
}

void RecordingStore::trash(const Recording& recording) const {
    checkSafe(recording);
    // The audio goes first: if its move throws, the metadata remains, so list() can still find the
    // recording for another attempt.
    for (const auto& path : {audioURL(recording), metadataURL(recording.id)})
        if (entryExists(path)) Trash::moveToTrash(path);
}

} // namespace quillet
