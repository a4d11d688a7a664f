#include "LibraryCore/Queries/NaturalQueryParser.hpp"

#include <gtest/gtest.h>

namespace quillet {

void PrintTo(const NaturalQuery& query, std::ostream* out) {
    *out << "text \"" << query.text << "\" since "
         << (query.since ? std::to_string(query.since->secondsSince1970) : "-") << " until "
         << (query.until ? std::to_string(query.until->secondsSince1970) : "-") << " sources";
    for (auto source : query.sources)
        *out << ' ' << storedName(source);
    *out << " kinds";
    for (auto kind : query.kinds)
        *out << ' ' << storedName(kind);
}

namespace {

constexpr double day = 86400;
// Wednesday 2024-05-15 10:00 in Shanghai, whose calendar weeks start on Monday.
const Date now{1715738400};
const Date today{1715702400};

const Calendar& shanghai() {
    static const Calendar calendar("zh_CN", "Asia/Shanghai");
    return calendar;
}

Date daysBefore(double days) {
    return Date{today.secondsSince1970 - days * day};
}

constexpr auto claudeCode = DocumentSource::claudeCode;
constexpr auto cursor = DocumentSource::cursor;
constexpr auto codex = DocumentSource::codex;
constexpr auto downloads = DocumentSource::downloads;
const std::vector<DocumentSource> agentSources{
    claudeCode, cursor, codex, DocumentSource::agentsMD, DocumentSource::gemini, DocumentSource::otherAgent};
constexpr auto plan = DocumentKind::plan;
constexpr auto design = DocumentKind::design;
constexpr auto log = DocumentKind::log;
constexpr auto note = DocumentKind::note;
constexpr auto readme = DocumentKind::readme;
constexpr auto changelog = DocumentKind::changelog;

struct Case {
    const char* phrase;
    NaturalQuery expected;
};

TEST(NaturalQueryParser, ReadsDatesSourcesKindsAndFillers) {
    const Case cases[] = {
        // nothing recognised: only the spacing changes
        {"  react   hooks ", {"react hooks", {}, {}, {}, {}}},
        // the last N days, digits and Chinese numerals; 三十五 is not read and falls back to 7
        {"最近3天", {"", daysBefore(3), {}, {}, {}}},
        {"past 3 days", {"", daysBefore(3), {}, {}, {}}},
        {"最近十五天", {"", daysBefore(15), {}, {}, {}}},
        {"近两天的笔记", {"笔记", daysBefore(2), {}, {}, {note}}},
        {"过去二十日", {"", daysBefore(20), {}, {}, {}}},
        {"最近三十五天", {"", daysBefore(7), {}, {}, {}}},
        // only the first date phrase counts; a later one stays in the text
        {"今天 上周", {"上周", today, {}, {}, {}}},
        {"yesterday", {"", daysBefore(1), today, {}, {}}},
        {"前天", {"", daysBefore(2), daysBefore(1), {}, {}}},
        // Wednesday: last week is Monday 6 May up to Monday 13 May; this week from 13 May
        {"LAST WEEK", {"", Date{1714924800}, Date{1715529600}, {}, {}}},
        {"这周 notes", {"notes", Date{1715529600}, {}, {}, {note}}},
        {"上个月", {"", Date{1711900800}, Date{1714492800}, {}, {}}},
        {"this month", {"", Date{1714492800}, {}, {}, {}}},
        {"今年", {"", Date{1704038400}, {}, {}, {}}},
        // source words are cut out, fillers removed, kind words stay
        {"claude code 的计划", {"计划", {}, {}, {claudeCode}, {plan}}},
        {"ai写的笔记", {"笔记", {}, {}, agentSources, {note}}},
        // sources keep the order in which they were recognised
        {"Cursor agent 设计",
         {"设计",
          {},
          {},
          {cursor, claudeCode, codex, DocumentSource::agentsMD, DocumentSource::gemini,
           DocumentSource::otherAgent},
          {design}}},
        {"codex 和 cursor", {"和", {}, {}, {cursor, codex}, {}}},
        {"下载的 readme", {"readme", {}, {}, {downloads}, {readme}}},
        // kind patterns match inside words and come in table order
        {"changelog", {"changelog", {}, {}, {}, {log, changelog}}},
        {"更新日志", {"更新日志", {}, {}, {}, {log, changelog}}},
        // fillers go even inside longer words
        {"theme", {"me", {}, {}, {}, {}}},
        {"帮我找一下今天的", {"", today, {}, {}, {}}},
        // a word the cut of a date phrase joins is read; letters of other scripts that ignoring
        // case matches with ASCII ones (the Kelvin sign, the long s) are read as those
        {"pl今天an", {"plan", today, {}, {}, {plan}}},
        {"last wee\u212A", {"", Date{1714924800}, Date{1715529600}, {}, {}}},
        {"\u017Fpec", {"\u017Fpec", {}, {}, {}, {design}}},
        // commas, full stops and question marks in both widths separate words; "!" does not
        {"a,b，c。d？e?f!g", {"a b c d e f!g", {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NaturalQueryParser::parse(c.phrase, now, shanghai()), c.expected) << c.phrase;
    }
}

TEST(NaturalQueryParser, WeeksFollowTheCalendarsFirstWeekday) {
    // In the United States weeks start on Sunday: last week is 5 May up to 12 May.
    const Calendar losAngeles("en_US", "Asia/Shanghai");
    const NaturalQuery query = NaturalQueryParser::parse("last week", now, losAngeles);
    EXPECT_EQ(query.since, Date{1714838400});
    EXPECT_EQ(query.until, Date{1715443200});
}

TEST(NaturalQueryParser, DayCountsTheCalendarCannotReachFallBackToToday) {
    const NaturalQuery query = NaturalQueryParser::parse("past 99999999999 days", now, shanghai());
    EXPECT_EQ(query.since, today);
    EXPECT_EQ(query.text, "");
}

} // namespace
} // namespace quillet
