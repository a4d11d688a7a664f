// What the library service announces through its one event stream. Events are only built and
// matched: switch on `kind()` (or std::visit the payload) and read the payload of that case.
#pragma once

#include "LibraryCore/Models/AIProgress.hpp"
#include "LibraryCore/Models/AppleNotesReport.hpp"
#include "LibraryCore/Models/ScanProgress.hpp"
#include "LibraryCore/Models/ScanReport.hpp"

#include <cstdint>
#include <set>
#include <variant>

namespace quillet {

struct LibraryEvent {
    // Declaration order matches the payload alternatives.
    enum class Kind {
        scanProgress,
        scanFinished,
        documentsChanged,
        aiProgress,
        semanticProgress,
        appleNotesSynced
    };

    struct DocumentsChanged {
        // Documents whose stored data changed; empty when the write concerned no particular
        // document (the application then reloads everything).
        std::set<std::int64_t> changed;
        // Those among `changed` whose text changed on disk; filled only by writes that pass
        // through the index's apply step.
        std::set<std::int64_t> contentChanged;
    };

    struct SemanticProgress {
        // Training: the word vectors are being trained (or wait for the running scan to end
        // before they are); `done` then counts the documents whose vectors stay valid.
        enum class Phase { embedding, training };

        std::int64_t done = 0;
        std::int64_t total = 0;
        Phase phase = Phase::embedding;

        bool operator==(const SemanticProgress&) const = default;
    };

    using Payload = std::variant<ScanProgress, ScanReport, DocumentsChanged, AIProgress, SemanticProgress,
                                 AppleNotesReport>;

    Payload payload;

    static LibraryEvent scanProgress(ScanProgress progress) { return {std::move(progress)}; }
    static LibraryEvent scanFinished(ScanReport report) { return {std::move(report)}; }
    static LibraryEvent documentsChanged(std::set<std::int64_t> changed,
                                         std::set<std::int64_t> contentChanged) {
        return {DocumentsChanged{std::move(changed), std::move(contentChanged)}};
    }
    static LibraryEvent aiProgress(AIProgress progress) { return {std::move(progress)}; }
    static LibraryEvent semanticProgress(std::int64_t done, std::int64_t total,
                                         SemanticProgress::Phase phase = SemanticProgress::Phase::embedding) {
        return {SemanticProgress{done, total, phase}};
    }
    static LibraryEvent appleNotesSynced(AppleNotesReport report) { return {std::move(report)}; }

    Kind kind() const { return static_cast<Kind>(payload.index()); }

    // The payload when the event is of that case, else null.
    template <typename T> const T* as() const { return std::get_if<T>(&payload); }
};

} // namespace quillet
