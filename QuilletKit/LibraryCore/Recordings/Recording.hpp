// One recording's metadata: its transcript segments, the moments the user marked, the AI's
// results and where its audio lies, plus the text forms derived from it. A plain value with
// no shared state; copies travel between the recorder, the AI passes and the export.
//
// The metadata file is one pretty-printed JSON object (keys ascending, "/" escaped as "\/",
// `createdAt` in UTC whole seconds). Reading is tolerant of extra keys and null optionals and
// strict about everything else: a file it cannot read is no recording at all. Because the id
// and the audio extension become parts of file names, a file whose id could leave the
// recordings folder (a "/", a NUL, a leading ".") or whose extension is not 1–10 ASCII
// letters and digits is unreadable too, and such a record is never written.
#pragma once

#include "LibraryCore/Recordings/RecordingSummary.hpp"
#include "Platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct Recording {
    enum class State { recording, needsTranscription, ready };

    struct Segment {
        double start = 0;
        double end = 0;
        std::string text;

        bool operator==(const Segment&) const = default;
    };

    // A record that has no file form: a time that is not finite, a start date outside the
    // years 0000–9999, or an id or audio extension that is unsafe as part of a file name.
    class EncodingError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    std::string id;
    std::string title;
    Date createdAt;
    double duration = 0;
    std::optional<std::string> locale;
    State state = State::recording;
    std::vector<Segment> segments;
    std::vector<double> marks;
    std::optional<std::string> polished;
    std::optional<RecordingSummary> summary;
    std::optional<std::string> exportedPath;
    std::string audioExtension;

    bool operator==(const Recording&) const = default;

    // Joins texts as the transcript reads: each trimmed, blanks skipped, one space only between
    // ASCII letters, digits or punctuation and a following ASCII letter or digit.
    static std::string joined(const std::vector<std::string>& texts);
    // One line per segment: "[mm:ss]" (with "【重点】" when marked), a space and the text.
    std::string timedTranscript() const;
    // User-perceived characters of all segment texts as stored.
    std::int64_t characterCount() const;
    // A mark lies within a second of the segment (both bounds included).
    bool isMarked(const Segment& segment) const;

    // The id and audio extension may safely name files inside the recordings folder.
    static bool isSafeID(std::string_view id);
    static bool isSafeAudioExtension(std::string_view extension);

    // The metadata file's bytes; throws EncodingError.
    std::string metadataJSON() const;
    // Nothing for bytes that are not a readable metadata file.
    static std::optional<Recording> fromMetadataJSON(std::string_view bytes);
};

std::string_view storedName(Recording::State state);
std::optional<Recording::State> recordingStateFromStored(std::string_view name);

} // namespace quillet
