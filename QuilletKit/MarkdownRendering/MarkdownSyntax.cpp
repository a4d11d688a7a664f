// The scanner keeps two costs apart. Every call walks all lines from the start with a cheap
// one-pass look at each line's characters (indent, fence, list marker), because fences, front
// matter and list nesting depend on everything above; the ICU patterns run only on the lines
// asked for. Patterns run on a region of the whole text with opaque, anchoring bounds, so "^",
// "$" and the look-arounds see only the line (or the inline area) being matched, and match
// positions come out as UTF-16 offsets of the whole text.
#include "MarkdownRendering/MarkdownSyntax.hpp"

#include "MarkdownRendering/MarkdownEditing.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unicode/regex.h>
#include <unicode/utext.h>

namespace quillet {
namespace {

using Index = std::int64_t;
using Range = MarkdownSyntax::Range;
using Block = MarkdownSyntax::Block;
using Kind = MarkdownSyntax::Kind;

// The values index patternTexts, the compiled patterns and the matcher slots alike, so a new entry
// goes ahead of patternCount and at the same position in patternTexts.
enum Pattern : std::size_t {
    headingPattern,
    rulePattern,
    tableDelimiterPattern,
    listPattern,
    quotePattern,
    commentPattern,
    pipePattern,
    codePattern,
    wikiLinkPattern,
    linkPattern,
    urlPattern,
    strongPattern,
    strongUnderscorePattern,
    emphasisPattern,
    emphasisUnderscorePattern,
    strikethroughPattern,
    highlightPattern,
    escapePattern,
    patternCount
};

// Callers read capture groups by number: heading has its # run in group 1; list has the indent and
// quote marks in 1, the bullet with its blanks in 2 and the task box in 3; inline patterns with
// groups have opener, content and closer in 1 to 3. Changed groups have to be carried into
// classify, appendSpans and inlineSpans.
constexpr std::array<const char*, patternCount> patternTexts = {
    R"(^ {0,3}(#{1,6})(?:[ \t]+|$))",
    R"(^ {0,3}(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})$)",
    R"(^[ \t]*\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)+\|?[ \t]*$)",
    R"(^([ \t]*(?:>[ \t]?)*[ \t]*)((?:[-*+]|\d{1,9}[.)])(?:[ \t]+|$))(\[[ xX]\](?:[ \t]+|$))?)",
    R"(^ {0,3}(?:>[ \t]?)+)",
    R"(^\s*<!--.*-->\s*$)",
    R"((?<!\\)\|)",
    R"((`+)(?!`)(.+?)(?<!`)(\1)(?!`))",
    R"((!?\[\[)([^\[\]\n]+?)(\]\]))",
    R"((!?\[)([^\]\n]*)(\]\([^)\n]*\)))",
    R"(<https?://[^>\s]+>|(?<![\w/(\[<])https?://[^\s<>\[\]()]+)",
    R"((\*\*)(?=\S)(.+?)(?<=\S)(\*\*))",
    R"((?<![\p{L}\p{N}_])(__)(?=\S)(.+?)(?<=\S)(__)(?![\p{L}\p{N}_]))",
    R"((?<![*\\])(\*)(?=[^\s*])(.+?)(?<=[^\s*\\])(\*)(?!\*))",
    R"((?<![\p{L}\p{N}_\\])(_)(?=[^\s_])(.+?)(?<=[^\s_\\])(_)(?![\p{L}\p{N}_]))",
    R"((~~)(?=\S)(.+?)(?<=\S)(~~))",
    R"((?<!=)(==)(?=[^\s=])(.+?)(?<=[^\s=])(==)(?!=))",
    R"(\\[\\`*_{}\[\]()#+\-.!|~<>])",
};

// Compiled on first use and shared by every thread; a pattern that does not compile is a
// programming error.
const icu::RegexPattern& compiled(Pattern which) {
    // A local static is initialised once even when threads arrive together. Patterns hold no
    // search state, which lives in the matchers, so sharing them needs no lock.
    static const auto patterns = [] {
        std::array<std::unique_ptr<icu::RegexPattern>, patternCount> all;
        for (std::size_t i = 0; i < patternCount; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            all[i].reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(patternTexts[i]), 0,
                                                    parseError, status));
            if (U_FAILURE(status) || !all[i]) {
                std::fprintf(stderr, "source syntax pattern %zu does not compile\n", i);
                std::abort();
            }
        }
        return all;
    }();
    return *patterns[which];
}

// Matchers over one text for the length of one call; each pattern's matcher is made when first
// needed. Matching is confined to a region with opaque, anchoring bounds (ICU's defaults).
class Matchers {
public:
    // Opens the caller's buffer in place without copying it, so the text has to outlive this
    // object. An empty view may carry a null pointer, hence the static one-unit array, opened with
    // length 0.
    explicit Matchers(std::u16string_view text) {
        static const char16_t empty[1] = {0};
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUChars(nullptr, text.empty() ? empty : text.data(),
                                 static_cast<int64_t>(text.size()), &status);
    }
    ~Matchers() { utext_close(text_); }
    Matchers(const Matchers&) = delete;
    Matchers& operator=(const Matchers&) = delete;

    // Prepares the pattern's matcher for a search of start..<end; then call find().
    icu::RegexMatcher& in(Pattern which, Index start, Index end) {
        // One matcher per pattern is kept and reused: preparing a pattern again discards the
        // position and groups of its previous search, while searches of different patterns can
        // overlap.
        auto& matcher = matchers_[which];
        UErrorCode status = U_ZERO_ERROR;
        if (!matcher) {
            matcher.reset(compiled(which).matcher(status));
            matcher->reset(text_);
        }
        matcher->region(start, end, start, status);
        return *matcher;
    }

    // The first match of an anchored pattern in start..<end, or none.
    icu::RegexMatcher* first(Pattern which, Index start, Index end) {
        icu::RegexMatcher& matcher = in(which, start, end);
        UErrorCode status = U_ZERO_ERROR;
        return matcher.find(status) && U_SUCCESS(status) ? &matcher : nullptr;
    }

private:
    UText* text_ = nullptr;
    std::array<std::unique_ptr<icu::RegexMatcher>, patternCount> matchers_;
};

// A group's range, or none when it did not take part.
std::optional<Range> group(const icu::RegexMatcher& matcher, int number) {
    UErrorCode status = U_ZERO_ERROR;
    const Index start = matcher.start64(number, status);
    const Index end = matcher.end64(number, status);
    // ICU reports -1 for a group that took no part, as with list group 3 on "- item", which has no
    // task box.
    if (U_FAILURE(status) || start < 0) return std::nullopt;
    return Range{start, end - start};
}

bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
// One line of the text: where it starts, where its content ends and where the next one starts
// (past the terminator; the content end for the last line without one).
struct TextLine {
    Index start = 0;
    Index contentEnd = 0;
    Index end = 0;
};

// Takes line ends from the editing commands, so both agree on terminators: in "a\r\nb" the line at
// 0 has contentEnd 1 and end 3.
TextLine lineAt(std::u16string_view text, Index start) {
    const MarkdownEditing::Line line = MarkdownEditing::line(start, text);
    return {line.start, line.end, line.next};
}

// What the block state needs to know of a line, from one pass over its characters.
struct LineFacts {
    struct FenceFacts {
        char16_t character = u'`';
        Index run = 0;
        bool canClose = false;
    };

    Index indent = 0; // width: a space counts 1, a tab advances to the next multiple of 4
    bool blank = true;
    std::optional<FenceFacts> fence;
    std::optional<Index> listColumn; // the content column of a list marker
    // Set for a first character # or > and for a spaced thematic break; such a line cannot
    // continue a list item's paragraph without being indented.
    bool interrupts = false;

    explicit LineFacts(std::u16string_view line) {
        std::size_t at = 0;
        // Tabs go to the next stop: after two spaces, (2 / 4 + 1) * 4 gives 4, and after six it
        // gives 8.
        for (; at < line.size() && isSpaceOrTab(line[at]); ++at)
            indent = line[at] == u'\t' ? (indent / 4 + 1) * 4 : indent + 1;
        blank = at == line.size();
        if (blank) return;
        const std::u16string_view rest = line.substr(at);
        fence = fenceFacts(rest);
        interrupts = rest[0] == u'#' || rest[0] == u'>' || isThematicBreak(rest);
        // Thematic breaks are ruled out before markers, as "- - -" would otherwise pass for a
        // bullet and open a list level.
        if (!interrupts) listColumn = contentColumn(rest);
    }

private:
    static std::optional<FenceFacts> fenceFacts(std::u16string_view rest) {
        const char16_t c = rest[0];
        if (c != u'`' && c != u'~') return std::nullopt;
        std::size_t run = 0;
        while (run < rest.size() && rest[run] == c)
            ++run;
        if (run < 3) return std::nullopt;
        const std::u16string_view after = rest.substr(run);
        // A backtick after a backtick run means inline code such as ```a```, not a fence; tilde
        // fences have no such limit.
        if (c == u'`' && after.find(u'`') != std::u16string_view::npos) return std::nullopt;
        bool onlySpaces = true;
        for (char16_t unit : after)
            onlySpaces = onlySpaces && isSpaceOrTab(unit);
        return FenceFacts{c, static_cast<Index>(run), onlySpaces};
    }

    // "-" or "*" marks, the first followed by a space or a tab, nothing else but spaces and
    // tabs, at least three marks.
    static bool isThematicBreak(std::u16string_view rest) {
        const char16_t mark = rest[0];
        if ((mark != u'-' && mark != u'*') || rest.size() < 2 || !isSpaceOrTab(rest[1])) return false;
        int marks = 0;
        for (char16_t unit : rest) {
            if (unit == mark)
                ++marks;
            else if (!isSpaceOrTab(unit))
                return false;
        }
        return marks >= 3;
    }

    std::optional<Index> contentColumn(std::u16string_view rest) const {
        // Finds the column where an item's content begins, against which later lines are measured.
        // With indent 2, "10. x" has width 3 and gap 1, so the result is 6.
        std::size_t width = 0;
        if (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'+') {
            width = 1;
        } else {
            while (width < rest.size() && width < 10 && isDigit(rest[width]))
                ++width;
            if (width == 0 || width > 9 || width >= rest.size() ||
                (rest[width] != u'.' && rest[width] != u')'))
                return std::nullopt;
            ++width;
        }
        if (width < rest.size() && !isSpaceOrTab(rest[width])) return std::nullopt;
        std::size_t spaces = 0;
        while (width + spaces < rest.size() && rest[width + spaces] == u' ')
            ++spaces;
        const bool somethingFollows = width + spaces < rest.size();
        // One to four spaces count in full, so "-   x" gives 0 + 1 + 3 = 4. Five or more, a tab,
        // or nothing after the marker count as one column, so six spaces after "-" give 2.
        const Index gap = (spaces >= 1 && spaces <= 4 && somethingFollows) ? static_cast<Index>(spaces) : 1;
        return indent + static_cast<Index>(width) + gap;
    }
};

// None unless the text opens with "---" (after an optional byte-order mark) on a line of its
// own; then the start of the first "---" or "..." line among the next 200 lines.
std::optional<Index> frontMatterEnd(std::u16string_view text) {
    const std::u16string_view opening = text.starts_with(u'\uFEFF') ? text.substr(1) : text;
    if (!opening.starts_with(u"---")) return std::nullopt;
    const auto trimmedLine = [&text](const TextLine& line) {
        const std::u16string_view content = text.substr(
            static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.contentEnd - line.start));
        std::string trimmed(unicode::trimmed(unicode::toUTF8(content)));
        while (trimmed.starts_with("\xEF\xBB\xBF"))
            trimmed.erase(0, 3);
        while (trimmed.ends_with("\xEF\xBB\xBF"))
            trimmed.erase(trimmed.size() - 3);
        return trimmed;
    };
    TextLine line = lineAt(text, 0);
    if (trimmedLine(line) != "---") return std::nullopt;
    for (int looked = 0; looked < 200 && line.end > line.contentEnd; ++looked) {
        line = lineAt(text, line.end);
        const std::string trimmed = trimmedLine(line);
        // The start of the closing line, not its end: Scanner compares line starts with <=, which
        // keeps the closing line in the front matter.
        if (trimmed == "---" || trimmed == "...") return line.start;
        if (line.end == line.contentEnd) break; // the last line
    }
    // Without a closing line the text has no front matter at all, and its opening "---" is
    // classified like other lines.
    return std::nullopt;
}

// The first matching rule wins: heading, rule, table delimiter row, list item, quote.
Block classify(Matchers& matchers, std::u16string_view text, const TextLine& line, int depth) {
    if (auto* m = matchers.first(headingPattern, line.start, line.contentEnd))
        return Block::heading(static_cast<int>(group(*m, 1)->length));
    // Tested ahead of the list pattern, which "- - -" and "* * *" match as well.
    if (matchers.first(rulePattern, line.start, line.contentEnd)) return Block::rule();
    // Needs at least two columns: "|---|---|" matches and "|---|" does not. A match shares the
    // rule block, which appendSpans marks whole.
    if (matchers.first(tableDelimiterPattern, line.start, line.contentEnd)) return Block::rule();
    if (auto* m = matchers.first(listPattern, line.start, line.contentEnd)) {
        // Offsets are relative to the line: "  - [ ] x" gives 2 for the marker and 8 for the
        // content.
        const Range prefix = *group(*m, 1);
        const auto prefixText =
            text.substr(static_cast<std::size_t>(prefix.location), static_cast<std::size_t>(prefix.length));
        // The list columns are measured without looking behind quote marks, so an item in a quote
        // reports depth 0.
        const bool quoted = prefixText.find(u'>') != std::u16string_view::npos;
        return Block::listItem(prefix.end() - line.start, group(*m, 0)->end() - line.start,
                               quoted ? 0 : depth);
    }
    if (matchers.first(quotePattern, line.start, line.contentEnd)) return Block::quote();
    return Block::paragraph();
}

// Block state machine over the lines: advance has to be given every line from the start of the
// text in order, because fences and list columns carry over. appendSpans reads no such state and
// works from an entry alone, so it can be left out for unwanted lines. The text is held as a view
// and has to outlive the scanner.
class Scanner {
public:
    Scanner(std::u16string_view text) : text_(text), matchers_(text), frontMatterEnd_(frontMatterEnd(text)) {}

    // Moves the state past one line and gives its entry; `classifying` runs the patterns.
    MarkdownSyntax::Line advance(const TextLine& line, bool classifying) {
        // The defaults also serve lines that are not classified: the state still advances past
        // them, but their block stays a paragraph unless it is front matter or code.
        MarkdownSyntax::Line result{{line.start, line.contentEnd - line.start}, Block::paragraph(), 0};
        // Returns before the list and fence state is touched, so "- a" in front matter opens no
        // list level.
        if (frontMatterEnd_ && line.start <= *frontMatterEnd_) {
            result.block = Block::frontMatter();
            return result;
        }
        const LineFacts facts(content(line));
        if (openFence_) {
            // Closing takes the same character and at least the opening length: "```" does not
            // close "````". The closing line itself is still code.
            if (facts.fence && facts.fence->canClose && facts.fence->character == openFence_->character &&
                facts.fence->run >= openFence_->run)
                openFence_.reset();
            result.block = Block::code();
        } else if (facts.fence && facts.indent < innermostColumn() + 4) {
            // With an innermost content column of 2, a fence at 2 to 5 stays in the item, one at 0
            // or 1 ends all lists, and one at 6 or beyond opens nothing and goes to the branches
            // below.
            if (facts.indent < innermostColumn()) listStack_.clear();
            openFence_ = facts.fence;
            result.block = Block::code();
        } else if (facts.blank) {
            // The list levels survive a blank line, but the next plain line has to be indented to
            // stay in its item.
            continuation_ = false;
        } else if (!facts.listColumn) {
            // In "- a" followed by an unindented "b", the second line continues the paragraph and
            // keeps depth 1. After a blank line, or for an interrupting line, levels whose column
            // exceeds the indent are dropped.
            if (!(continuation_ && !facts.interrupts)) popDeeperThan(facts.indent);
            continuation_ = !listStack_.empty() && !facts.interrupts;
            if (classifying) result.block = classified(line, 0);
        } else {
            // After "- a" with column 2, "- b" at indent 0 drops that level and pushes its own,
            // giving depth 1; "- c" at indent 2 keeps it and pushes 4, giving depth 2.
            popDeeperThan(facts.indent);
            listStack_.push_back(*facts.listColumn);
            continuation_ = true;
            if (classifying) result.block = classified(line, static_cast<int>(listStack_.size()));
        }
        result.listDepth = static_cast<int>(listStack_.size());
        return result;
    }

    void appendSpans(const MarkdownSyntax::Line& line, std::vector<MarkdownSyntax::Span>& spans);

private:
    std::u16string_view content(const TextLine& line) const {
        return text_.substr(static_cast<std::size_t>(line.start),
                            static_cast<std::size_t>(line.contentEnd - line.start));
    }
    Index innermostColumn() const { return listStack_.empty() ? 0 : listStack_.back(); }
    // An indent equal to a column is inside that item, hence the strict comparison.
    void popDeeperThan(Index indent) {
        while (!listStack_.empty() && listStack_.back() > indent)
            listStack_.pop_back();
    }
    Block classified(const TextLine& line, int depth) { return classify(matchers_, text_, line, depth); }
    void inlineSpans(Index start, Index end, std::vector<MarkdownSyntax::Span>& spans);

    std::u16string_view text_;
    Matchers matchers_;
    std::optional<Index> frontMatterEnd_;
    std::optional<LineFacts::FenceFacts> openFence_;
    std::vector<Index> listStack_; // content columns, innermost last
    // Whether the next line may continue an item's paragraph without being indented.
    bool continuation_ = false;
};

// Drops empty and absent groups, such as list group 1 for an item at the line start, so spans
// added here have at least one unit.
void add(std::vector<MarkdownSyntax::Span>& spans, std::optional<Range> range, Kind kind) {
    if (range && range->length > 0) spans.push_back({*range, kind});
}

// Matches the block pattern again to get the ranges of its parts, marks those, and passes what is
// left to inlineSpans. Code, rules, front matter and comment lines leave area unset and get no
// inline spans.
void Scanner::appendSpans(const MarkdownSyntax::Line& line, std::vector<MarkdownSyntax::Span>& spans) {
    const Index start = line.range.location;
    const Index end = line.range.end();
    std::optional<Index> area; // where the inline area starts; none for blocks without one
    switch (line.block.kind) {
    case Block::Case::heading:
        if (auto* m = matchers_.first(headingPattern, start, end)) {
            add(spans, group(*m, 0), Kind::marker);
            area = group(*m, 0)->end();
        } else {
            area = start;
        }
        break;
    case Block::Case::listItem:
        area = start;
        if (auto* m = matchers_.first(listPattern, start, end)) {
            add(spans, group(*m, 1), Kind::marker);
            add(spans, group(*m, 2), Kind::marker);
            const auto box = group(*m, 3);
            add(spans, box, Kind::marker);
            area = group(*m, 0)->end();
            if (box) {
                const auto boxText = text_.substr(static_cast<std::size_t>(box->location),
                                                  static_cast<std::size_t>(box->length));
                if (boxText.find(u'x') != std::u16string_view::npos ||
                    boxText.find(u'X') != std::u16string_view::npos)
                    add(spans, Range{*area, end - *area}, Kind::checkedTask);
            }
        }
        break;
    case Block::Case::quote:
        area = start;
        if (auto* m = matchers_.first(quotePattern, start, end)) {
            add(spans, group(*m, 0), Kind::marker);
            area = group(*m, 0)->end();
            add(spans, Range{*area, end - *area}, Kind::quote);
        }
        break;
    case Block::Case::paragraph:
        if (matchers_.first(commentPattern, start, end))
            spans.push_back({line.range, Kind::marker});
        else
            area = start;
        break;
    case Block::Case::code:
        if (MarkdownSyntax::fence(content({start, end, end}))) spans.push_back({line.range, Kind::marker});
        break;
    case Block::Case::rule:
        spans.push_back({line.range, Kind::marker});
        break;
    case Block::Case::frontMatter:
        break;
    }
    if (!area) return;

    const std::u16string_view text = content({start, end, end});
    // A table row is recognised by a leading pipe after at most one space. Its pipes claim
    // nothing, so inline matches may still span them; an escaped \| is left out by the pattern.
    if (text.starts_with(u"|") || text.starts_with(u" |")) {
        icu::RegexMatcher& pipes = matchers_.in(pipePattern, *area, end);
        UErrorCode status = U_ZERO_ERROR;
        while (pipes.find(status) && U_SUCCESS(status))
            add(spans, group(pipes, 0), Kind::marker);
    }
    inlineSpans(*area, end, spans);
}

// The inline patterns in a fixed order; a match is skipped when the part that must be free
// overlaps an offset claimed by an earlier match. Emphasis-like runs claim only their markers,
// so they nest.
void Scanner::inlineSpans(Index start, Index end, std::vector<MarkdownSyntax::Span>& spans) {
    enum class Claim { wholeMatch, markers, nothing };
    struct Step {
        Pattern pattern;
        std::array<Kind, 3> groups; // the kinds of groups 1 to 3
        Claim claim;
    };
    // Order decides conflicts. Code comes first, so "`**a**`" gets no strong span; links come
    // before bare URLs, so a URL inside link text stays part of the link. The URL and escape
    // patterns have no groups, and their kinds here are not read.
    static constexpr std::array<Step, 11> steps = {{
        {codePattern, {Kind::marker, Kind::code, Kind::marker}, Claim::wholeMatch},
        {wikiLinkPattern, {Kind::marker, Kind::link, Kind::marker}, Claim::wholeMatch},
        {linkPattern, {Kind::marker, Kind::link, Kind::linkTarget}, Claim::wholeMatch},
        {urlPattern, {}, Claim::wholeMatch},
        {strongPattern, {Kind::marker, Kind::strong, Kind::marker}, Claim::markers},
        {strongUnderscorePattern, {Kind::marker, Kind::strong, Kind::marker}, Claim::markers},
        {emphasisPattern, {Kind::marker, Kind::emphasis, Kind::marker}, Claim::markers},
        {emphasisUnderscorePattern, {Kind::marker, Kind::emphasis, Kind::marker}, Claim::markers},
        {strikethroughPattern, {Kind::marker, Kind::strikethrough, Kind::marker}, Claim::markers},
        {highlightPattern, {Kind::marker, Kind::highlight, Kind::marker}, Claim::markers},
        {escapePattern, {}, Claim::nothing},
    }};

    std::vector<bool> claimed(static_cast<std::size_t>(end - start), false);
    const auto isFree = [&](std::optional<Range> range) {
        if (!range) return true;
        for (Index i = range->location; i < range->end(); ++i)
            if (claimed[static_cast<std::size_t>(i - start)]) return false;
        return true;
    };
    const auto claim = [&](std::optional<Range> range) {
        if (!range) return;
        for (Index i = range->location; i < range->end(); ++i)
            claimed[static_cast<std::size_t>(i - start)] = true;
    };

    // Spans are appended step by step, so within a line they are not sorted by position.
    for (const Step& step : steps) {
        icu::RegexMatcher& matcher = matchers_.in(step.pattern, start, end);
        UErrorCode status = U_ZERO_ERROR;
        while (matcher.find(status) && U_SUCCESS(status)) {
            const Range whole = *group(matcher, 0);
            if (step.claim == Claim::markers) {
                const auto open = group(matcher, 1);
                const auto close = group(matcher, 3);
                // Only the markers are tested: in "**a `b` c**" the code has claimed units 4 to 6,
                // the markers at 0 and 9 are free, and strong is added around the code.
                if (!isFree(open) || !isFree(close)) continue;
                for (int g = 1; g <= 3; ++g)
                    add(spans, group(matcher, g), step.groups[static_cast<std::size_t>(g - 1)]);
                claim(open);
                claim(close);
                continue;
            }
            if (!isFree(whole)) continue;
            if (step.pattern == urlPattern) {
                add(spans, whole, Kind::link);
            } else if (step.pattern == escapePattern) {
                add(spans, Range{whole.location, 1}, Kind::marker);
                continue;
            } else {
                for (int g = 1; g <= 3; ++g)
                    add(spans, group(matcher, g), step.groups[static_cast<std::size_t>(g - 1)]);
            }
            claim(whole);
        }
    }
}

} // namespace

MarkdownSyntax::Parse MarkdownSyntax::parse(std::u16string_view text, Range range) {
    const Index length = static_cast<Index>(text.size());
    // A range beyond the text is cut to it, and a negative length becomes an empty range at its
    // start.
    const Index rangeStart = std::clamp<Index>(range.location, 0, length);
    const Index rangeEnd = std::clamp<Index>(range.end(), rangeStart, length);
    Scanner scanner(text);
    Parse result;
    for (Index position = 0;;) {
        const TextLine line = lineAt(text, position);
        // The first line behind the range is classified for following, without spans, and ends the
        // scan; following keeps its default when the range reaches the last line.
        if (rangeEnd < line.start) {
            result.following = scanner.advance(line, true);
            break;
        }
        // Touching counts: in "ab\ncd" a caret at 2 takes the first line, whose contentEnd is 2,
        // and a caret at 3 takes the second alone.
        const bool inRange = line.contentEnd >= rangeStart;
        const Line entry = scanner.advance(line, inRange);
        if (inRange) {
            result.lines.push_back(entry);
            if (entry.range.length > 0) scanner.appendSpans(entry, result.spans);
        }
        // A final break leads to one more, empty line: "a\n" goes on from 2, where end equals
        // start and the loop stops. Without a final break, the line reaching length is the last.
        const bool endedText = line.end == line.start || (line.end == length && line.end == line.contentEnd);
        if (endedText) break;
        position = line.end;
    }
    return result;
}

// Judges the line alone, without list or quote context. "```swift" gives count 3 and info "swift";
// the info keeps its blanks, so a caller looking for a closing fence has to test it for blankness.
std::optional<MarkdownSyntax::Fence> MarkdownSyntax::fence(std::u16string_view line) {
    std::size_t at = 0;
    while (at < line.size() && line[at] == u' ')
        ++at;
    if (at == line.size() || (line[at] != u'`' && line[at] != u'~')) return std::nullopt;
    const char16_t character = line[at];
    std::size_t run = 0;
    while (at + run < line.size() && line[at + run] == character)
        ++run;
    if (run < 3) return std::nullopt;
    std::u16string info(line.substr(at + run));
    if (character == u'`' && info.find(u'`') != std::u16string::npos) return std::nullopt;
    return Fence{character, static_cast<Index>(run), std::move(info)};
}

} // namespace quillet
