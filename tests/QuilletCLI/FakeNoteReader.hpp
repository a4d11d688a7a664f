// A note reader over canned records that logs every operation it is asked for, so tests can
// check both what the tool printed and exactly what it asked the reader.
#pragma once

#include "LibraryCore/NoteReader/NoteReading.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {

// Shared by the test and by each reader its opener makes. Readers look the records up at call
// time, so a test may change them between runs.
struct FakeLibrary {
    std::vector<NoteSummary> notes;
    NoteContent page;
    NoteLinks links;
    std::vector<TagInfo> tags;
    std::vector<ProjectInfo> projects;
    // Thrown by every operation when set.
    std::optional<NoteReadError> failure;
    // Thrown by the opener for this many opens before it starts to succeed.
    int failingOpens = 0;

    // Counts attempts, including those that throw.
    int opens = 0;
    // One entry per operation, in call order, written as name(arguments) with commas and no spaces
    // between them; tests compare these strings verbatim.
    std::vector<std::string> calls;

    // The returned opener keeps a pointer to this library, which must therefore stay alive and in
    // place while the opener or its readers are used.
    NoteReaderOpener opener();
};

// Returns the canned records whatever the query, tag or limit; those show up only in the log.
class FakeNoteReader : public NoteReading {
public:
    explicit FakeNoteReader(FakeLibrary& library) : library_(library) {}

    std::vector<NoteSummary> search(const std::string& query, SearchMode mode, int64_t limit) override {
        log("search(" + query + "," + (mode == SearchMode::semantic ? "semantic" : "keyword") + "," +
            std::to_string(limit) + ")");
        return library_.notes;
    }
    NoteContent read(const std::string& reference, int64_t offset, int64_t maxCharacters) override {
        log("read(" + reference + "," + std::to_string(offset) + "," + std::to_string(maxCharacters) + ")");
        return library_.page;
    }
    std::vector<NoteSummary> recent(int64_t days, int64_t limit) override {
        log("recent(" + std::to_string(days) + "," + std::to_string(limit) + ")");
        return library_.notes;
    }
    std::vector<TagInfo> tags() override {
        log("tags()");
        return library_.tags;
    }
    std::vector<NoteSummary> notes(const std::string& tag, int64_t limit) override {
        log("notes(" + tag + "," + std::to_string(limit) + ")");
        return library_.notes;
    }
    NoteLinks links(const std::string& reference) override {
        log("links(" + reference + ")");
        return library_.links;
    }
    NoteSummary locate(const std::string& reference) override {
        log("locate(" + reference + ")");
        // at() throws std::out_of_range when a test has provided no notes.
        return library_.notes.at(0);
    }
    std::vector<ProjectInfo> projects() override {
        log("projects()");
        return library_.projects;
    }

private:
    // Called first in each operation. The call is recorded before the failure is thrown, so a
    // failing operation still appears in the log.
    void log(std::string call) {
        library_.calls.push_back(std::move(call));
        if (library_.failure) throw *library_.failure;
    }
    FakeLibrary& library_;
};

inline NoteReaderOpener FakeLibrary::opener() {
    return [this]() -> std::unique_ptr<NoteReading> {
        ++opens;
        // With failingOpens at 1 the first open throws and brings it to 0, and the second returns
        // a reader.
        if (failingOpens > 0) {
            --failingOpens;
            throw NoteReadError::noIndex();
        }
        return std::make_unique<FakeNoteReader>(*this);
    };
}

// Leaves snippet, summary and tags unset for the test to fill in.
inline NoteSummary sampleNote(int64_t id, std::string title) {
    NoteSummary note;
    note.id = id;
    note.title = std::move(title);
    // Built from note.title because the title parameter has already been moved from.
    note.path = "~/notes/" + note.title + ".md";
    note.source = "Obsidian 库";
    note.kind = "笔记";
    note.modified = "2025-03-07T09:05:02Z";
    return note;
}

} // namespace quillet::testing
