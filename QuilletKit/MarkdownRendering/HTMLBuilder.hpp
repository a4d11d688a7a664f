// The one walker from the Markdown syntax tree to HTML. A builder is a value: it holds the
// output and the whole walk state, and nested content (a paragraph's inlines, an alert, a
// list item) is written by a copy whose output starts empty, after which the fields that
// the content may change are carried back. Plain mode (`live` empty) writes the fragment of
// a full render; live mode (a `LiveContext`) also writes source positions for the editor.
// Visits are one member per node kind; a kind without a visit of its own has its children
// visited in order. Text is escaped on the way out, attribute values with quotes.
#pragma once

#include "MarkdownRendering/ContainerMap.hpp"
#include "MarkdownRendering/FolderListings.hpp"
#include "MarkdownRendering/HighlightSyntax.hpp"
#include "MarkdownRendering/LiveLayout.hpp"
#include "MarkdownRendering/Math/MathExtractor.hpp"
#include "MarkdownRendering/RenderOptions.hpp"
#include "MarkdownRendering/Syntax/MarkdownWalker.hpp"
#include "MarkdownText/HeadingSlugger.hpp"
#include "MarkdownText/URLResolver.hpp"
#include "MarkdownText/WikiLinkSyntax.hpp"
#include "Platform/Regex.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet {

class LiveContext; // the state of one live render, shared by every copy of its builder

// The formulas of one render, by placeholder number, with the text each placeholder
// replaced. Shared by all copies of a builder; never changed after extraction.
struct MathFormulas {
    std::vector<MathSpan> spans;
    std::vector<std::string> sources;

    static std::shared_ptr<const MathFormulas> from(MathExtraction& extraction);
};

class HTMLBuilder : public MarkdownWalker {
public:
    // 1. The HTML written so far.
    std::string output;
    // 2. One entry per heading, in walk order.
    std::vector<OutlineItem> outline;
    // 3. The settings and callbacks of this render (shared, never changed by a walk).
    std::shared_ptr<const RenderOptions> options = std::make_shared<RenderOptions>();
    // 4. Lines the front matter took from the top of the file; added to every data-line.
    std::int64_t lineOffset = 0;
    // 5. Unique heading ids within the render.
    HeadingSlugger slugger;
    // 6. One entry per list being walked, innermost last: set when that list is tight.
    std::vector<bool> tightLists;
    // 7. The checkbox of the task item being walked, waiting for its first paragraph.
    std::optional<std::string> pendingCheckbox;
    // 8. Set while the head row of a table is walked.
    bool inTableHead = false;
    // 9. The alignments of the current table's columns.
    std::vector<std::optional<ColumnAlignment>> columnAlignments;
    // 10. Index of the next cell within the current row.
    std::int64_t columnIndex = 0;
    // 11. Enclosing links; inside one, text is written plainly.
    std::int64_t linkDepth = 0;
    // 12. The formulas taken out before parsing.
    std::shared_ptr<const MathFormulas> math = std::make_shared<MathFormulas>();
    // 13, 14. Whether a formula or a diagram block was written (embeds included).
    bool usedMath = false;
    bool usedMermaid = false;
    // 15. Live mode: the context of the block being rendered; empty in plain mode.
    std::shared_ptr<LiveContext> live;
    // 16. Live mode: the source map of the text container (heading, paragraph, table cell)
    // whose content is being written; only ever set on a sub-builder.
    std::optional<ContainerMap> map;
    // 17. Live mode: a tight list paragraph's container attributes, for its list item.
    std::optional<std::string> itemContainer;
    // 18. Live mode: the first paragraph of an alert drops the alert marker.
    bool alertMarkerPending = false;
    // 19. Enclosing block quotes and alerts.
    std::int64_t quoteDepth = 0;
    // 20. Live mode: enclosing list items.
    std::int64_t listDepth = 0;
    // 21. Row within the current table: 0 for the head row.
    std::int64_t tableRow = 0;
    // 22. The folders listed while this render looked up image embeds under other letter
    // cases (shared by every copy, so that each folder is read once per render).
    std::shared_ptr<FolderListings> folderListings = std::make_shared<FolderListings>();

    HTMLBuilder() = default;
    HTMLBuilder(const HTMLBuilder&) = default;
    HTMLBuilder& operator=(const HTMLBuilder&) = default;
    HTMLBuilder(HTMLBuilder&&) = default;
    HTMLBuilder& operator=(HTMLBuilder&&) = default;

    // One visible unit's body range; a text's `units` hold one per UTF-16 code unit of it, kept
    // as runs so that plain text costs one entry however long it is.
    using UnitRange = SourcePositions::UnitRange;
    using Units = UnitRuns;
    using UnitView = UnitRuns::View;

    // The UTF-16 offset of the last byte offset asked about in one text. The inline stages
    // ask in text order, so counting on from the last answer reads each byte once, however
    // many links, marks or formulas cut the text.
    struct UnitCounter {
        std::size_t byte = 0;
        std::size_t unit = 0;
    };

    // A stretch of a text that the inline stages hand on, with the `units` of that whole text
    // (empty outside live mode): a slice finds its own units through its offset in the whole,
    // counted by the `counter` that the slices of one text share.
    struct TextSlice {
        std::string_view whole;
        UnitView units;
        std::size_t begin = 0; // bytes of `whole`
        std::size_t end = 0;
        UnitCounter* counter = nullptr;

        static TextSlice of(std::string_view text, UnitView units, UnitCounter* counter) {
            return {text, units, 0, text.size(), counter};
        }
        std::string_view text() const { return whole.substr(begin, end - begin); }
        // The part from `from` to `to`, bytes relative to this slice's own text.
        TextSlice part(std::size_t from, std::size_t to) const {
            return {whole, units, begin + from, begin + to, counter};
        }
        // The part from `from` to `to`, bytes of the whole text.
        TextSlice within(std::size_t from, std::size_t to) const { return {whole, units, from, to, counter}; }
    };

    // The highlight opened last in an inline walk: where its "==" starts and its content begins.
    struct OpenHighlight {
        std::int64_t start = 0;
        std::int64_t content = 0;
    };

    // A simple HTML tag opened in the container and not yet closed (live mode).
    struct OpenTag {
        std::string name;
        std::int64_t start = 0;
        std::int64_t content = 0;
    };

    // MARK: Headings and outline

    // Appends the heading's outline entry and returns its (unique) element id.
    std::string registerHeading(const MarkdownNode& heading);

    // Front matter: the collapsed block at the top of the page.
    void appendFrontMatter(std::string_view frontMatter, std::size_t sourceLength);
    static std::string frontMatterSummary(std::string_view frontMatter);

    // The block id ("^id" at the very end of a paragraph's text), if any.
    static std::optional<std::string> blockID(std::string_view text);

    // MARK: Live-mode operations

    // " data-line="N"" for a node with a source range, else nothing. In live mode N counts
    // from 0 at the block's first line; in a plain render it is the document line.
    std::string lineAttribute(const MarkdownNode& node) const;
    void appendLineAttribute(const MarkdownNode& node, std::string& out) const;
    void appendLineAttribute(const MarkdownNode& node) { appendLineAttribute(node, output); }

    // Live-mode operations; outside live mode they return their empty result and change
    // nothing. Body offsets of the content of a container or inline run: the start of the
    // first child with a source range and the end of the last one.
    std::optional<std::pair<std::int64_t, std::int64_t>> contentBounds(const MarkdownNode& node) const;
    // Where the content of an empty container begins, after its marker ((0, 0) in plain mode).
    std::pair<std::int64_t, std::int64_t> emptyPosition(const MarkdownNode& node, const Regex& marker) const;
    // Records an emphasis, strong, strikethrough or link run and moves the cursor past it.
    void recordInline(const MarkdownNode& node);
    // Records the run between two body ranges (a pair of HTML tags) when the content lies
    // inside the whole.
    void recordInline(UnitRange body, UnitRange content);
    // Moves the map's cursor past a node whose source is not aligned as text.
    void advanceCursor(const MarkdownNode& node);
    // Records the container into the live layout and returns its data-src and data-map
    // attributes; `depth` defaults to the builder's list depth. Empty in plain mode.
    std::string finishContainer(const ContainerMap& map, const LiveLayout::ContainerKind& kind,
                                std::optional<std::int64_t> depth = std::nullopt);
    // Writes the blanks between a container's last character and the end of its line into
    // its content and map (live mode). Before `closing` (a cell's "|", a heading's closing
    // "#"s) the one blank that sets it off stays out. `beforeBreak`: the line is one the
    // container goes on after (a soft line break follows).
    void appendTrailingBlanks(ContainerMap& map, std::string& content,
                              std::optional<char16_t> closing = std::nullopt, bool beforeBreak = false) const;

    // The units of a text node, aligned with the body; moves the map's cursor past them. Empty
    // without a map.
    Units alignedUnits(const MarkdownNode& textNode);
    // A slice's share of its whole text's units; empty when they do not cover it.
    static UnitView units(const TextSlice& slice);
    // Adds units to the container map as visible text.
    void addVisible(UnitView units);
    // The atom attributes of a slice: its source range when its units are known.
    std::string atomAttributes(const TextSlice& slice) const;
    // Pairs an inline HTML tag that is a bare name with the one it closes or opens.
    void recordTag(const MarkdownNode& node, std::vector<OpenTag>& open);

    // The text as written, put back wherever formulas and footnote marks do not belong (code,
    // raw HTML, link destinations and titles): each formula placeholder becomes the formula's
    // source, and each footnote definition marker the "[" it hid from the parser.
    std::string restoreSource(std::string_view text) const;
    // The same without a copy where there is nothing to put back (no private-use character, as
    // in nearly every text): the text itself, or the restored text, kept in `storage`.
    std::string_view restoredSource(std::string_view text, std::string& storage) const;
    // Only the "[" of footnote definition lines; keeps the text's UTF-16 length.
    static std::string restoreBrackets(std::string_view text);

    // MARK: Blocks

    void visitDocument(const MarkdownNode& node) override;
    void visitHeading(const MarkdownNode& node) override;
    void visitParagraph(const MarkdownNode& node) override;
    void visitBlockQuote(const MarkdownNode& node) override;
    void visitCodeBlock(const MarkdownNode& node) override;
    void visitHTMLBlock(const MarkdownNode& node) override;
    void visitThematicBreak(const MarkdownNode& node) override;
    void visitOrderedList(const MarkdownNode& node) override;
    void visitUnorderedList(const MarkdownNode& node) override;
    void visitListItem(const MarkdownNode& node) override;
    void visitLiveListItem(const MarkdownNode& node);
    void visitTable(const MarkdownNode& node) override;
    void visitTableHead(const MarkdownNode& node) override;
    void visitTableBody(const MarkdownNode& node) override;
    void visitTableRow(const MarkdownNode& node) override;
    void visitTableCell(const MarkdownNode& node) override;

    // The formula number when the text is exactly one placeholder.
    static std::optional<std::int64_t> soleMathPlaceholder(std::string_view text);
    // The embed when the text is exactly one embed.
    static std::optional<WikiLink> soleEmbed(std::string_view text);
    // The embedded note's box, or none when the link is not to be expanded here.
    std::optional<std::string> embedBlock(const WikiLink& link, std::string_view attributes);
    // UTF-16 units of the alert marker ("[!NAME]", spaces, one line feed) at the start of a
    // paragraph's rendered content.
    static std::optional<std::int64_t> alertMarkerLength(std::string_view content);

    // The first piece of the info string (split at " ", "{" and ","), in lower case.
    static std::optional<std::string> languageName(std::string_view infoString);
    // The code element's container attributes; empty in plain mode.
    std::string codeContainer(const MarkdownNode& node, std::string_view code);

    std::string taskListClass(const MarkdownNode& list) const;
    static bool isLoose(const MarkdownNode& list);
    static bool hasBlankLine(const MarkdownNode& first, const MarkdownNode& second);
    static std::optional<std::int64_t> lastContentLine(const MarkdownNode& node);
    // Up to 8 Chinese or 16 Latin characters.
    static bool isShort(std::string_view text);

    // MARK: Inlines

    // Inline content of a heading, paragraph, table cell, link or emphasis.
    void visitInlineChildren(const MarkdownNode& container);

    void visitText(const MarkdownNode& node) override;
    void visitEmphasis(const MarkdownNode& node) override;
    void visitStrong(const MarkdownNode& node) override;
    void visitStrikethrough(const MarkdownNode& node) override;
    void visitLink(const MarkdownNode& node) override;
    void visitImage(const MarkdownNode& node) override;
    void visitInlineCode(const MarkdownNode& node) override;
    void visitInlineHTML(const MarkdownNode& node) override;
    void visitSoftBreak(const MarkdownNode& node) override;
    void visitLineBreak(const MarkdownNode& node) override;

    // The text stages, in order: highlight marks, wiki links, footnote marks, formulas, tags
    // and bare web addresses; each hands what it does not consume to the next.
    void appendText(std::string_view text, UnitView units,
                    const std::vector<HighlightSyntax::Mark>& highlights, std::optional<OpenHighlight>& open);
    void appendText(std::string_view text, UnitView units);
    void appendPlainText(const TextSlice& slice);
    void appendMathAndTags(const TextSlice& slice);
    void appendTagsAndLinks(const TextSlice& slice);
    void appendWikiLink(const WikiLink& link, std::string_view atom);
    void appendInlineEmbed(const WikiLink& link, std::string_view atom);
    // `<a class=… href=…>text</a>` for a wiki link; `text` is already escaped.
    void appendWikiAnchor(std::string_view classes, std::string_view atom, std::string_view target,
                          std::string_view text, std::string_view title = {});

    // The address of a resolved wiki link: the note's URL with its heading's or block's
    // fragment.
    static std::string href(const std::string& url, const WikiLink& link);
    // Whether the target's file-name extension is a picture's.
    static bool isImage(std::string_view target);
    // The file an image embed shows: beside the document or in one of the usual folders.
    std::optional<FileURL> imageURL(std::string_view target) const;

protected:
    // A copy for nested content: empty output and outline, the slugger lent to it.
    HTMLBuilder subBuilder();
    struct Nested {};
    HTMLBuilder(Nested, HTMLBuilder& parent);
    // Takes back what nested content may have changed (slugger, outline, flags).
    void carryBack(HTMLBuilder& sub);

    // Writes a formula as display math (`display` forced on) or inline math.
    void appendDisplayFormula(const MathSpan& span, std::string_view attributes);
    void appendInlineFormula(const MathSpan& span, std::string_view attributes);

    // A URL written in the document as the page may load it; none: not written.
    std::optional<std::string> resolveURL(std::string_view raw, URLKind kind) const;
    // The document's address, parsed; none without one or when it is no file URL. Valid until
    // the next call on this thread.
    const std::optional<FileURL>& documentFileURL() const;
    // Raw HTML from the document, made safe to write.
    std::string safeHTML(std::string_view raw) const;

    void visitListItems(const MarkdownNode& list);
    // Where an item without content takes its text (live mode).
    std::int64_t emptyItemPosition(const MarkdownNode& item, bool isTask) const;
    // A paragraph's inline content (after a task item's waiting checkbox) written by a
    // sub-builder whose output starts as `before`; live mode gives it the paragraph's map.
    // The sub-builder comes back with its output and map, what it changed already carried back.
    HTMLBuilder paragraphContent(const MarkdownNode& node, std::string before);
    // The content of a heading or table cell written into a sub-builder that holds the
    // container's map; returns the content and its container attributes.
    std::pair<std::string, std::string> liveContainerContent(const MarkdownNode& node,
                                                             const Regex& emptyMarker,
                                                             const LiveLayout::ContainerKind& kind);
    // Formulas inside a link's text, written as formulas; the rest escaped.
    void appendLinkText(const TextSlice& slice);
};

} // namespace quillet
