/*
 * Derives everything the prompt sheet displays from a few plain values. Loaded documents and the
 * chosen options go through the packed template into the packer, and the static helpers turn the
 * resulting parts into labels and previews.
 */
#include "Views/PromptSheet/PromptForm.hpp"

#include "Platform/Unicode.hpp"

#include <QLocale>
#include <algorithm>

namespace quillet {

const std::vector<PromptForm::Limit>& PromptForm::limits() {
    static const std::vector<Limit> choices = {
        {"约 3.2 万 token", 32000}, {"约 10 万 token", 100000}, {"约 20 万 token", 200000}};
    return choices;
}

const std::vector<PromptForm::Chat>& PromptForm::chats() {
    static const std::vector<Chat> pages = {{"Claude", "https://claude.ai/new"},
                                            {"ChatGPT", "https://chatgpt.com/"},
                                            {"DeepSeek", "https://chat.deepseek.com/"}};
    return pages;
}

void PromptForm::load(std::vector<PromptItem> loaded) {
    // A new vector replaces the old one instead of changing it, so a copy of the form being packed
    // on another thread keeps reading its own documents.
    items = std::make_shared<const std::vector<PromptItem>>(std::move(loaded));
    if (!hasDiffs()) includeDiff = false;
}

const PromptTemplate& PromptForm::chosenTemplate() const {
    const auto& all = PromptTemplate::builtIn();
    auto found =
        std::find_if(all.begin(), all.end(), [&](const PromptTemplate& t) { return t.id == templateID; });
    // The reference points into the built-in list itself, which callers may use to work out the
    // template's index. The fallback needs that list to be non-empty.
    return found != all.end() ? *found : all.front();
}

PromptTemplate PromptForm::packedTemplate() const {
    PromptTemplate packed = chosenTemplate();
    packed.includesDiff = packed.includesDiff && includeDiff;
    return packed;
}

std::vector<PromptChunk> PromptForm::chunks() const {
    return PromptPacker::pack(*items, packedTemplate(), question, maxTokens);
}

bool PromptForm::hasDiffs() const {
    return std::any_of(items->begin(), items->end(),
                       [](const PromptItem& item) { return item.diff.has_value(); });
}

QString PromptForm::partTitle(const PromptChunk& chunk, std::size_t partCount) {
    if (partCount < 2) return "Prompt";
    // The index counts from zero: index 1 of total 3 reads "第 2/3 段".
    return QString("第 %1/%2 段").arg(chunk.index + 1).arg(chunk.total);
}

QString PromptForm::tokensText(int tokens) {
    return "约 " + QLocale().toString(tokens) + " token";
}

QString PromptForm::preview(const std::string& text) {
    // Cutting by graphemes never splits a UTF-8 sequence or a combined emoji.
    const auto shown = unicode::prefixGraphemes(text, previewLength);
    QString result = QString::fromUtf8(shown.data(), qsizetype(shown.size()));
    // Asking for one grapheme more shows whether anything was cut: a text of exactly 1200 yields
    // the same size both times and gets no ellipsis.
    if (unicode::prefixGraphemes(text, previewLength + 1).size() > shown.size()) result += "…";
    return result;
}

QString PromptForm::footer(std::size_t partCount) {
    if (partCount < 2) return "复制后粘贴到任意 AI 对话里。";
    return QString("内容较长，分 %1 段依次发送。").arg(qulonglong(partCount));
}

QString PromptForm::documentCount(std::size_t count) {
    return QString("%1 篇文档").arg(qulonglong(count));
}

} // namespace quillet
