// Editing inside the rendered page. The page never edits Markdown itself: it reports each
// intent (text typed or pasted, a deletion, Enter, Shift-Enter, Tab, a formatting command, a
// click on a task box) with its selection, and these functions turn it into one edit of the
// Markdown source and the selection to show afterwards. Each receives the whole text and the
// layout of the last live render of that same text; all are pure.
//
// Positions are UTF-16 code units of the whole text; selections and edits are (location,
// length) pairs, internal range lists half-open ranges. A phantom caret stands in the gap
// between two top-level blocks, where the page shows an empty placeholder paragraph until the
// user types.
#pragma once

#include "MarkdownRendering/LiveLayout.hpp"
#include "MarkdownRendering/MarkdownEditing.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class LiveEditing {
public:
    LiveEditing() = delete;

    using Range = MarkdownEditing::Range;
    using Indent = MarkdownEditing::Indent;

    // Where a caret stands: in the text, or phantom in a gap between two blocks.
    enum class Caret : bool { inText, phantom };
    // Backspace deletes backward, the forward delete key forward.
    enum class Deletion : bool { forward, backward };
    using Edit = MarkdownEditing::Edit;
    using Bounds = LiveLayout::Range; // half-open
    using RangeList = std::vector<Bounds>;

    // The answer to every intent: the edit to apply (none when only the caret moves), the
    // selection afterwards (in the edited text, or the unchanged one without an edit) and
    // whether it is a phantom caret.
    struct Result {
        std::optional<Edit> edit;
        Range selection;
        bool phantom = false;
        friend bool operator==(const Result&, const Result&) = default;

        Result() = default;
        // The selection is the edit's.
        Result(Edit edit, Caret kind = Caret::inText);
        // No edit; the caret at an offset.
        static Result caret(std::int64_t offset, Caret kind = Caret::inText);
    };

    // The formatting commands of the live editor.
    struct Style {
        enum class Case : std::uint8_t {
            link,
            block,
            strong,
            emphasis,
            strikethrough,
            code,
            underline,
            highlight,
            codeBlock,
            toggleTasks
        };
        Case kind = Case::strong;
        std::u16string url;                     // link
        MarkdownEditing::BlockStyle blockStyle; // block

        static Style link(std::u16string url) { return {Case::link, std::move(url), {}}; }
        static Style block(MarkdownEditing::BlockStyle style) { return {Case::block, {}, style}; }
        static Style of(Case kind) { return {kind, {}, {}}; }
        friend bool operator==(const Style&, const Style&) = default;
    };

    // Where Enter cuts a line, and the markers of the runs the cut lies inside: closed before
    // it (innermost first) and reopened after it (outermost first).
    struct InlineCut {
        std::int64_t offset = 0;
        std::u16string closing;
        std::u16string reopening;
        bool isClean() const { return closing.empty() && reopening.empty(); }
        friend bool operator==(const InlineCut&, const InlineCut&) = default;
    };

    // MARK: Intents

    // Typing and pasting: `text` (never empty) replaces `replacing`, which is the phantom caret
    // when `at` says so; `wrap` is put around it.
    static Result insert(std::u16string_view text, Range replacing, Caret at,
                         const std::optional<std::u16string>& wrap, std::u16string_view markdown,
                         const LiveLayout& layout);
    // Backspace or forward delete of `range`.
    static Result deleteRange(Range range, Deletion direction, std::u16string_view markdown,
                              const LiveLayout& layout);
    // Enter.
    static Result newline(Range selection, std::u16string_view markdown, const LiveLayout& layout);
    // Shift-Enter.
    static Result lineBreak(Range selection, std::u16string_view markdown, const LiveLayout& layout);
    // Tab and Shift-Tab; none where the key means nothing.
    static std::optional<Result> indent(Range selection, Indent direction, std::u16string_view markdown,
                                        const LiveLayout& layout);
    // A formatting command, and a click on a rendered task box.
    static std::optional<Result> format(const Style& style, Range selection, std::u16string_view markdown,
                                        const LiveLayout& layout);
    static std::optional<Result> toggleTask(std::int64_t offset, std::u16string_view markdown);

    // The single edit that turns one text into another (undo, redo, a change from outside).
    // Never cuts a surrogate pair.
    static Edit edit(std::u16string_view from, std::u16string_view to, Range selection);
    // Where a caret outside every container goes: the end of the block that holds the offset,
    // or the offset itself.
    static std::int64_t gap(std::int64_t offset, const LiveLayout& layout);
    // The opening marker of an inline style; none for the others.
    static std::optional<std::u16string> marker(const Style& style);
    // The closing form of a marker or wrap string: "<u>" closes with "</u>", others with
    // themselves.
    static std::u16string closing(std::u16string_view marker);

    // MARK: Shared steps

    // Merges a range into a sorted list, absorbing what it overlaps or touches.
    static RangeList unionRange(RangeList list, Bounds range);
    // Cuts a range out of every range of the list.
    static RangeList subtract(Bounds range, RangeList list);
    // What deleting a selection removes: table and code structure and the markers of partly
    // selected runs stay; runs whose whole text goes lose their markers too.
    static RangeList deletionRanges(Range selection, std::u16string_view markdown, const LiveLayout& layout);
    // One edit from a range list: `inserting` goes first, the kept pieces between the ranges
    // follow it. With an empty list the caret stays at `fallback`.
    static Result apply(const RangeList& ranges, std::u16string_view inserting, std::u16string_view markdown,
                        std::int64_t fallback = 0);
    // What a new line inside the container starts with (indent, quote markers, list
    // alignment).
    static std::u16string continuationPrefix(std::int64_t offset, const LiveLayout::Container& container,
                                             std::u16string_view markdown);
    static bool isFence(std::int64_t offset, std::u16string_view markdown);
    // Fits inserted text to the container at `offset`; returns it with the count of units the
    // caret stays before its end.
    struct Adapted {
        std::u16string text;
        std::int64_t trailing = 0;
    };
    static Adapted adapt(std::u16string_view text, const LiveLayout::Container* container,
                         std::int64_t offset, std::u16string_view markdown);
    // Completes a code fence just typed at the end of a line: an empty line and the closing
    // fence follow, the caret on the empty line.
    static std::optional<Result> closeFence(const Result& typed, std::u16string_view markdown,
                                            const LiveLayout& layout);
    // Typing into a phantom caret at `offset`: a new paragraph in the gap.
    static Result insertParagraph(std::u16string_view text, const std::optional<std::u16string>& wrap,
                                  std::int64_t offset, std::u16string_view markdown,
                                  const LiveLayout& layout);
    // The typing rules without the phantom case: deletion of the selection, fitting, wrapping,
    // one edit, the caret before the trailing text, a fence completed.
    static Result type(std::u16string_view text, Range replacing, const std::optional<std::u16string>& wrap,
                       std::u16string_view markdown, const LiveLayout& layout);

    // MARK: Enter, line break and indentation steps

    static InlineCut inlineCut(std::int64_t offset, std::u16string_view markdown, const LiveLayout& layout);
    static Result split(const InlineCut& cut, std::u16string_view separator, std::u16string_view markdown);
    // Only white space or a trailing block id follows the offset in the container.
    static bool isAtEnd(std::int64_t offset, const LiveLayout::Container& container,
                        std::u16string_view markdown);
    static Result quoteSplit(const InlineCut& cut, std::u16string_view markdown);
    static Result listNewline(const InlineCut& cut, const LiveLayout::Container& container,
                              std::u16string_view markdown);
    static Result codeNewline(std::int64_t offset, const LiveLayout::Container& container,
                              std::int64_t blockEnd, std::u16string_view markdown);
    // What moving past the table's last cell does: keeps the caret there, or appends a row.
    enum class PastTheEnd : bool { stays, addsRow };
    // From a cell to (row, column) of the same table; appends a row when allowed and needed.
    static Result moveInTable(const LiveLayout::Container& cell, std::int64_t row, std::int64_t column,
                              PastTheEnd pastTheEnd, std::u16string_view markdown, const LiveLayout& layout);

    // MARK: Deletion steps

    static Result backspaceAtStart(std::size_t container, std::u16string_view markdown,
                                   const LiveLayout& layout);
    static Result deleteAtEnd(std::size_t container, std::u16string_view markdown, const LiveLayout& layout);
    static std::optional<Result> emptiedParagraph(Bounds range, std::u16string_view markdown,
                                                  const LiveLayout& layout);
    static Result unquote(const LiveLayout::Container& container, std::u16string_view markdown);

    // MARK: Formatting steps (LiveEditingFormat.cpp)

    // An inline style over a selection, container by container, so that markers never go
    // around block structure; none when every part vanishes.
    static std::optional<Result> toggleInline(const Style& style, Range selection,
                                              std::u16string_view markdown, const LiveLayout& layout);
    // The edit of an inline style over one range, and whether it takes the style away.
    struct InlineEdit {
        Edit edit;
        bool removes = false;
    };
    static InlineEdit inlineEdit(const Style& style, Bounds range, std::u16string_view markdown,
                                 const LiveLayout& layout);
    // The range without white space at its ends, nor the markers of runs it starts or ends in.
    static Bounds tightened(Bounds range, const std::vector<LiveLayout::Inline>& inlines,
                            std::u16string_view markdown);
    // The word of the offset's line that holds it, both ends included (dictionary segmentation
    // for Chinese and Japanese).
    static std::optional<Range> word(std::int64_t offset, std::u16string_view markdown);
};

} // namespace quillet
