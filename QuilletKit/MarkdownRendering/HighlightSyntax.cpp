// Most containers hold no "=" at all, so the scan returns before any wiki-link search or
// character classification; classification looks only at the units right around a pair.
#include "MarkdownRendering/HighlightSyntax.hpp"

#include "MarkdownRendering/Text/WikiLinkSyntax.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <string>
#include <unicode/uchar.h>

namespace quillet::HighlightSyntax {

namespace {

// The class of the character on either side of a "==" pair.
enum class Neighbor { space, punctuation, letter };

struct TextRun {
    std::string utf8;    // the run as the parser gave it
    std::u16string text; // the same in UTF-16, only for a run that holds a "="
    Neighbor before = Neighbor::space;
    Neighbor after = Neighbor::space;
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

// The parser's text is well-formed UTF-8, so a run converts to UTF-16 once and its wiki links
// are found in the text as given.
std::vector<TextRun> textRuns(const MarkdownNode& container) {
    std::vector<TextRun> runs;
    std::string current;
    Neighbor previous = Neighbor::space;
    auto finish = [&](Neighbor after) {
        if (current.empty()) return;
        std::u16string units;
        if (current.find('=') != std::string::npos) units = unicode::toUTF16(current);
        runs.push_back(TextRun{std::move(current), std::move(units), previous, after});
        current.clear();
    };
    for (const MarkdownNode& child : container.children()) {
        if (child.kind() == MarkdownNodeKind::text) {
            current += child.literal();
            continue;
        }
        Neighbor here = classOf(child);
        finish(here);
        previous = here;
    }
    finish(Neighbor::space);
    return runs;
}

// The UTF-16 ranges of the wiki links in a run, in text order and apart. Offsets are counted
// on from the previous bound, so a run with many links is converted in one pass.
std::vector<UnitRange> wikiLinks(const std::string& text) {
    std::vector<UnitRange> ranges;
    std::size_t byte = 0;
    std::int64_t unit = 0;
    auto unitOffset = [&](std::size_t to) {
        unit +=
            static_cast<std::int64_t>(unicode::utf16Length(std::string_view(text).substr(byte, to - byte)));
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
    auto holdsEquals = [](const TextRun& run) { return !run.text.empty(); };
    if (std::none_of(runs.begin(), runs.end(), holdsEquals)) return result;

    Candidate pending;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const TextRun& run = runs[r];
        if (!holdsEquals(run)) continue;
        const std::vector<UnitRange> links = wikiLinks(run.utf8);
        RangeCursor insideLink(links);
        const std::int64_t length = static_cast<std::int64_t>(run.text.size());
        std::int64_t i = 0;
        while (i < length) {
            if (run.text[static_cast<std::size_t>(i)] != u'=') {
                ++i;
                continue;
            }
            std::int64_t j = i;
            while (j < length && run.text[static_cast<std::size_t>(j)] == u'=')
                ++j;
            if (j - i == 2 && !insideLink.contains(i)) {
                Neighbor before = i == 0 ? run.before : classOf(run.text[static_cast<std::size_t>(i - 1)]);
                Neighbor after = j < length ? classOf(run.text[static_cast<std::size_t>(j)]) : run.after;
                bool canOpen = after != Neighbor::space &&
                               !(after == Neighbor::punctuation && before == Neighbor::letter);
                bool canClose = before != Neighbor::space &&
                                !(before == Neighbor::punctuation && after == Neighbor::letter);
                if (pending.isSet && canClose) {
                    result[pending.run].push_back(Mark{pending.offset, true});
                    result[r].push_back(Mark{i, false});
                    pending = Candidate{};
                } else if (canOpen) {
                    pending = Candidate{true, r, i}; // an earlier unmatched candidate stays text
                }
            }
            i = j;
        }
    }
    for (auto& list : result)
        std::stable_sort(list.begin(), list.end(),
                         [](const Mark& a, const Mark& b) { return a.offset < b.offset; });
    return result;
}

} // namespace quillet::HighlightSyntax
