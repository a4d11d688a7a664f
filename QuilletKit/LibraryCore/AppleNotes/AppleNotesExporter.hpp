// One pass of the Apple Notes mirror: brings the mirror folder in step with the Notes database.
// It writes one read-only Markdown file per unlocked note below account and folder
// subfolders, copies the attachment files the notes show into ".attachments", removes what is
// gone (old note files, unreferenced copies, emptied folders) and replaces the manifest last,
// so a pass that ends early leaves the previous manifest in force. Notes whose manifest entry
// still matches cost a lookup and a file test; unchanged bytes are never rewritten.
// Names on disk come from database text, so every one is reduced to safe characters, and the
// clean-up never follows a manifest path that is absolute or climbs with "..".
// A pass runs on the caller's thread; one pass at a time per mirror folder.
#pragma once

#include "LibraryCore/AppleNotes/AppleNotesMarkdown.hpp"
#include "LibraryCore/AppleNotes/AppleNotesStore.hpp"
#include "LibraryCore/Models/AppleNotesReport.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class AppleNotesExporter {
public:
    // What the last pass did to the disk, for progress and measurement.
    struct Activity {
        std::int64_t notesWritten = 0;      // note files whose bytes were written
        std::int64_t attachmentsCopied = 0; // attachment files copied
        std::int64_t removed = 0;           // note files, attachment copies and folders removed
    };

    // Attachment files above this size are never copied.
    static constexpr std::int64_t maximumAttachmentSize = 50 * 1024 * 1024;

    explicit AppleNotesExporter(std::string mirror) : mirror_(std::move(mirror)) {}

    // Throws (filesystem or database errors); files written before the error stay, and the old
    // manifest stays in force.
    AppleNotesReport exportFrom(AppleNotesStore& store);

    const Activity& activity() const { return activity_; }
    const std::string& mirror() const { return mirror_; }

    // ASCII letters, digits and "-" of the text, in order.
    static std::string safeASCII(std::string_view text);
    // The note identifier after the first "note/" of a Notes link, up to "?", "/" or "#".
    static std::optional<std::string> noteID(std::string_view link);
    // The file name (without ".md") of a note: its identifier's safe characters, or its
    // primary key when none are left.
    static std::string fileStem(const AppleNotesStore::Note& note);

private:
    struct Pass;

    std::string mirror_;
    Activity activity_;
};

} // namespace quillet
