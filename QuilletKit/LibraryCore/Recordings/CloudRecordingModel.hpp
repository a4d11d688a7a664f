// Polish and summary over the user's OpenAI-compatible chat service, the one the AI organizer
// uses. Every request asks for a JSON answer in a fixed format, the answer is read tolerantly
// (text around the object is ignored), and the tokens of every request are reported before
// the answer is looked at, so an unusable answer still counts against the month's budget.
// An immutable value: the requests themselves go through `complete`, one at a time because
// the AI pass calls them in turn.
#pragma once

#include "LibraryCore/AI/ChatClient.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Recordings/RecordingLanguageModel.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet {

class CloudRecordingModel : public RecordingLanguageModel {
public:
    // The tokens of one request, as the chat service counts them, and one answer.
    using Usage = ChatClient::Usage;
    using Completion = ChatClient::Completion;
    // One JSON-mode chat completion (system message, user message, answer-token limit); throws
    // ChatClient::ChatError.
    using Complete =
        std::function<Completion(const std::string& system, const std::string& user, int maxTokens)>;
    // Safe to call from any thread.
    using OnUsage = std::function<void(const Usage&)>;

    static constexpr std::size_t polishCharacters = 2500;
    static constexpr std::size_t summaryCharacters = 40000;
    static constexpr int polishAnswerTokens = 6000;
    static constexpr int summaryAnswerTokens = 1500;

    // The polish prompt with its answer format.
    static const std::string& polishSystemPrompt();
    // A summarize or merge prompt with the summary's answer format appended.
    static std::string summarySystemPrompt(std::string_view prompt);

    CloudRecordingModel(Complete complete, OnUsage onUsage)
        : complete_(std::move(complete)), onUsage_(std::move(onUsage)) {}
    // Requests through the client (shared by every copy of the model).
    CloudRecordingModel(std::shared_ptr<const ChatClient> client, OnUsage onUsage);

    std::size_t polishChunk() const override { return polishCharacters; }
    std::size_t summaryChunk() const override { return summaryCharacters; }
    std::string polish(const std::string& text) const override;
    RecordingSummary summarize(const std::string& text) const override;
    RecordingSummary merge(const std::string& text) const override;

    // The JSON object from the first "{" to the last "}" of the trimmed answer, or nothing.
    static std::optional<JSON> object(const std::string& answer);
    // The summary in the answer, or nothing when the answer holds no JSON object. Points may
    // be strings or objects; blank texts and times that are not strings are dropped.
    static std::optional<RecordingSummary> parseSummary(const std::string& answer);

    // The service address with spaces and tabs trimmed, when it is an absolute URL with a
    // scheme and a host; nothing otherwise (the caller then turns to the on-device model).
    static std::optional<std::string> serviceAddress(const std::string& baseURL);
    // Throws RecordingAIError::budgetReached once the month's prompt and completion tokens
    // reach the limit.
    static void checkBudget(const Usage& monthUsage, std::int64_t monthlyTokenLimit);

private:
    Completion request(const std::string& system, const std::string& text, int maxTokens) const;
    RecordingSummary summary(const std::string& system, const std::string& text) const;

    Complete complete_;
    OnUsage onUsage_;
};

} // namespace quillet
