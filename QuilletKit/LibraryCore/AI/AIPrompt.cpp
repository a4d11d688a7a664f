/*
 * Builds the user message as a list of lines joined by line breaks: fixed instructions, the
 * existing tags, then the document's data after an empty line. The kinds come from one table and
 * are printed by their stored names. The JSON keys named in the first instruction are the ones
 * AIOutput::parse looks up, so both must change together.
 */
#include "LibraryCore/AI/AIPrompt.hpp"

#include "LibraryCore/Models/DocumentKind.hpp"
#include "Platform/Joined.hpp"

#include <array>
#include <string_view>

namespace quillet {

namespace {

// The kinds the model chooses from, in the order it is shown them, with what each one holds.
// It answers with a kind's stored name, which is how the answer is read back.
struct KindChoice {
    DocumentKind kind;
    std::string_view holds;
};

// The count is written out: a ninth entry does not compile until the 8 is raised, and a number too
// high would add value-initialized entries to the prompt.
constexpr std::array<KindChoice, 8> kindChoices{{
    {DocumentKind::plan, "计划/待办"},
    {DocumentKind::design, "规格/方案/设计"},
    {DocumentKind::readme, "项目说明"},
    {DocumentKind::note, "笔记/会议记录"},
    {DocumentKind::log, "日志/周报/日记"},
    {DocumentKind::prompt, "给 AI 的指令/提示词"},
    {DocumentKind::changelog, "变更记录"},
    {DocumentKind::other, ""},
}};

std::string kindChoiceList() {
    std::vector<std::string> choices;
    for (const auto& [kind, holds] : kindChoices) {
        std::string choice(storedName(kind));
        // A kind without a description appears as its bare name, with no empty brackets.
        if (!holds.empty()) choice += "（" + std::string(holds) + "）";
        choices.push_back(std::move(choice));
    }
    return joined(choices, "、");
}

} // namespace

std::string AIPrompt::user(const AIPayload& payload, const std::vector<std::string>& vocabulary) {
    std::vector<std::string> lines{
        R"(请整理下面这篇文档，输出 JSON：{"tags": [...], "type": "...", "summary": "...", "confidence": 0.0})",
        "要求：",
        "1. tags：1～2 个，每个不超过 8 "
        "个汉字（英文字母、数字两个算一个），概括文档讲的具体主题，用文档的语言；"
        "不要用“文档”“笔记”“Markdown”“说明”这类泛泛的词，也不要和类型重复。",
        "2. 优先使用已有标签里意思相同的那个，没有合适的再新建。",
        "3. type 从这些里选一个：" + kindChoiceList() + "。",
        "4. summary：一句话摘要，不超过 40 个字，用文档的语言。",
        "5. confidence：0～1，表示标签是否贴切。",
    };
    if (!vocabulary.empty()) lines.push_back("已有标签：" + joined(vocabulary, "、"));
    lines.emplace_back();
    lines.push_back("文件名：" + payload.fileName);
    if (payload.projectName) lines.push_back("所在项目：" + *payload.projectName);
    lines.push_back("来源：" + payload.sourceName);
    lines.push_back("标题：" + payload.title);
    // Like the tag and project lines, this one is dropped when there is nothing to list.
    if (!payload.headings.empty()) lines.push_back("小标题：" + joined(payload.headings, " / "));
    lines.push_back("正文开头：" + payload.excerpt);
    return joined(lines, "\n");
}

} // namespace quillet
