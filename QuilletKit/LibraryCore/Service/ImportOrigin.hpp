// Where an imported note came from, kept in the note's own extended attribute
// "user.cn.ferrow.quillet.import-origin" as compact JSON: the source (a standardized file path
// or a link), the source's hash at import time, the hash of the note as written and the time.
// It travels with the note (renames, copies that keep attributes) and is what lets a later
// import find, compare and replace the note, and lets the Trash take the assets folder along.
#pragma once

#include "Platform/Date.hpp"

#include <optional>
#include <string>

namespace quillet {

struct ImportOrigin {
    std::string source;
    std::string sourceHash;
    std::string noteHash; // SHA-256 of the note's bytes as the import wrote them
    Date importedAt;

    static constexpr const char* attributeName = "user.cn.ferrow.quillet.import-origin";

    // Nothing when the attribute is absent, unreadable, empty or not an object with all four keys.
    static std::optional<ImportOrigin> read(const std::string& note);
    // Sets (creates or replaces) the attribute; a failure leaves the note without an origin.
    void write(const std::string& note) const;

    bool operator==(const ImportOrigin&) const = default;
};

// An earlier import of the same source found in a folder.
struct PreviousImport {
    std::string note;
    bool isNoteModified = false;  // the note's bytes no longer have the recorded hash (or are unreadable)
    bool isSourceChanged = false; // the source no longer has the recorded hash (or is unreadable)
    bool operator==(const PreviousImport&) const = default;
};

} // namespace quillet
