#include "MarkdownRendering/Syntax/InlinePositionRepair.hpp"

#include "MarkdownRendering/Syntax/MarkdownNode.hpp"
#include "MarkdownRendering/Syntax/MarkdownWalker.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet {

namespace {

constexpr int tabStop = 4;

class SourceLines {
public:
    // Line feeds are found with a byte search rather than a look at every byte: the whole
    // text is scanned once per parse, and lines of prose run to hundreds of bytes.
    explicit SourceLines(std::string_view text) : text_(text) {
        starts_.push_back(0);
        for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
            starts_.push_back(at + 1);
    }

    // Line `number` (from 1) without its line feed; empty outside the text.
    std::string_view line(int number) const {
        if (number < 1 || static_cast<std::size_t>(number) > starts_.size()) return {};
        const std::size_t start = starts_[static_cast<std::size_t>(number) - 1];
        const std::size_t end = static_cast<std::size_t>(number) < starts_.size()
                                    ? starts_[static_cast<std::size_t>(number)] - 1
                                    : text_.size();
        return text_.substr(start, end - start);
    }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// One source line as the parser's block phase walks it: a byte offset, a column with tabs
// expanded to stops of four, and whether the tab under the offset is partly consumed.
struct LineScanner {
    std::string_view line;
    std::size_t offset = 0;
    int column = 0;

    bool atLineEnd() const { return offset >= line.size(); }
    char peek() const { return atLineEnd() ? '\n' : line[offset]; }

    struct Position {
        std::size_t offset;
        int column;
    };

    Position firstNonspace() const {
        std::size_t at = offset;
        int col = column;
        int toTab = tabStop - column % tabStop;
        while (at < line.size()) {
            if (line[at] == ' ') {
                ++at;
                ++col;
                if (--toTab == 0) toTab = tabStop;
            } else if (line[at] == '\t') {
                ++at;
                col += toTab;
                toTab = tabStop;
            } else {
                break;
            }
        }
        return {at, col};
    }

    // Advances `count` columns (a tab may be consumed in part) or `count` characters.
    enum class Unit { columns, characters };
    void advance(int count, Unit unit) {
        while (count > 0 && !atLineEnd()) {
            if (line[offset] == '\t') {
                const int toTab = tabStop - column % tabStop;
                if (unit == Unit::columns) {
                    const int step = std::min(count, toTab);
                    column += step;
                    if (toTab <= count) ++offset;
                    count -= step;
                } else {
                    column += toTab;
                    ++offset;
                    count -= 1;
                }
            } else {
                ++offset;
                ++column;
                --count;
            }
        }
    }
};

// The block quotes and list items around a node, outermost first: the containers whose
// markers and indentation each line of the node's content carries in front of it.
std::vector<const MarkdownNode*> containersAround(const MarkdownNode& node) {
    std::vector<const MarkdownNode*> chain;
    for (const MarkdownNode* up = node.parent(); up; up = up->parent()) {
        if (up->kind() == MarkdownNodeKind::blockQuote || up->kind() == MarkdownNodeKind::listItem)
            chain.push_back(up);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Width of the list marker at `at` ("-", "+", "*", or up to nine digits and "." or ")").
std::size_t markerWidth(std::string_view line, std::size_t at) {
    if (at >= line.size()) return 0;
    if (line[at] == '-' || line[at] == '+' || line[at] == '*') return 1;
    std::size_t digits = 0;
    while (at + digits < line.size() && digits < 9 && line[at + digits] >= '0' && line[at + digits] <= '9')
        ++digits;
    if (digits == 0 || at + digits >= line.size()) return 0;
    const char delimiter = line[at + digits];
    return delimiter == '.' || delimiter == ')' ? digits + 1 : 0;
}

// A paragraph line that the parser may have taken as a link reference definition.
bool mayStartReferenceDefinition(std::string_view line, std::size_t from) {
    if (from >= line.size() || line[from] != '[') return false;
    const std::size_t close = line.find("]:", from + 1);
    return close != std::string_view::npos;
}

struct ContentLine {
    int sourceLine = 0;
    std::size_t start = 0;  // byte offset of the content within its source line
    std::size_t length = 0; // bytes from there to the line's end
};

using Updates = std::vector<std::pair<const MarkdownNode*, SourceRange>>;

struct Event {
    const MarkdownNode* node;
    bool exit;
};

// The working lists of one block's repair. The repairer keeps them from block to block: a
// document holds thousands of paragraphs, and lists made afresh for each would cost more
// allocations than the repair has work.
struct RepairBuffers {
    std::vector<Event> events;
    std::vector<Event> pending;
    std::vector<ContentLine> content;
    std::vector<std::size_t> virtualStarts;
    std::vector<std::optional<SourceLocation>> starts;
};

class Repairer {
public:
    explicit Repairer(std::string_view text) : lines_(text) {}

    // Repairs the inline positions inside a paragraph, heading or table cell.
    void repairBlock(const MarkdownNode& block, Updates& updates, InlinePositionRepair::Scope scope);

    // The range with the backtick runs around a code span's content; none when the source
    // does not hold them there.
    std::optional<SourceRange> widenedCodeSpan(const SourceRange& range) const;

private:
    // Where the content of a continuation line begins once the containers have taken their
    // markers; a container that does not match leaves the rest to the content (a lazy line).
    std::size_t contentStart(int lineNumber, const std::vector<const MarkdownNode*>& chain) {
        LineScanner scanner{lines_.line(lineNumber)};
        matchContainers(scanner, chain);
        return scanner.firstNonspace().offset;
    }

    bool matchContainers(LineScanner& scanner, const std::vector<const MarkdownNode*>& chain) {
        for (const MarkdownNode* container : chain) {
            const LineScanner::Position first = scanner.firstNonspace();
            const int indent = first.column - scanner.column;
            if (container->kind() == MarkdownNodeKind::blockQuote) {
                if (indent > 3 || first.offset >= scanner.line.size() || scanner.line[first.offset] != '>')
                    return false;
                scanner.advance(indent + 1, LineScanner::Unit::columns);
                if (isSpaceOrTab(scanner.peek())) scanner.advance(1, LineScanner::Unit::columns);
            } else {
                const int required = requiredIndent(*container);
                if (indent >= required)
                    scanner.advance(required, LineScanner::Unit::columns);
                else if (first.offset < scanner.line.size())
                    return false;
            }
        }
        return true;
    }

    // The indentation a list item's continuation lines need: the columns from its container's
    // content to the marker, plus the marker, plus the spaces after it (one when there are
    // none, five or more, or nothing else on the line).
    int requiredIndent(const MarkdownNode& item) {
        if (auto found = required_.find(&item); found != required_.end()) return found->second;
        int result = 2;
        if (item.range()) {
            LineScanner scanner{lines_.line(item.range()->lowerBound.line)};
            matchContainers(scanner, containersAround(item));
            const LineScanner::Position marker = scanner.firstNonspace();
            const int markerOffset = marker.column - scanner.column;
            const std::size_t width = markerWidth(scanner.line, marker.offset);
            if (width > 0) {
                scanner.advance(static_cast<int>(marker.offset + width - scanner.offset),
                                LineScanner::Unit::characters);
                const int before = scanner.column;
                while (scanner.column - before <= 5 && isSpaceOrTab(scanner.peek()))
                    scanner.advance(1, LineScanner::Unit::columns);
                const int spaces = scanner.column - before;
                const int padding = spaces >= 5 || spaces < 1 || scanner.atLineEnd()
                                        ? static_cast<int>(width) + 1
                                        : static_cast<int>(width) + spaces;
                result = markerOffset + padding;
            }
        }
        required_.emplace(&item, result);
        return result;
    }

    SourceLines lines_;
    std::unordered_map<const MarkdownNode*, int> required_;
    RepairBuffers buffers_;
};

// Maps positions counted in the parser's content coordinates (a line count that skips the
// line feeds of backslash breaks and link titles, a column counted in the content line plus
// the paragraph's offset) onto the source. A column past its content line's end belongs to
// the next content line: that is how a line feed the parser did not count shows up.
class ContentMap {
public:
    // `starts` is working space, emptied here.
    ContentMap(const std::vector<ContentLine>& content, std::vector<std::size_t>& starts, int firstLine,
               int offset)
        : content_(content), firstLine_(firstLine), offset_(offset), starts_(starts) {
        starts_.clear();
    }

    SourceLocation start(SourceLocation reported) {
        return locate(reported.line, reported.column - offset_ - 1);
    }

    // Exclusive end; `reported` is exclusive too.
    SourceLocation end(SourceLocation reported) {
        return after(reported.line, reported.column - offset_ - 2);
    }

    // Exclusive end after the unit at content index `index` of the reported line.
    SourceLocation after(int line, int index) {
        SourceLocation last = locate(line, index);
        ++last.column;
        return last;
    }

    SourceLocation locate(int line, int index) {
        const std::size_t virtualLine = static_cast<std::size_t>(std::max(0, line - firstLine_));
        while (starts_.size() <= virtualLine) {
            const std::size_t next = starts_.empty() ? 0 : std::max(furthest_, starts_.back()) + 1;
            starts_.push_back(next);
            furthest_ = std::max(furthest_, next);
        }
        std::size_t j = std::min(starts_[virtualLine], content_.size() - 1);
        std::int64_t at = std::max(index, 0);
        while (at >= static_cast<std::int64_t>(content_[j].length) + 1 && j + 1 < content_.size()) {
            at -= static_cast<std::int64_t>(content_[j].length) + 1;
            ++j;
        }
        furthest_ = std::max(furthest_, j);
        at = std::min(at, static_cast<std::int64_t>(content_[j].length));
        return {content_[j].sourceLine,
                static_cast<int>(content_[j].start + static_cast<std::size_t>(at)) + 1};
    }

private:
    const std::vector<ContentLine>& content_;
    int firstLine_;
    int offset_;
    std::vector<std::size_t>& starts_; // first content line of each virtual line seen so far
    std::size_t furthest_ = 0;
};

std::optional<SourceRange> Repairer::widenedCodeSpan(const SourceRange& range) const {
    const std::string_view first = lines_.line(range.lowerBound.line);
    const std::string_view last = lines_.line(range.upperBound.line);
    std::size_t start = static_cast<std::size_t>(std::max(range.lowerBound.column - 1, 0));
    std::size_t end = static_cast<std::size_t>(std::max(range.upperBound.column - 1, 0));
    if (start > first.size() || end > last.size()) return std::nullopt;
    std::size_t ticks = 0;
    while (start > ticks && first[start - ticks - 1] == '`')
        ++ticks;
    if (ticks == 0 || end + ticks > last.size() ||
        last.substr(end, ticks).find_first_not_of('`') != std::string_view::npos)
        return std::nullopt;
    return SourceRange{{range.lowerBound.line, static_cast<int>(start - ticks) + 1},
                       {range.upperBound.line, static_cast<int>(end + ticks) + 1}};
}

// Every inline of the block entered and left, in text order, into `events`.
void inlineEvents(const MarkdownNode& block, std::vector<Event>& events, std::vector<Event>& pending) {
    events.clear();
    pending.clear();
    for (const MarkdownNode* child = block.lastChild(); child; child = child->previousSibling())
        pending.push_back({child, false});
    while (!pending.empty()) {
        const Event event = pending.back();
        pending.pop_back();
        events.push_back(event);
        if (event.exit) continue;
        pending.push_back({event.node, true});
        for (const MarkdownNode* child = event.node->lastChild(); child; child = child->previousSibling())
            pending.push_back({child, false});
    }
}

bool spansLines(const SourceRange& range) {
    return range.upperBound.line > range.lowerBound.line;
}

void Repairer::repairBlock(const MarkdownNode& block, Updates& updates, InlinePositionRepair::Scope scope) {
    if (!block.range()) return;
    const int firstLine = block.range()->lowerBound.line;
    int lastLine = block.range()->upperBound.line;
    if (block.kind() == MarkdownNodeKind::heading && lastLine > firstLine) --lastLine; // the underline
    const int offset = block.range()->lowerBound.column - 1;
    // Only a paragraph of several lines that leading link reference definitions took lines
    // from starts elsewhere than the parser says.
    const bool startsOnly = scope == InlinePositionRepair::Scope::blockStarts;
    if (startsOnly &&
        (lastLine == firstLine || block.kind() != MarkdownNodeKind::paragraph ||
         !mayStartReferenceDefinition(lines_.line(firstLine), static_cast<std::size_t>(offset))))
        return;
    std::vector<Event>& events = buffers_.events;
    inlineEvents(block, events, buffers_.pending);

    if (lastLine == firstLine) {
        for (const Event& event : events) {
            if (event.exit || event.node->kind() != MarkdownNodeKind::inlineCode || !event.node->range())
                continue;
            if (auto widened = widenedCodeSpan(*event.node->range()))
                updates.emplace_back(event.node, *widened);
        }
        return;
    }

    const std::vector<const MarkdownNode*> chain = containersAround(block);

    // Lines a leading link reference definition took: the parser drops them from the content
    // but keeps counting the content's lines from the paragraph's first line.
    int consumed = 0;
    if (block.kind() == MarkdownNodeKind::paragraph &&
        mayStartReferenceDefinition(lines_.line(firstLine), static_cast<std::size_t>(offset))) {
        int lastReported = firstLine, lineBeforeBreak = 0, backslashBreaks = 0;
        bool afterHardBreak = false;
        for (const Event& event : events) {
            if (event.exit) continue;
            if (event.node->kind() == MarkdownNodeKind::lineBreak) {
                afterHardBreak = true;
                lineBeforeBreak = lastReported;
            } else if (event.node->kind() == MarkdownNodeKind::softBreak) {
                afterHardBreak = false;
            } else if (const auto& range = event.node->range()) {
                if (afterHardBreak && range->lowerBound.line == lineBeforeBreak) ++backslashBreaks;
                afterHardBreak = false;
                lastReported = std::max(lastReported, range->upperBound.line);
            }
        }
        consumed = std::max(0, (lastLine - firstLine + 1) - (lastReported - firstLine + 1 + backslashBreaks));
    }
    if (startsOnly && consumed == 0) return;

    std::vector<ContentLine>& content = buffers_.content;
    content.clear();
    for (int line = firstLine + consumed; line <= lastLine; ++line) {
        const std::string_view text = lines_.line(line);
        const std::size_t start = std::min(
            line == firstLine ? static_cast<std::size_t>(offset) : contentStart(line, chain), text.size());
        content.push_back({line, start, text.size() - start});
    }
    if (consumed > 0) {
        updates.emplace_back(
            &block, SourceRange{{content.front().sourceLine, static_cast<int>(content.front().start) + 1},
                                block.range()->upperBound});
    }
    if (startsOnly) return;

    ContentMap map(content, buffers_.virtualStarts, firstLine, offset);
    std::vector<std::optional<SourceLocation>>& starts = buffers_.starts;
    starts.clear();
    for (const Event& event : events) {
        const MarkdownNode& node = *event.node;
        if (!event.exit) {
            starts.push_back(node.range() ? std::optional(map.start(node.range()->lowerBound))
                                          : std::nullopt);
            continue;
        }
        const std::optional<SourceLocation> start = starts.back();
        starts.pop_back();
        if (!start) continue;
        const SourceRange& reported = *node.range();
        SourceLocation end;
        const bool isCode = node.kind() == MarkdownNodeKind::inlineCode;
        if ((isCode || node.kind() == MarkdownNodeKind::inlineHTML) && spansLines(reported)) {
            // Counted on the last line without the paragraph's offset: up to the code's last
            // character, or up to the character before the closing ">".
            end = map.after(reported.upperBound.line, reported.upperBound.column - (isCode ? 2 : 1));
        } else if (!spansLines(reported) && reported.upperBound.column <= reported.lowerBound.column) {
            end = *start;
        } else {
            end = map.end(reported.upperBound);
        }
        SourceRange repaired{*start, end};
        if (isCode) repaired = widenedCodeSpan(repaired).value_or(repaired);
        if (repaired != reported) updates.emplace_back(&node, repaired);
    }
}

} // namespace

void InlinePositionRepair::repair(MarkdownNode& root, std::string_view text, Scope scope) {
    Repairer repairer(text);
    Updates updates;
    forEachNode(root, [&](const MarkdownNode& node) {
        switch (node.kind()) {
        case MarkdownNodeKind::paragraph:
        case MarkdownNodeKind::heading:
        case MarkdownNodeKind::tableCell:
            repairer.repairBlock(node, updates, scope);
            return false;
        default:
            return node.isBlock();
        }
    });
    // The nodes belong to the document being built, which is not shared yet.
    for (const auto& [node, range] : updates)
        const_cast<MarkdownNode*>(node)->range_ = range;
}

} // namespace quillet
