// The notes the desktop actions see, each read through a read-only note reader of its own,
// opened for the one call and closed after it: the same reader and the same privacy filter as
// the command-line tool, so notes of the ignored tier or under a folder excluded from AI never
// leave, not even when asked for by id. Blocking; call off the main thread. Failures are thrown
// with the reader's Chinese descriptions ("还没有索引：…").
#pragma once

#include <QJsonObject>
#include <cstdint>
#include <string>
#include <vector>

namespace quillet {

// A note as the actions hand it out.
struct NoteEntity {
    std::string id; // the decimal row id
    std::string title;
    std::string path; // "~/…" inside the home folder
    std::vector<std::string> tags;
    std::string summary; // empty without an AI summary

    QJsonObject json() const;
};

class NoteQuery {
public:
    // The notes of the identifiers, in their order; unknown, failing and private ones left out.
    static std::vector<NoteEntity> entities(const std::vector<std::string>& identifiers);
    // Keyword search for the note picker, at most 20.
    static std::vector<NoteEntity> entitiesMatching(const std::string& text);
    // Notes changed in the last 7 days, at most 20.
    static std::vector<NoteEntity> suggestedEntities();

    static std::vector<NoteEntity> search(const std::string& query, bool semantic, std::int64_t limit);
    static std::vector<NoteEntity> recent(std::int64_t days, std::int64_t limit);
    // The note the reference names, private or not (a note just created).
    static NoteEntity located(const std::string& reference);
    // The whole text of a note; refuses private notes.
    static std::string content(const std::string& identifier);
};

} // namespace quillet
