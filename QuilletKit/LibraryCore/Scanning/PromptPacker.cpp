// A document whose section exceeds the per-section budget is cut at line boundaries, each
// piece in its own fence; sections are then grouped into parts greedily, in order. Neither
// step ever splits a line, so an over-long line or section travels alone.
#include "LibraryCore/Scanning/PromptPacker.hpp"

#include "Platform/Joined.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {
namespace {

// The characters that cost a full token each: kana, CJK ideographs and Hangul syllables.
// Full-width punctuation such as "，" (U+FF0C) lies outside these ranges and counts as a quarter.
bool countsWhole(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2EBEF);
}

// The two counts behind an estimate; they add up across concatenated texts, the estimate
// does not (its quarter is rounded up).
struct TokenCounts {
    long whole = 0;
    long quarters = 0;

    static TokenCounts of(std::string_view text) {
        TokenCounts counts;
        for (char32_t c : unicode::codePoints(text)) {
            if (countsWhole(c))
                ++counts.whole;
            else if (!unicode::isWhitespace(c))
                ++counts.quarters;
        }
        return counts;
    }
    // Whitespace costs nothing. "计划 plan A" has 2 whole characters and 5 quarters: 2 + (5 + 3) / 4
    // = 4.
    long estimate() const { return whole + (quarters + 3) / 4; }
    TokenCounts& operator+=(const TokenCounts& other) {
        whole += other.whole;
        quarters += other.quarters;
        return *this;
    }
};

// The closing fence must start on a line of its own, so the text before it has to end in a line
// break; empty text becomes one empty line.
std::string withFinalLineBreak(std::string_view text) {
    std::string out(text);
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    return out;
}

// The budget measures content lines alone: heading, path, fence and diff are added around the
// pieces by sections.
std::vector<std::string> cutIntoPieces(std::string_view content, int budget) {
    std::vector<std::string> pieces;
    std::string current;
    TokenCounts currentCounts;
    for (const std::string_view line : SplitPieces(content, '\n')) {
        const TokenCounts lineCounts = TokenCounts::of(line);
        // With a budget of 1000, 990 used and a line of 20, the sum 1010 starts a new piece. The
        // test for an empty piece lets a line above the budget through without putting an empty
        // piece before it. Both estimates are rounded up separately, so their sum is never below
        // the estimate of the joined text.
        if (currentCounts.estimate() + lineCounts.estimate() > budget && !current.empty()) {
            pieces.push_back(std::move(current));
            // A moved-from string holds an unspecified value, so it is emptied before the next
            // line is added.
            current.clear();
            currentCounts = {};
        }
        current += line;
        current.push_back('\n');
        currentCounts += lineCounts;
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// k counts from 0 and is shown from 1. Every part but the last asks the model to wait; the last
// one tells it to begin.
std::string partLine(int k, int total) {
    const std::string t = std::to_string(total);
    std::string line = "【第 " + std::to_string(k + 1) + "/" + t + " 部分】内容较长，分 " + t + " 次发送。";
    if (k + 1 < total)
        line += "请先不要回答，收到全部 " + t + " 部分后再处理。";
    else
        line += "这是最后一部分，现在可以开始了。";
    return line;
}

} // namespace

// Built once, on the first call, and shared by reference. The last value of each entry is
// includesDiff, which decides whether pack lets the diffs of the items into the sections.
const std::vector<PromptTemplate>& PromptTemplate::builtIn() {
    static const std::vector<PromptTemplate> templates = {
        {"context", "作为上下文", "下面是我本地的几份 Markdown 文档，请先通读，之后回答我的问题。", false},
        {"review", "审阅改动", "下面这些文档最近被修改了。请审阅改动是否合理，指出问题、遗漏和风险。", true},
        {"summary", "总结要点", "请阅读下面的文档，用要点总结核心内容、结论和待办事项。", false},
        {"continue", "交给 AI 继续",
         "下面是项目里的计划和规格文档。请基于它们继续推进工作，先用几句话复述你理解的目标和当前进度。",
         true},
    };
    return templates;
}

void to_json(nlohmann::json& json, const PromptTemplate& value) {
    json = nlohmann::json{
        {"id", value.id}, {"name", value.name}, {"intro", value.intro}, {"includesDiff", value.includesDiff}};
}

// at() throws when a key is missing and get_to when a type does not fit; the fields read before
// that point have already been overwritten.
void from_json(const nlohmann::json& json, PromptTemplate& value) {
    json.at("id").get_to(value.id);
    json.at("name").get_to(value.name);
    json.at("intro").get_to(value.intro);
    json.at("includesDiff").get_to(value.includesDiff);
}

int PromptPacker::estimateTokens(std::string_view text) {
    return static_cast<int>(TokenCounts::of(text).estimate());
}

// One backtick more than the longest run in the text, but at least three, so no run inside can
// close the block: a text containing "```" gets a fence of four.
std::string PromptPacker::fence(std::string_view text) {
    std::size_t longest = 0, run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::string(std::max<std::size_t>(longest + 1, 3), '`');
}

std::string PromptPacker::fenced(std::string_view text) {
    const std::string marker = fence(text);
    return marker + "markdown\n" + withFinalLineBreak(text) + marker;
}

// Gives one section when the document and its diff fit the budget together, otherwise one section
// for each piece of the content. The number in the heading stays the same for all pieces of a
// document.
std::vector<std::string> PromptPacker::sections(const PromptItem& item, int number, bool includeDiff,
                                                int budget) {
    const std::string heading = "## " + std::to_string(number) + ". " + item.title;
    const std::string pathLine = "路径：" + item.path;
    std::string diffPart;
    if (includeDiff && item.diff && !item.diff->empty()) {
        // The diff has its own marker because its longest run of backticks may differ from that of
        // the content.
        const std::string marker = fence(*item.diff);
        diffPart =
            "\n\n自上次查看以来的改动：\n" + marker + "diff\n" + withFinalLineBreak(*item.diff) + marker;
    }

    std::string whole = heading + "\n" + pathLine + "\n\n" + fenced(item.content) + diffPart;
    if (estimateTokens(whole) <= budget) return {std::move(whole)};

    const std::vector<std::string> pieces = cutIntoPieces(item.content, budget);
    const std::string count = std::to_string(pieces.size());
    std::vector<std::string> result;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        std::string section = heading + "（第 " + std::to_string(k + 1) + "/" + count + " 段）\n" + pathLine +
                              "\n\n" + fenced(pieces[k]);
        // The diff follows the last piece and is not cut itself, so that section can be larger
        // than the budget.
        if (k + 1 == pieces.size()) section += diffPart;
        result.push_back(std::move(section));
    }
    return result;
}

std::vector<PromptChunk> PromptPacker::pack(const std::vector<PromptItem>& items,
                                            const PromptTemplate& promptTemplate, std::string_view question,
                                            int maxTokens) {
    const std::string header = promptTemplate.intro + "\n\n共 " + std::to_string(items.size()) + " 份文档。";
    const std::string trimmedQuestion(unicode::trimmed(question));
    // 400 tokens are kept back for the text around a section: a limit of 8000 leaves 7600. The
    // floor of 1000 wins for small limits: 1200 gives 1000, not 800.
    const int budget = std::max(maxTokens - 400, 1000);

    std::vector<std::string> all;
    for (std::size_t k = 0; k < items.size(); ++k) {
        auto some = sections(items[k], static_cast<int>(k + 1), promptTemplate.includesDiff, budget);
        std::move(some.begin(), some.end(), std::back_inserter(all));
    }

    // Starting with one empty group keeps back() valid and gives an empty list its one part, which
    // then carries the header and the question.
    std::vector<std::vector<std::string>> groups(1);
    long used = estimateTokens(header) + estimateTokens(trimmedQuestion);
    for (std::string& section : all) {
        const long tokens = estimateTokens(section);
        // With a limit of 8000 and 7000 used, a section of 1500 would reach 8500, so it opens a
        // new part, where used becomes 200 + 1500 = 1700. A group that is still empty takes its
        // section whatever the size.
        if (used + tokens > maxTokens && !groups.back().empty()) {
            groups.emplace_back();
            used = 200; // room for the part line
        }
        groups.back().push_back(std::move(section));
        used += tokens;
    }

    // Each part line names the total, so the texts can be built only after all sections are
    // grouped.
    const int total = static_cast<int>(groups.size());
    std::vector<PromptChunk> chunks;
    for (int k = 0; k < total; ++k) {
        std::vector<std::string> paragraphs;
        // A single part needs no part line. The header opens the first part and the question
        // closes the last, so a single part holds both.
        if (total >= 2) paragraphs.push_back(partLine(k, total));
        if (k == 0) paragraphs.push_back(header);
        for (std::string& section : groups[static_cast<std::size_t>(k)])
            paragraphs.push_back(std::move(section));
        if (k + 1 == total && !trimmedQuestion.empty()) paragraphs.push_back("我的问题：" + trimmedQuestion);
        std::string text = joined(paragraphs, "\n\n");
        // Estimated again from the finished text, since used is only the running sum for grouping
        // and does not measure the part line or the joins.
        const int tokens = estimateTokens(text);
        chunks.push_back({k, total, std::move(text), tokens});
    }
    return chunks;
}

} // namespace quillet
