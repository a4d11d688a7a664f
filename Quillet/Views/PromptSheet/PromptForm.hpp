// What the prompt sheet shows, as plain values: the loaded documents, the chosen purpose, the
// changes switch, the question, the part limit and the part copied last, with the parts packed
// from them and the texts around them. No widgets; the sheet draws it and benchmarks time it.
// Packing large documents takes longer than a frame, so the sheet packs a copy off the main thread.
#pragma once

#include "LibraryCore/Scanning/PromptPacker.hpp"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct PromptForm {
    static constexpr int previewLength = 1200;
    struct Limit {
        QString label;
        int maxTokens;
    };
    struct Chat {
        QString name;
        QString address;
    };
    static const std::vector<Limit>& limits();
    // Claude (also the menu button's own action), ChatGPT, DeepSeek.
    static const std::vector<Chat>& chats();

    // Shared, so a copy of the form to pack off the main thread copies no text.
    std::shared_ptr<const std::vector<PromptItem>> items = std::make_shared<std::vector<PromptItem>>();
    std::string templateID = PromptTemplate::builtIn().front().id;
    bool includeDiff = true;
    std::string question;
    int maxTokens = 100000;
    std::optional<int> copiedChunk;

    // The documents as loaded; without any changes the switch turns off.
    void load(std::vector<PromptItem> loaded);
    // The chosen purpose, or the first one when the id names none.
    const PromptTemplate& chosenTemplate() const;
    // The purpose as packed: it carries the changes only while the switch is on too.
    PromptTemplate packedTemplate() const;
    std::vector<PromptChunk> chunks() const;
    bool hasDiffs() const;

    // "Prompt" for a single part, else "第 2/3 段".
    static QString partTitle(const PromptChunk& chunk, std::size_t partCount);
    // "约 12,345 token".
    static QString tokensText(int tokens);
    // The first 1,200 characters, and "…" when there are more.
    static QString preview(const std::string& text);
    static QString footer(std::size_t partCount);
    static QString documentCount(std::size_t count);
};

} // namespace quillet
