// Most containers hold no "=" at all, so the scan returns before any wiki-link search or
// character classification; classification looks only at the units right around a pair.
#include "MarkdownRendering/HighlightSyntax.hpp"

#include "MarkdownText/WikiLinkSyntax.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <string>
#include <unicode/uchar.h>

namespace quillet::HighlightSyntax {

namespace {

// The class of the character on either side of a "==" pair.
enum class Neighbor { space, punctuation, letter };

struct TextRun {
    std::string_view single; // the run's one non-empty text node
    std::string joined;      // or its text nodes joined, when there are several
    Neighbor before = Neighbor::space;
    Neighbor after = Neighbor::space;

    std::string_view text() const { return joined.empty() ? single : std::string_view(joined); }
};

// The opening candidate still waiting for its closer; carried from run to run.
struct Candidate {
    bool isSet = false;
    std::size_t run = 0;
    std::int64_t offset = 0;
};

struct UnitRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// Characters outside the Basic Multilingual Plane (emoji included) count as letters.
Neighbor classOf(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) return Neighbor::letter;
    if (u_hasBinaryProperty(unit, UCHAR_WHITE_SPACE)) return Neighbor::space;
    switch (u_charType(unit)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return Neighbor::punctuation;
    default:
        return Neighbor::letter;
    }
}

// What lies outside a run on one side: line breaks read as space, any other inline element as
// punctuation.
Neighbor classOf(const MarkdownNode& node) {
    switch (node.kind()) {
    case MarkdownNodeKind::softBreak:
    case MarkdownNodeKind::lineBreak:
        return Neighbor::space;
    default:
        return Neighbor::punctuation;
    }
}

// A run of one text node (the common case) is read in place; only a longer one is joined.
std::vector<TextRun> textRuns(const MarkdownNode& container) {
    std::vector<TextRun> runs;
    TextRun current;
    auto finish = [&](Neighbor after) {
        if (!current.text().empty()) {
            current.after = after;
            runs.push_back(std::move(current));
        }
        current = TextRun{{}, {}, after, Neighbor::space};
    };
    for (const MarkdownNode& child : container.children()) {
        if (child.kind() != MarkdownNodeKind::text) {
            finish(classOf(child));
            continue;
        }
        const std::string_view literal = child.literal();
        if (literal.empty()) continue;
        if (current.text().empty()) {
            current.single = literal;
        } else {
            if (current.joined.empty()) current.joined = current.single;
            current.joined += literal;
        }
    }
    finish(Neighbor::space);
    return runs;
}

// The class of the UTF-16 unit just before byte `at` and of the one at byte `at`, read from
// well-formed UTF-8 (the parser's text): a character beyond the Basic Multilingual Plane is a
// surrogate pair, whose units read as letters.
Neighbor classOfUnitBefore(std::string_view text, std::size_t at) {
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const char32_t scalar = unicode::nextCodePoint(text, start);
    return scalar > 0xFFFF ? Neighbor::letter : classOf(static_cast<char16_t>(scalar));
}

Neighbor classOfUnitAt(std::string_view text, std::size_t at) {
    const char32_t scalar = unicode::nextCodePoint(text, at);
    return scalar > 0xFFFF ? Neighbor::letter : classOf(static_cast<char16_t>(scalar));
}

// The UTF-16 ranges of the wiki links in a run, in text order and apart. Offsets are counted
// on from the previous bound, so a run with many links is converted in one pass.
std::vector<UnitRange> wikiLinks(std::string_view text) {
    std::vector<UnitRange> ranges;
    std::size_t byte = 0;
    std::int64_t unit = 0;
    auto unitOffset = [&](std::size_t to) {
        unit += static_cast<std::int64_t>(unicode::utf16Length(text.substr(byte, to - byte)));
        byte = to;
        return unit;
    };
    for (const WikiLinkMatch& match : WikiLinkSyntax::matches(text)) {
        const std::int64_t start = unitOffset(match.range.lowerBound);
        ranges.push_back(UnitRange{start, unitOffset(match.range.upperBound)});
    }
    return ranges;
}

// Whether offsets, asked in ascending order, lie inside one of the ranges; one pass over the
// ranges serves a whole run.
class RangeCursor {
public:
    explicit RangeCursor(const std::vector<UnitRange>& ranges) : ranges_(ranges) {}

    bool contains(std::int64_t offset) {
        while (next_ < ranges_.size() && ranges_[next_].end <= offset)
            ++next_;
        return next_ < ranges_.size() && ranges_[next_].start <= offset;
    }

private:
    const std::vector<UnitRange>& ranges_;
    std::size_t next_ = 0;
};

} // namespace

std::vector<std::vector<Mark>> marks(const MarkdownNode& container) {
    // Most containers hold no "=" at all: their runs are only counted, never converted.
    bool anyEquals = false;
    std::size_t runCount = 0;
    bool inRun = false;
    for (const MarkdownNode& child : container.children()) {
        if (child.kind() != MarkdownNodeKind::text) {
            runCount += inRun;
            inRun = false;
            continue;
        }
        inRun = inRun || !child.literal().empty();
        anyEquals = anyEquals || child.literal().find('=') != std::string_view::npos;
    }
    if (!anyEquals) return std::vector<std::vector<Mark>>(runCount + inRun);
    std::vector<TextRun> runs = textRuns(container);
    std::vector<std::vector<Mark>> result(runs.size());

    Candidate pending;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const TextRun& run = runs[r];
        const std::string_view text = run.text();
        std::size_t i = text.find('=');
        if (i == std::string_view::npos) continue;
        const std::vector<UnitRange> links = wikiLinks(text);
        RangeCursor insideLink(links);
        // UTF-16 offsets, counted on from the last "=" pair.
        std::size_t countedBytes = 0;
        std::int64_t countedUnits = 0;
        while (i != std::string_view::npos) {
            std::size_t j = i;
            while (j < text.size() && text[j] == '=')
                ++j;
            if (j - i == 2) {
                countedUnits += static_cast<std::int64_t>(
                    unicode::utf16Length(text.substr(countedBytes, i - countedBytes)));
                countedBytes = i;
                const std::int64_t offset = countedUnits;
                if (!insideLink.contains(offset)) {
                    Neighbor before = i == 0 ? run.before : classOfUnitBefore(text, i);
                    Neighbor after = j < text.size() ? classOfUnitAt(text, j) : run.after;
                    bool canOpen = after != Neighbor::space &&
                                   !(after == Neighbor::punctuation && before == Neighbor::letter);
                    bool canClose = before != Neighbor::space &&
                                    !(before == Neighbor::punctuation && after == Neighbor::letter);
                    if (pending.isSet && canClose) {
                        result[pending.run].push_back(Mark{pending.offset, true});
                        result[r].push_back(Mark{offset, false});
                        pending = Candidate{};
                    } else if (canOpen) {
                        pending = Candidate{true, r, offset}; // an earlier unmatched candidate stays text
                    }
                }
            }
            i = text.find('=', j);
        }
    }
    for (auto& list : result)
        std::stable_sort(list.begin(), list.end(),
                         [](const Mark& a, const Mark& b) { return a.offset < b.offset; });
    return result;
}

} // namespace quillet::HighlightSyntax
