// Polish and summary of one recording through any RecordingLanguageModel. A transcript is cut
// into chunks the model announces it can take, and the model is called once per chunk, one
// call after another, on the caller's thread. Summaries come in two stages: one partial
// summary per chunk, then merge passes that fold the partials into one; every pass lowers the
// number of partials, so the passes end.
//
// Progress is a fraction from 0 to 1, reported on the calling thread; it ends at exactly 1.0
// and is never reported after a failure. The cancellation token is checked before each model
// call (CancellationError); a call already under way is not interrupted. A model's error ends
// the pass unchanged and drops what was received.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"
#include "LibraryCore/Recordings/RecordingLanguageModel.hpp"
#include "Platform/CancellationToken.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quillet {

struct RecordingAI {
    using Progress = std::function<void(double)>;

    // Groups texts in order, each group at most `limit` characters; a text longer than the
    // limit is cut into pieces of exactly `limit` characters (the last shorter) first; empty
    // texts are skipped.
    static std::vector<std::vector<std::string>> chunks(const std::vector<std::string>& texts,
                                                        std::size_t limit);

    // The polished chunks, trimmed, blank ones left out, separated by one blank line.
    static std::string polish(const Recording& recording, const RecordingLanguageModel& model,
                              const Progress& progress, const CancellationToken& cancellation = {});
    static RecordingSummary summarize(const Recording& recording, const RecordingLanguageModel& model,
                                      const Progress& progress, const CancellationToken& cancellation = {});
};

} // namespace quillet
