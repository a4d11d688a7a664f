// What polish and summary need of a language model: how many characters one request may
// carry, and three requests. The cloud chat model and the on-device model implement it;
// requests block the calling thread and may throw any error, which reaches the caller of
// the AI pass unchanged.
#pragma once

#include "LibraryCore/Recordings/RecordingSummary.hpp"

#include <cstddef>
#include <string>

namespace quillet {

class RecordingLanguageModel {
public:
    virtual ~RecordingLanguageModel() = default;

    // The most user-perceived characters one polish request is given; positive.
    virtual std::size_t polishChunk() const = 0;
    // The most user-perceived characters one summarize or merge request is given; positive.
    virtual std::size_t summaryChunk() const = 0;
    // One chunk of transcript text, polished (the caller trims the answer).
    virtual std::string polish(const std::string& text) const = 0;
    // The summary of one chunk of the timed transcript.
    virtual RecordingSummary summarize(const std::string& text) const = 0;
    // One summary made of several rendered partial summaries.
    virtual RecordingSummary merge(const std::string& text) const = 0;
};

} // namespace quillet
