// Packs documents into one or more prompt parts for a web AI chat, each part under a token
// limit, with instructions that tell the model to wait for every part. Tokens are a cheap
// estimate: CJK characters one by one, other visible characters by fours. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct PromptTemplate {
    std::string id;
    std::string name;
    std::string intro;
    bool includesDiff = false;

    bool operator==(const PromptTemplate&) const = default;

    // "context", "review", "summary", "continue", in this order.
    static const std::vector<PromptTemplate>& builtIn();
};

// All four keys are required.
void to_json(nlohmann::json& json, const PromptTemplate& value);
void from_json(const nlohmann::json& json, PromptTemplate& value);

struct PromptItem {
    std::string path;
    std::string title;
    std::string content;             // the whole Markdown text
    std::optional<std::string> diff; // changes since the user last saw the document

    bool operator==(const PromptItem&) const = default;
};

struct PromptChunk {
    int index = 0; // from 0
    int total = 0;
    std::string text;
    int tokens = 0;

    bool operator==(const PromptChunk&) const = default;
};

struct PromptPacker {
    // At least one part, also for an empty list.
    static std::vector<PromptChunk> pack(const std::vector<PromptItem>& items,
                                         const PromptTemplate& promptTemplate, std::string_view question,
                                         int maxTokens);
    static int estimateTokens(std::string_view text);

private:
    static std::string fence(std::string_view text);
    static std::string fenced(std::string_view text);
    static std::vector<std::string> sections(const PromptItem& item, int number, bool includeDiff,
                                             int budget);
};

} // namespace quillet
