// The request the tagging loop sends for one document: a fixed system message and a user
// message made of the instructions, the existing tag names, and the document's payload.
#pragma once

#include "LibraryCore/AI/AIPayload.hpp"

#include <string>
#include <vector>

namespace quillet {

struct AIPrompt {
    AIPrompt() = delete;

    static constexpr const char* system =
        "你是 Markdown 文档整理助手。根据文档内容给出标签、类型和一句话摘要，只输出 JSON。";
    // The answer is short: tags, a kind, one sentence.
    static constexpr int maximumTokens = 300;

    // `vocabulary`: existing tag names the service should prefer, in the order offered.
    static std::string user(const AIPayload& payload, const std::vector<std::string>& vocabulary);
};

} // namespace quillet
