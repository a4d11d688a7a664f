/*
 * Sends polish and summary requests as JSON-mode chat completions and reads the answers back. Each
 * public request picks a system prompt that ends with the expected JSON form and goes through
 * request, which reports the tokens; object then finds the JSON in the answer. An answer without a
 * JSON object ends in a malformedResponse error, while a summary object with missing or mistyped
 * members is still accepted with those parts empty. The address and budget checks are static and
 * send nothing themselves.
 */
#include "LibraryCore/Recordings/CloudRecordingModel.hpp"

#include "LibraryCore/AI/ChatClient.hpp"
#include "LibraryCore/Recordings/RecordingAIError.hpp"
#include "LibraryCore/Recordings/RecordingPrompts.hpp"
#include "Platform/Unicode.hpp"

#include <curl/curl.h>
#include <memory>

namespace quillet {
namespace {

constexpr const char* answerLead = "\n只输出 JSON：";
// An empty sample of the answer. Its member names must stay the ones parseSummary and point look
// up, or those parts of a summary come back empty.
constexpr const char* summaryFormat =
    R"({"title": "", "abstract": [""], "points": [{"text": "", "time": "04:12"}], "todos": [""]})";

// The strings of an array entry, trimmed, without the blank ones.
std::vector<std::string> strings(const JSON& object, const char* key) {
    std::vector<std::string> result;
    const auto found = object.find(key);
    // A missing or mistyped list reads as empty, so one bad member does not cost the rest of the
    // summary.
    if (found == object.end() || !found->is_array()) return result;
    for (const auto& element : *found) {
        if (!element.is_string()) continue;
        const std::string_view text = unicode::trimmed(element.get_ref<const std::string&>());
        if (!text.empty()) result.emplace_back(text);
    }
    return result;
}

// A bare string becomes a point without a time, and an object needs a string "text". For example
// {"text": " a ", "time": ""} gives the text "a" and no time. Anything else yields nothing, and
// parseSummary leaves that point out.
std::optional<RecordingSummary::Point> point(const JSON& element) {
    if (element.is_string()) {
        const auto& text = element.get_ref<const std::string&>();
        if (text.empty()) return std::nullopt;
        return RecordingSummary::Point{text, std::nullopt};
    }
    if (!element.is_object()) return std::nullopt;
    const auto text = element.find("text");
    if (text == element.end() || !text->is_string()) return std::nullopt;
    RecordingSummary::Point point{
        std::string(unicode::trimmed(text->get_ref<const std::string&>(), unicode::isSpaceOrTab)),
        std::nullopt};
    if (point.text.empty()) return std::nullopt;
    if (const auto time = element.find("time"); time != element.end() && time->is_string()) {
        std::string value(unicode::trimmed(time->get_ref<const std::string&>(), unicode::isSpaceOrTab));
        if (!value.empty()) point.time = std::move(value);
    }
    return point;
}

} // namespace

// Wraps the client in a Complete, so both constructors lead to the same request path. The function
// holds a share of the client and keeps it alive; the client must not be null, as it is
// dereferenced at each request.
CloudRecordingModel::CloudRecordingModel(std::shared_ptr<const ChatClient> client, OnUsage onUsage)
    : complete_(
          [client = std::move(client)](const std::string& system, const std::string& user, int maxTokens) {
              return client->completeJSON(system, user, maxTokens);
          }),
      onUsage_(std::move(onUsage)) {}

// Built once, on first use, and returned by reference from then on.
const std::string& CloudRecordingModel::polishSystemPrompt() {
    static const std::string prompt =
        std::string(RecordingPrompts::polish) + answerLead + R"({"text": "润色后的正文"})";
    return prompt;
}

std::string CloudRecordingModel::summarySystemPrompt(std::string_view prompt) {
    return std::string(prompt) + answerLead + summaryFormat;
}

// The one way to the service for polish and summaries alike, so no request escapes the count. When
// complete_ throws there is no completion, and nothing is reported.
CloudRecordingModel::Completion CloudRecordingModel::request(const std::string& system,
                                                             const std::string& text, int maxTokens) const {
    Completion completion = complete_(system, text, maxTokens);
    // Counted before the answer is read: an answer we cannot use was still paid for.
    if (onUsage_) onUsage_(completion.usage);
    return completion;
}

std::string CloudRecordingModel::polish(const std::string& text) const {
    const Completion completion = request(polishSystemPrompt(), text, polishAnswerTokens);
    const auto answer = object(completion.content);
    if (answer) {
        const auto found = answer->find("text");
        // The text is returned as it stands, even when empty; only a missing or non-string "text"
        // is an error.
        if (found != answer->end() && found->is_string()) return found->get<std::string>();
    }
    throw ChatClient::ChatError::malformedResponse();
}

RecordingSummary CloudRecordingModel::summarize(const std::string& text) const {
    return summary(summarySystemPrompt(RecordingPrompts::summarize), text);
}

RecordingSummary CloudRecordingModel::merge(const std::string& text) const {
    return summary(summarySystemPrompt(RecordingPrompts::merge), text);
}

RecordingSummary CloudRecordingModel::summary(const std::string& system, const std::string& text) const {
    const Completion completion = request(system, text, summaryAnswerTokens);
    auto parsed = parseSummary(completion.content);
    if (!parsed) throw ChatClient::ChatError::malformedResponse();
    return std::move(*parsed);
}

std::optional<JSON> CloudRecordingModel::object(const std::string& answer) {
    const std::string_view text = unicode::trimmed(answer);
    // For an answer such as `Here: {"text":"a"} ok` the braces are at 6 and 17, and the 12
    // characters between them, both included, are parsed. Two separate objects in one answer make
    // a span that is not valid JSON and give nothing.
    const auto first = text.find('{');
    const auto last = text.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || first >= last)
        return std::nullopt;
    const std::string_view candidate = text.substr(first, last - first + 1);
    // The last argument turns parse exceptions off; bad JSON comes back as a discarded value
    // instead, tested on the next line.
    JSON json = JSON::parse(candidate.begin(), candidate.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// Each member is read on its own, so "{}" gives an empty summary rather than nothing.
std::optional<RecordingSummary> CloudRecordingModel::parseSummary(const std::string& answer) {
    const auto json = object(answer);
    if (!json) return std::nullopt;
    RecordingSummary summary;
    if (const auto points = json->find("points"); points != json->end() && points->is_array())
        for (const auto& element : *points)
            if (auto parsed = point(element)) summary.points.push_back(std::move(*parsed));
    if (const auto title = json->find("title"); title != json->end() && title->is_string())
        summary.title = std::string(unicode::trimmed(title->get_ref<const std::string&>()));
    summary.abstract = strings(*json, "abstract");
    summary.todos = strings(*json, "todos");
    return summary;
}

std::optional<std::string> CloudRecordingModel::serviceAddress(const std::string& baseURL) {
    std::string address(unicode::trimmed(baseURL, unicode::isSpaceOrTab));
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    // With no flags set, libcurl refuses text without a scheme instead of guessing one. This only
    // parses the address; no connection is made.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
    const bool hasHost = host[0] != '\0';
    // libcurl allocated the host string, so it is freed here, before either return, and only the
    // flag is used afterwards.
    curl_free(host);
    if (!hasHost) return std::nullopt;
    // The trimmed input is returned, not a form rebuilt by libcurl.
    return address;
}

void CloudRecordingModel::checkBudget(const Usage& monthUsage, std::int64_t monthlyTokenLimit) {
    // Reaching the limit exactly is enough: with a limit of 1000, 700 prompt and 300 completion
    // tokens throw, while 999 in all pass.
    if (monthUsage.promptTokens + monthUsage.completionTokens >= monthlyTokenLimit)
        throw RecordingAIError::budgetReached();
}

} // namespace quillet
