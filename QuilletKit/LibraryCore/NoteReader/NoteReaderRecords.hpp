// The plain records the read-only note reader answers with, and its one error type. They are
// the wire format of the MCP tools and of the command-line tool's JSON output, so their JSON
// keys, and which keys are left out when a value is absent, must not drift: an absent optional
// is never written as null, and arrays are always written, empty when there is nothing in them.
#pragma once

#include "Platform/Date.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet {

// One note.
struct NoteSummary {
    int64_t id = 0;
    std::string title;
    std::string path; // the display path (home shortened to "~")
    std::optional<std::string> project;
    std::string source;   // display name of the document's source
    std::string kind;     // display name of the document's kind
    std::string modified; // ISO 8601, UTC, whole seconds
    std::vector<std::string> tags;
    std::optional<std::string> summary;
    std::optional<std::string> snippet; // search results only

    bool operator==(const NoteSummary&) const = default;
};

// One page of a note's text. Offsets and counts are in user-perceived characters.
struct NoteContent {
    NoteSummary note; // never carries a snippet
    std::string content;
    int64_t totalCharacters = 0;
    int64_t offset = 0; // may exceed totalCharacters
    bool hasMore = false;
    bool mayBeOutdated = false;

    bool operator==(const NoteContent&) const = default;
};

// One link of a note, outgoing or incoming.
struct NoteLink {
    std::string title;
    std::optional<std::string> path;    // absent for an unresolved or private outgoing target
    int64_t line = 0;                   // 1-based
    std::optional<std::string> context; // incoming links only, present even when empty

    bool operator==(const NoteLink&) const = default;
};

struct NoteLinks {
    std::vector<NoteLink> outgoing;
    std::vector<NoteLink> backlinks;

    bool operator==(const NoteLinks&) const = default;
};

struct TagInfo {
    std::string name;
    int64_t count = 0;
    std::optional<std::string> emoji;

    bool operator==(const TagInfo&) const = default;
};

struct ProjectInfo {
    std::string name;
    std::optional<std::string> path; // absent for the group without a project root
    int64_t count = 0;

    bool operator==(const ProjectInfo&) const = default;
};

// The name of the project group whose documents have no project root.
inline constexpr const char* unassignedProjectName = "未归属项目";

// Why the reader could not answer. The message is the user-facing sentence, shown unchanged
// by the command-line tool and returned as the text of a failed MCP tool call.
class NoteReadError : public std::runtime_error {
public:
    enum class Case { notFound, privateNote, noIndex, outdatedIndex, unreadableIndex };

    // The reference exactly as the caller passed it, untrimmed.
    static NoteReadError notFound(const std::string& reference);
    // The document's full indexed path, never the shortened display path.
    static NoteReadError privateNote(const std::string& path);
    static NoteReadError noIndex();
    static NoteReadError outdatedIndex();
    // The index file exists but SQLite cannot read it (not a database, damaged, tables
    // missing): a Chinese sentence with the file's path first, SQLite's own text after it.
    static NoteReadError unreadableIndex(const std::string& path, const std::string& databaseText);

    Case errorCase() const { return case_; }
    const std::string& payload() const { return payload_; }
    bool operator==(const NoteReadError& other) const {
        return case_ == other.case_ && payload_ == other.payload_;
    }

private:
    NoteReadError(Case errorCase, std::string payload, const std::string& message)
        : std::runtime_error(message), case_(errorCase), payload_(std::move(payload)) {}
    Case case_;
    std::string payload_;
};

// A path under `home` written as "~/..."; every other path, including one that merely begins
// with the same characters (/Users/anna against /Users/ann), is written in full. Text is
// compared, not file identities.
std::string displayPath(const std::string& path, const std::string& home);

// The modification time as ISO 8601 in UTC to whole seconds ("2025-03-07T09:05:02Z"); the
// fraction of a second is truncated toward the earlier second.
std::string iso8601Timestamp(Date date);

// JSON coding. Decoding throws nlohmann::json::exception when a required key is missing or
// has the wrong type; a missing optional key decodes as absent.
void to_json(nlohmann::json& json, const NoteSummary& value);
void from_json(const nlohmann::json& json, NoteSummary& value);
void to_json(nlohmann::json& json, const NoteContent& value);
void from_json(const nlohmann::json& json, NoteContent& value);
void to_json(nlohmann::json& json, const NoteLink& value);
void from_json(const nlohmann::json& json, NoteLink& value);
void to_json(nlohmann::json& json, const NoteLinks& value);
void from_json(const nlohmann::json& json, NoteLinks& value);
void to_json(nlohmann::json& json, const TagInfo& value);
void from_json(const nlohmann::json& json, TagInfo& value);
void to_json(nlohmann::json& json, const ProjectInfo& value);
void from_json(const nlohmann::json& json, ProjectInfo& value);

} // namespace quillet
