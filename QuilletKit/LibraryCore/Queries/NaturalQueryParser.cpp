// The vocabulary of the parser is data: the date phrases in the order they are tried, the
// source words with the sources they stand for, the kind words and the filler words. Source
// and date words are cut out of the phrase as they are found (so "claude" inside "claude
// code" is not seen twice); kind words stay, because they also describe the content.
// A pattern is compiled the first time a phrase may hold it: the first regular expression a
// process compiles builds the engine's tables of character classes, which costs more than a
// whole search by meaning in a fresh process, and most phrases hold no word of the vocabulary.
#include "LibraryCore/Queries/NaturalQueryParser.hpp"

#include "Platform/Regex.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <mutex>

namespace quillet {
namespace {

using Window = std::pair<std::optional<Date>, std::optional<Date>>;

// Patterns that fail to compile count as never matching, as the parser must never fail.
std::optional<Regex> compile(const std::string& pattern) {
    try {
        return Regex(pattern, Regex::caseInsensitive);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A pattern of the vocabulary (letter case ignored), compiled when first needed, and the texts
// one of which every match holds: its alternatives when they are plain words, else `anyOf`.
// Only a shortcut: a phrase that may hold the pattern is searched with it, and one that holds
// none of the texts could not match it.
class VocabularyPattern {
public:
    VocabularyPattern(const char* pattern, std::vector<std::string_view> anyOf = {})
        : VocabularyPattern(std::string(pattern), std::move(anyOf)) {}
    VocabularyPattern(std::string pattern, std::vector<std::string_view> anyOf)
        : pattern_(std::move(pattern)), anyOf_(anyOf.begin(), anyOf.end()) {
        if (anyOf_.empty() && pattern_.find_first_of("\\()[]{}*+?.^$") == std::string::npos)
            for (std::string_view word : split(pattern_, '|'))
                anyOf_.emplace_back(word);
        for (std::string& text : anyOf_)
            std::transform(text.begin(), text.end(), text.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
    }

    // The compiled pattern, or nothing when `folded` (the phrase with ASCII letters in lower
    // case, or nothing where that is not how the pattern compares it) cannot hold a match, or
    // the pattern does not compile.
    const Regex* forPhrase(const std::optional<std::string>& folded) const {
        if (folded && !anyOf_.empty() &&
            std::none_of(anyOf_.begin(), anyOf_.end(),
                         [&](const std::string& text) { return folded->find(text) != std::string::npos; }))
            return nullptr;
        std::call_once(compiled_->once, [&] { compiled_->regex = compile(pattern_); });
        return compiled_->regex ? &*compiled_->regex : nullptr;
    }

private:
    struct Compiled {
        std::once_flag once;
        std::optional<Regex> regex;
    };
    std::string pattern_;
    std::vector<std::string> anyOf_;
    // Shared by the copies the vocabulary tables are built from.
    std::shared_ptr<Compiled> compiled_ = std::make_shared<Compiled>();
};

// The phrase as the shortcut compares it: with its ASCII letters in lower case, when it holds
// nothing but ASCII and the CJK scripts, whose characters have no letter case; nothing for any
// other text, where letters of other scripts can match ASCII ones when case is ignored (the
// Kelvin sign matches "k") and every pattern is searched.
std::optional<std::string> foldedForShortcut(std::string_view phrase) {
    for (char32_t scalar : unicode::codePoints(phrase))
        if (scalar >= 0x80 && !(scalar >= 0x3000 && scalar <= 0x9FFF) &&
            !(scalar >= 0xFF00 && scalar <= 0xFFEF))
            return std::nullopt;
    std::string folded(phrase);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return folded;
}

struct DatePhrase {
    VocabularyPattern pattern;
    // The window for a match; `today` is the start of the day that contains `now`.
    std::function<Window(const Regex::Match&, std::string_view text, Date now, Date today, const Calendar&)>
        window;
};

struct SourceWords {
    VocabularyPattern pattern;
    std::vector<DocumentSource> sources;
};

struct KindWords {
    VocabularyPattern pattern;
    DocumentKind kind;
};

int digitValue(std::string_view character) {
    static const std::pair<std::string_view, int> numerals[] = {{"一", 1}, {"二", 2}, {"两", 2}, {"三", 3},
                                                                {"四", 4}, {"五", 5}, {"六", 6}, {"七", 7},
                                                                {"八", 8}, {"九", 9}};
    for (const auto& [numeral, value] : numerals)
        if (numeral == character) return value;
    return 0;
}

// 十, 十N, N十 and N; anything longer (三十五) is not read.
std::optional<std::int64_t> chineseNumber(std::string_view text) {
    const auto characters = unicode::graphemes(text);
    if (characters.empty()) return std::nullopt;
    if (characters.size() == 1 && characters[0] == "十") return 10;
    if (characters.front() == "十" && digitValue(characters.back()) > 0)
        return 10 + digitValue(characters.back());
    if (characters.size() == 2 && characters[1] == "十" && digitValue(characters[0]) > 0)
        return digitValue(characters[0]) * 10;
    if (characters.size() == 1 && digitValue(characters[0]) > 0) return digitValue(characters[0]);
    return std::nullopt;
}

std::int64_t dayCount(std::string_view captured) {
    std::int64_t value = 0;
    const char* end = captured.data() + captured.size();
    const auto [stop, error] = std::from_chars(captured.data(), end, value);
    if (!captured.empty() && error == std::errc() && stop == end && captured.front() != '-') return value;
    return chineseNumber(captured).value_or(7);
}

std::optional<Date> minus(std::optional<Date> date, std::int64_t days, const Calendar& calendar) {
    return date ? calendar.addingDays(-days, *date) : std::nullopt;
}

const std::vector<DatePhrase>& datePhrases() {
    static const std::vector<DatePhrase> phrases = {
        {{"(最近|近|过去|这)\\s*(\\d+|[一二两三四五六七八九十]+)\\s*(天|日)|(past|last)\\s+(\\d+)\\s+days",
          {"天", "日", "days"}},
         [](const Regex::Match& match, std::string_view text, Date, Date today, const Calendar& calendar) {
             std::string_view captured = "7";
             if (match.groups.size() > 2 && match.groups[2])
                 captured = match.group(text, 2);
             else if (match.groups.size() > 5 && match.groups[5])
                 captured = match.group(text, 5);
             return Window{calendar.addingDays(-dayCount(captured), today).value_or(today), std::nullopt};
         }},
        {"今天|today",
         [](const Regex::Match&, std::string_view, Date, Date today, const Calendar&) {
             return Window{today, std::nullopt};
         }},
        {"昨天|yesterday",
         [](const Regex::Match&, std::string_view, Date, Date today, const Calendar& calendar) {
             return Window{calendar.addingDays(-1, today).value_or(today), today};
         }},
        {"前天",
         [](const Regex::Match&, std::string_view, Date, Date today, const Calendar& calendar) {
             return Window{calendar.addingDays(-2, today).value_or(today),
                           calendar.addingDays(-1, today).value_or(today)};
         }},
        {"上周|上星期|上个星期|last week",
         [](const Regex::Match&, std::string_view, Date now, Date today, const Calendar& calendar) {
             const Date week = calendar.startOfWeek(now).value_or(today);
             return Window{minus(week, 7, calendar), week};
         }},
        {"本周|这周|这星期|这个星期|this week",
         [](const Regex::Match&, std::string_view, Date now, Date, const Calendar& calendar) {
             return Window{calendar.startOfWeek(now), std::nullopt};
         }},
        {"上个月|上月|last month",
         [](const Regex::Match&, std::string_view, Date now, Date today, const Calendar& calendar) {
             const Date month = calendar.startOfMonth(now).value_or(today);
             return Window{calendar.addingMonths(-1, month), month};
         }},
        {"本月|这个月|this month",
         [](const Regex::Match&, std::string_view, Date now, Date, const Calendar& calendar) {
             return Window{calendar.startOfMonth(now), std::nullopt};
         }},
        {"今年|this year",
         [](const Regex::Match&, std::string_view, Date now, Date, const Calendar& calendar) {
             return Window{calendar.startOfYear(now), std::nullopt};
         }},
    };
    return phrases;
}

const std::vector<SourceWords>& sourceWords() {
    using enum DocumentSource;
    static const std::vector<SourceWords> words = {
        {{"claude\\s*code|claude", {"claude"}}, {claudeCode}},
        {"cursor", {cursor}},
        {"codex", {codex}},
        {"gemini", {gemini}},
        {"obsidian", {obsidian}},
        {"icloud", {iCloudDrive}},
        {"下载的|下载", {downloads}},
        {{"agent|ai\\s*写的|智能体|助手写的", {"agent", "写的", "智能体"}},
         {claudeCode, cursor, codex, agentsMD, gemini, otherAgent}},
    };
    return words;
}

// The words people type for each kind, English abbreviations included: the short words for
// design and requirement documents ask for design documents.
const std::vector<KindWords>& kindWords() {
    using enum DocumentKind;
    static const std::vector<KindWords> words = {
        {"计划|待办|plan|todo", plan},     {"方案|规格|需求|设计|spec|prd", design},
        {"周报|日报|日志|日记|log", log},  {"会议|纪要|笔记|note", note},
        {"提示词|prompt|指令", prompt},    {"readme", readme},
        {"更新日志|changelog", changelog},
    };
    return words;
}

const std::vector<const char*>& fillerWords() {
    static const std::vector<const char*> words = {"帮我找", "帮我", "找一下", "找找", "查一下", "那篇",
                                                   "那个",   "一下", "关于",   "写的", "相关的", "有关",
                                                   "的",     "find", "about",  "the"};
    return words;
}

const std::vector<VocabularyPattern>& fillerPatterns() {
    static const std::vector<VocabularyPattern> patterns = [] {
        std::vector<VocabularyPattern> result;
        for (const char* word : fillerWords())
            result.emplace_back(std::string("\\Q") + word + "\\E", std::vector<std::string_view>{word});
        return result;
    }();
    return patterns;
}

void cut(std::string& text, const Regex::Range& range) {
    text.erase(range.location, range.length);
}

bool isSeparator(char32_t scalar) {
    return unicode::isWhitespace(scalar) || scalar == U'，' || scalar == U',' || scalar == U'。' ||
           scalar == U'？' || scalar == U'?';
}

std::string joinedWords(std::string_view text) {
    std::string joined;
    std::string word;
    const auto flush = [&] {
        if (word.empty()) return;
        if (!joined.empty()) joined += ' ';
        joined += word;
        word.clear();
    };
    for (char32_t scalar : unicode::codePoints(text)) {
        if (isSeparator(scalar))
            flush();
        else
            unicode::appendCodePoint(word, scalar);
    }
    flush();
    return joined;
}

} // namespace

NaturalQuery NaturalQueryParser::parse(std::string_view phrase, Date now, const Calendar& calendar) {
    NaturalQuery query;
    std::string working(phrase);
    const Date today = calendar.startOfDay(now).value_or(now);
    // Cuts take text out and fillers put spaces in, so what held only ASCII and CJK still does.
    const auto folded = [&] { return foldedForShortcut(working); };

    for (const DatePhrase& date : datePhrases()) {
        const Regex* pattern = date.pattern.forPhrase(folded());
        if (!pattern) continue;
        const auto match = pattern->firstMatch(working);
        if (!match) continue;
        std::tie(query.since, query.until) = date.window(*match, working, now, today, calendar);
        cut(working, match->range());
        break;
    }

    for (const SourceWords& source : sourceWords()) {
        const Regex* pattern = source.pattern.forPhrase(folded());
        if (!pattern) continue;
        const auto match = pattern->firstMatch(working);
        if (!match) continue;
        cut(working, match->range());
        for (DocumentSource found : source.sources)
            if (std::find(query.sources.begin(), query.sources.end(), found) == query.sources.end())
                query.sources.push_back(found);
    }

    for (const KindWords& kind : kindWords())
        if (const Regex* pattern = kind.pattern.forPhrase(folded()); pattern && pattern->search(working))
            query.kinds.push_back(kind.kind);

    for (const VocabularyPattern& filler : fillerPatterns())
        if (const Regex* pattern = filler.forPhrase(folded())) working = pattern->replaceAll(working, " ");

    query.text = joinedWords(working);
    return query;
}

} // namespace quillet
