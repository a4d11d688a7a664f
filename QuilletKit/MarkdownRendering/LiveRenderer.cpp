#include "MarkdownRendering/LiveRenderer.hpp"

#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/HTMLSanitizer.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/PreparedMarkdown.hpp"
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"
#include "MarkdownText/HTMLEscaping.hpp"
#include "Platform/Regex.hpp"
#include "Platform/ReplaceAll.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {

namespace {

using Bound = SourcePositions::Bound;
using BlockKind = LiveLayout::BlockKind;
using Unit = LiveRenderer::Unit;

// A line that the parser must take for a paragraph of its own when the text before it leaves
// nothing open, and the formula extraction for a formula when it stands outside fences and
// display blocks. Appended after a stretch, it shows whether the stretch settles.
constexpr std::string_view testLine = "q$q$";

// A block's HTML past this size is handed over by the builder rather than copied out of it.
constexpr std::size_t largeBlockBytes = 64 * 1024;

// Only the tags of sanitized HTML matter for grouping, so addresses are kept as written. The
// sanitizer writes every kept element in one normal form, which drops the slash of a
// self-closing tag; such a tag is closed right after itself first, so that it opens nothing.
std::string sanitizedForTags(const MarkdownNode& node) {
    static const Regex selfClosing(R"(<([A-Za-z][A-Za-z0-9-]*)[^>]*?/>)");
    const std::string_view raw = node.literal();
    const std::string closed =
        raw.find("/>") == std::string_view::npos ? std::string(raw) : selfClosing.replaceAll(raw, "$0</$1>");
    return HTMLSanitizer::sanitize(
        closed, [](std::string_view url, URLKind) { return std::optional<std::string>(std::string(url)); });
}

LiveLayout::Range shifted(LiveLayout::Range range, std::int64_t by) {
    return {range.lowerBound + by, range.upperBound + by};
}

bool isTrailingBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

// The HTML of a heading with the id placeholder in place of its id, and back.
std::string headingTemplate(std::string html, const std::string& anchor) {
    const std::string escaped = HTMLEscaping::escape(anchor, HTMLEscaping::Quotes::escaped);
    replaceAll(html, "id=\"" + escaped + "\"", "id=\"" + std::string(LiveRenderCache::idPlaceholder) + "\"");
    return html;
}
std::string headingFromTemplate(std::string html, const std::string& anchor) {
    replaceAll(html, LiveRenderCache::idPlaceholder,
               HTMLEscaping::escape(anchor, HTMLEscaping::Quotes::escaped));
    return html;
}

// Whether a top-level node may still take lines after a blank line.
bool staysOpen(const MarkdownNode& node) {
    switch (node.kind()) {
    case MarkdownNodeKind::orderedList:
    case MarkdownNodeKind::unorderedList:
        return true;
    case MarkdownNodeKind::codeBlock:
        return !node.isFenced();
    default:
        return false;
    }
}

// One parse of a stretch of text (the whole body, or the blocks around an edit) and its
// top-level blocks rendered, each found in the cache or written by the builder.
class BlockPass {
public:
    // `prepared` is `written` made ready for the parser.
    BlockPass(std::u16string_view document, std::string_view written, PreparedMarkdown& prepared,
              std::int64_t bodyStart, std::int64_t lineOffset, const RenderOptions& options,
              HeadingSlugger slugger)
        : document_(document), previousEnd_(bodyStart), written_(written),
          parsed_(MarkdownDocument::parse(prepared.parsedText())),
          positions_(positionsOf(document, prepared, bodyStart)),
          context_(std::make_shared<LiveContext>(positions_)) {
        builder.options = std::make_shared<const RenderOptions>(options);
        builder.lineOffset = lineOffset;
        builder.math = MathFormulas::from(prepared.extraction);
        builder.live = context_;
        builder.slugger = std::move(slugger);
    }

    HTMLBuilder builder;
    LiveRendering out;       // the stretch's blocks, containers, inlines and outline
    std::vector<Unit> units; // one per step, with `line` meanwhile the line within the stretch
    bool testLineAlone = false;

    // The front matter atom; its range ends at the closing fence.
    void frontMatter(const std::string& frontMatter, std::int64_t end, bool& usesMath, bool& usesMermaid) {
        begin(0, 1, 0);
        builder.usedMath = builder.usedMermaid = false;
        builder.appendFrontMatter(frontMatter, static_cast<std::size_t>(end));
        std::string html = std::move(builder.output);
        builder.output.clear();
        usesMath = builder.usedMath;
        usesMermaid = builder.usedMermaid;
        append(std::move(html), {0, end}, 1, context_->blockKind.value_or(BlockKind::atom));
    }

    // The top-level blocks, as blocks `blockBase` on of the rendering. A block that begins at
    // `stop` or later is the test line: it is not rendered, only checked to stand alone.
    // Where the text may define link references, a block with a "[" could render differently
    // with the same source, and the cache does not serve it.
    void blocks(std::size_t blockBase, std::int64_t stop, LiveRenderCache* cache, bool mayDefineReferences) {
        blockBase_ = blockBase;
        const Nodes children = topLevelNodes();
        for (std::size_t i = 0; i < children.size();) {
            if (!children[i]->range()) {
                ++i;
                continue;
            }
            const Span span = place(children, i);
            // Formula extraction's state is followed in order: once per block, at its first line.
            const bool neutral = mathNeutralAt(span.firstLine);
            if (stop >= 0 && span.start >= stop) {
                testLineAlone = span.start == stop && span.groupEnd == children.size() &&
                                i + 1 == children.size() &&
                                children[i]->kind() == MarkdownNodeKind::paragraph && neutral;
                return;
            }
            i = span.groupEnd;
            render(children, span, {stop, cache, mayDefineReferences, neutral});
        }
    }

    // Hands over the layout and outline and gives each unit its document line.
    void close() {
        out.layout.containers = std::move(context_->layout.containers);
        out.layout.inlines = std::move(context_->layout.inlines);
        out.outline = std::move(builder.outline);
        builder.outline.clear();
        for (Unit& unit : units)
            unit.line += builder.lineOffset;
    }

    const std::vector<MathReplacement>& replacements() const { return positions_->replacements(); }

private:
    using Nodes = std::vector<const MarkdownNode*>;

    // The position table of the parsed text. Where that is the body as written, which runs to
    // the end of the document, the table reads the document's own units instead of a copy.
    static std::shared_ptr<const SourcePositions>
    positionsOf(std::u16string_view document, const PreparedMarkdown& prepared, std::int64_t bodyStart) {
        const std::string_view parsed = prepared.parsedText();
        if (prepared.isBodyUnchanged() && bodyStart >= 0 &&
            static_cast<std::size_t>(bodyStart) <= document.size()) {
            const std::u16string_view body = document.substr(static_cast<std::size_t>(bodyStart));
            if (unicode::utf16Length(parsed) == body.size())
                return std::make_shared<const SourcePositions>(SourcePositions::Borrowing{}, body, bodyStart,
                                                               prepared.extraction.replacements);
        }
        return std::make_shared<const SourcePositions>(parsed, bodyStart, prepared.extraction.replacements);
    }

    // Where one top-level block lies: the parser's nodes [first, groupEnd) it renders, the lines
    // they span, its range from the start of its first line (indentation and quote markers
    // included) to its last non-blank character, and where the next block starts.
    struct Span {
        std::size_t first = 0, groupEnd = 0;
        int firstLine = 0, lastLine = 0;
        std::int64_t start = 0, end = 0, nextStart = 0;
    };

    // How one block may use the cache; `neutral`: formula extraction stands outside fences and
    // display blocks at the block's start.
    struct CacheUse {
        std::int64_t stop = -1;
        LiveRenderCache* cache = nullptr;
        bool mayDefineReferences = false;
        bool neutral = false;
    };

    // How many containers, inlines and headings the layout and outline held before a block,
    // so that the block's own are those after.
    struct Counts {
        std::size_t containers = 0, inlines = 0, outline = 0;
    };

    Nodes topLevelNodes() const {
        Nodes children;
        children.reserve(parsed_.root().childCount());
        for (const MarkdownNode& child : parsed_.root().children())
            children.push_back(&child);
        return children;
    }

    // Requires: `children[i]` has a range. Nothing is rendered or advanced.
    Span place(const Nodes& children, std::size_t i) const {
        Span span;
        span.first = i;
        span.groupEnd = groupEnd(children, i);
        span.firstLine = children[i]->range()->lowerBound.line;
        span.start = startOf(*children[i]);
        // No block reaches into the next one: the parser ends a setext heading on the line
        // after its underline, which may be the next paragraph's first line.
        span.nextStart = static_cast<std::int64_t>(document_.size());
        if (const MarkdownNode* next = nextRanged(children, span.groupEnd))
            span.nextStart = std::max(span.start, startOf(*next));
        measureEnd(children, span);
        return span;
    }

    // A raw HTML block that leaves a container open takes the following blocks with it until
    // the container closes; any other block is a group of its own.
    static std::size_t groupEnd(const Nodes& children, std::size_t i) {
        std::size_t end = i + 1;
        if (children[i]->kind() != MarkdownNodeKind::htmlBlock) return end;
        std::vector<std::string> open = MarkdownRenderer::openContainers(sanitizedForTags(*children[i]), {});
        while (!open.empty() && end < children.size()) {
            const MarkdownNode& next = *children[end++];
            if (next.kind() == MarkdownNodeKind::htmlBlock)
                open = MarkdownRenderer::openContainers(sanitizedForTags(next), open);
        }
        return end;
    }

    static const MarkdownNode* nextRanged(const Nodes& children, std::size_t from) {
        for (std::size_t k = from; k < children.size(); ++k)
            if (children[k]->range()) return children[k];
        return nullptr;
    }

    // The document offset of the start of a node's first line. Requires: the node has a range.
    std::int64_t startOf(const MarkdownNode& node) const {
        const auto& lineStarts = positions_->lineStarts();
        const int line = node.range()->lowerBound.line;
        const std::int64_t offset = line < 1 ? 0
                                             : (static_cast<std::size_t>(line) > lineStarts.size()
                                                    ? static_cast<std::int64_t>(positions_->body().size())
                                                    : lineStarts[static_cast<std::size_t>(line - 1)]);
        return positions_->original(offset, Bound::start);
    }

    // The span's end and last line, over all nodes of its group, each end cut at the next
    // block's start and before trailing blanks. Requires: `start` and `nextStart` are set.
    void measureEnd(const Nodes& children, Span& span) const {
        span.end = span.start;
        span.lastLine = span.firstLine;
        for (std::size_t k = span.first; k < span.groupEnd; ++k) {
            const MarkdownNode& child = *children[k];
            if (!child.range()) continue;
            span.lastLine = std::max(span.lastLine, child.range()->upperBound.line);
            std::int64_t childEnd =
                positions_->original(positions_->bodyOffset(child.range()->upperBound), Bound::end);
            childEnd = std::min(childEnd, span.nextStart);
            while (childEnd > span.start &&
                   isTrailingBlank(document_[static_cast<std::size_t>(childEnd - 1)]))
                --childEnd;
            span.end = std::max(span.end, childEnd);
        }
    }

    // Renders one placed block, from the cache when it serves the block, else with the builder.
    // Requires: formula extraction's state has been followed to the block's first line.
    void render(const Nodes& children, const Span& span, CacheUse use) {
        const MarkdownNode& first = *children[span.first];
        const auto blockIndex = static_cast<std::int64_t>(blockBase_ + out.blocks.size());
        begin(span.start, span.firstLine + builder.lineOffset, blockIndex);
        Unit unit;
        unit.start = span.start;
        unit.line = span.firstLine;
        unit.staysOpen = staysOpen(*children[span.groupEnd - 1]);
        // Formulas are taken out of a block's text the same way wherever it stands only when
        // extraction stands outside fences and display blocks at its start and after its last
        // line (a display block left open is taken or not by lines further on): the cache
        // serves no other block.
        unit.mathNeutral = use.neutral;
        LiveRenderCache* blockCache = use.neutral && mathNeutralAfter(span.lastLine) ? use.cache : nullptr;
        const Counts counts = counted();
        std::u16string key = cacheKey(children, span, use.stop, blockCache);
        if (blockCache && use.mayDefineReferences && key.find(u'[') != std::u16string::npos) {
            blockCache = nullptr;
            key.clear();
        }
        if (blockCache)
            if (std::shared_ptr<const LiveRenderCache::Entry> entry = blockCache->lookup(key))
                return serve(*entry, first, span, std::move(unit), counts, blockIndex);
        build(children, span, std::move(unit), counts, blockCache, std::move(key));
    }

    Counts counted() const {
        const LiveLayout& layout = context_->layout;
        return {layout.containers.size(), layout.inlines.size(), builder.outline.size()};
    }

    // A block's cache key is its source, with what its HTML may show beyond its parsed range:
    // the rest of its last line (trailing spaces, the end of raw HTML), a line before it that
    // the table extension left out of its range, and for the last block the blank lines after
    // it (an unclosed fence keeps them). Every block moves the end of the previous one on,
    // whether or not the cache serves it; the key is made only for a cache.
    std::u16string cacheKey(const Nodes& children, const Span& span, std::int64_t stop,
                            const LiveRenderCache* blockCache) {
        std::int64_t sourceStart = span.start;
        while (sourceStart > previousEnd_ &&
               isTrailingBlank(document_[static_cast<std::size_t>(sourceStart - 1)]))
            --sourceStart;
        sourceStart = sourceStart > previousEnd_ ? previousEnd_ : span.start;
        previousEnd_ = span.end;
        const auto documentLength = static_cast<std::int64_t>(document_.size());
        std::int64_t sourceEnd = stop >= 0 ? stop : documentLength;
        const MarkdownNode* next = nextRanged(children, span.groupEnd);
        if (next) sourceEnd = std::min(startOf(*next), sourceEnd);
        sourceEnd = std::max(sourceEnd, span.end);
        if (next) {
            while (sourceEnd > span.end &&
                   isTrailingBlank(document_[static_cast<std::size_t>(sourceEnd - 1)]))
                --sourceEnd;
            while (sourceEnd < documentLength && (document_[static_cast<std::size_t>(sourceEnd)] == u' ' ||
                                                  document_[static_cast<std::size_t>(sourceEnd)] == u'\t'))
                ++sourceEnd;
        }
        if (!blockCache) return {};
        return std::u16string(document_.substr(static_cast<std::size_t>(sourceStart),
                                               static_cast<std::size_t>(sourceEnd - sourceStart)));
    }

    // A block the cache served: its HTML (a heading takes its id anew) and its containers and
    // inlines moved to where the block starts now.
    void serve(const LiveRenderCache::Entry& entry, const MarkdownNode& first, const Span& span, Unit unit,
               const Counts& counts, std::int64_t blockIndex) {
        std::string html = entry.html;
        if (first.kind() == MarkdownNodeKind::heading) {
            unit.headingHTML = html;
            html = headingFromTemplate(std::move(html), builder.registerHeading(first));
        }
        LiveLayout& layout = context_->layout;
        for (LiveLayout::Container container : entry.containers) {
            container.range = shifted(container.range, span.start);
            container.block = blockIndex;
            layout.containers.push_back(container);
        }
        for (const LiveLayout::Inline& run : entry.inlines)
            layout.inlines.push_back({shifted(run.outer, span.start), shifted(run.content, span.start)});
        unit.usesMath = entry.usesMath;
        unit.usesMermaid = entry.usesMermaid;
        finish(std::move(html), entry.kind, span, std::move(unit), counts);
    }

    // A block the builder writes, stored in the cache when the cache may serve it: when a
    // heading registered exactly its own heading and any other block none.
    void build(const Nodes& children, const Span& span, Unit unit, const Counts& counts,
               LiveRenderCache* blockCache, std::u16string key) {
        const MarkdownNode& first = *children[span.first];
        builder.usedMath = builder.usedMermaid = false;
        std::string html;
        for (std::size_t k = span.first; k < span.groupEnd; ++k) {
            builder.visit(*children[k]);
            // The builder's buffer is kept for the next block; a large block's HTML is handed
            // over instead of copied.
            if (html.empty() && builder.output.size() > largeBlockBytes)
                html = std::move(builder.output);
            else
                html += builder.output;
            builder.output.clear();
        }
        unit.usesMath = builder.usedMath;
        unit.usesMermaid = builder.usedMermaid;
        if (first.kind() == MarkdownNodeKind::htmlBlock && !wrapRawHTML(html, span, counts)) {
            unit.headings = static_cast<std::uint32_t>(builder.outline.size() - counts.outline);
            units.push_back(std::move(unit));
            return;
        }
        const BlockKind blockKind = context_->blockKind.value_or(MarkdownRenderer::kind(first));
        const bool isHeading = first.kind() == MarkdownNodeKind::heading;
        const std::size_t added = builder.outline.size() - counts.outline;
        if (isHeading && added == 1) unit.headingHTML = headingTemplate(html, builder.outline.back().anchor);
        if (blockCache && added == (isHeading ? 1u : 0u))
            store(*blockCache, std::move(key), isHeading ? unit.headingHTML : html, blockKind, span.start,
                  unit, counts);
        finish(std::move(html), blockKind, span, std::move(unit), counts);
    }

    // Raw HTML goes in an atom of its own. A group of several raw blocks drops the live
    // attributes and the containers and inlines its parts made. False when nothing shows.
    bool wrapRawHTML(std::string& html, const Span& span, const Counts& counts) {
        static const Regex liveAttributes(R"( data-src="[^"]*"| data-map="[^"]*"| contenteditable="false")");
        if (span.groupEnd - span.first >= 2) {
            html = liveAttributes.replaceAll(html, "");
            context_->layout.containers.resize(counts.containers);
            context_->layout.inlines.resize(counts.inlines);
        }
        if (unicode::trimmed(html).empty()) return false;
        html = "<div class=\"qlt-html\"" + context_->atomAttributes(span.start, span.end) + ">" + html +
               "</div>\n";
        return true;
    }

    // The cache keeps a block's containers and inlines relative to its start.
    void store(LiveRenderCache& cache, std::u16string key, std::string html, BlockKind kind,
               std::int64_t start, const Unit& unit, const Counts& counts) const {
        const LiveLayout& layout = context_->layout;
        LiveRenderCache::Entry entry;
        entry.html = std::move(html);
        entry.kind = kind;
        for (std::size_t k = counts.containers; k < layout.containers.size(); ++k) {
            LiveLayout::Container container = layout.containers[k];
            container.range = shifted(container.range, -start);
            entry.containers.push_back(container);
        }
        for (std::size_t k = counts.inlines; k < layout.inlines.size(); ++k)
            entry.inlines.push_back(
                {shifted(layout.inlines[k].outer, -start), shifted(layout.inlines[k].content, -start)});
        entry.usesMath = unit.usesMath;
        entry.usesMermaid = unit.usesMermaid;
        cache.store(std::move(key), std::move(entry));
    }

    // Appends the block and its unit, which counts what the block added. Blanks kept at the end
    // of a container's last line belong to the block too.
    void finish(std::string html, BlockKind kind, const Span& span, Unit unit, const Counts& counts) {
        const LiveLayout& layout = context_->layout;
        unit.containers = static_cast<std::uint32_t>(layout.containers.size() - counts.containers);
        unit.inlines = static_cast<std::uint32_t>(layout.inlines.size() - counts.inlines);
        unit.headings = static_cast<std::uint32_t>(builder.outline.size() - counts.outline);
        unit.hasBlock = true;
        LiveLayout::Range blockRange{span.start, span.end};
        for (std::size_t k = counts.containers; k < layout.containers.size(); ++k)
            blockRange.upperBound = std::max(blockRange.upperBound,
                                             std::min(layout.containers[k].range.upperBound, span.nextStart));
        append(std::move(html), blockRange, span.firstLine + builder.lineOffset, kind);
        units.push_back(std::move(unit));
    }

    void begin(std::int64_t start, std::int64_t line, std::int64_t index) {
        context_->blockStart = start;
        context_->blockLine = line;
        context_->blockIndex = index;
        context_->blockKind.reset();
    }
    void append(std::string html, LiveLayout::Range range, std::int64_t line, BlockKind kind) {
        out.blocks.push_back(LiveBlock{std::move(html), range, line, kind});
        out.layout.blocks.push_back(LiveLayout::Block{range, kind});
    }

    // Follows formula extraction's state line by line through the text as written, up to the
    // start of the given line (from 1).
    bool mathNeutralAt(std::int64_t target) {
        while (lineNumber_ < target && at_ <= written_.size()) {
            const std::size_t lineEnd = written_.find('\n', at_);
            math_.advance(written_.substr(at_, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                 : lineEnd - at_));
            ++lineNumber_;
            at_ = lineEnd == std::string_view::npos ? written_.size() + 1 : lineEnd + 1;
        }
        return math_.isNeutral();
    }

    // The same after the given line, leaving the state where it was.
    bool mathNeutralAfter(std::int64_t line) {
        const MathLineState state = math_;
        const std::int64_t lineNumber = lineNumber_;
        const std::size_t at = at_;
        const bool neutral = mathNeutralAt(line + 1);
        math_ = state;
        lineNumber_ = lineNumber;
        at_ = at;
        return neutral;
    }

    std::u16string_view document_;
    std::int64_t previousEnd_ = 0;
    std::string_view written_;
    MathLineState math_;
    std::int64_t lineNumber_ = 1;
    std::size_t at_ = 0;
    MarkdownDocument parsed_;
    std::shared_ptr<const SourcePositions> positions_;
    std::shared_ptr<LiveContext> context_;
    std::size_t blockBase_ = 0;
};

// Whether the line before `start` holds nothing but spaces and tabs; its start when it does.
// A line begins at `floor` or after a line feed.
std::optional<std::int64_t> blankLineBefore(std::u16string_view text, std::int64_t start,
                                            std::int64_t floor) {
    if (start <= floor || text[static_cast<std::size_t>(start - 1)] != u'\n') return std::nullopt;
    std::int64_t at = start - 1;
    if (at > floor && text[static_cast<std::size_t>(at - 1)] == u'\r') --at;
    while (at > floor && (text[static_cast<std::size_t>(at - 1)] == u' ' ||
                          text[static_cast<std::size_t>(at - 1)] == u'\t'))
        --at;
    if (at == floor || text[static_cast<std::size_t>(at - 1)] == u'\n') return at;
    return std::nullopt;
}

bool contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

// Link reference definitions reach every link of the text: none may come or go, and where the
// text has some, the stretch must not hold a link that could use one.
bool referencesAllow(std::int64_t definitionMarks, std::u16string_view oldStretch,
                     std::u16string_view stretch) {
    if (definitionMarks > 0 || contains(oldStretch, u"]:"))
        return !(contains(oldStretch, u"]:") || contains(stretch, u"]:") || contains(stretch, u"["));
    return true;
}

// Whether a stretch parsed with the test line at `testAt` (within the stretch) ends where the
// document's parse would: the test line stands alone, formula extraction takes it, and the
// last block leaves nothing open.
bool settles(const BlockPass& pass, std::int64_t testAt) {
    const bool formulaAtTest =
        !pass.replacements().empty() &&
        static_cast<std::int64_t>(pass.replacements().back().original.lowerBound) >= testAt;
    return pass.testLineAlone && formulaAtTest && (pass.units.empty() || !pass.units.back().staysOpen);
}

// Heading ids after the stretch change only when its headings do: the stretch's titles are
// those of the headings it replaced.
bool sameHeadings(const std::vector<OutlineItem>& made, const std::vector<OutlineItem>& old,
                  std::size_t before, std::size_t after) {
    bool same = made.size() == after - before;
    for (std::size_t k = 0; same && k < made.size(); ++k)
        same = made[k].title == old[before + k].title;
    return same;
}

} // namespace

LiveRenderer::LiveRenderer(RenderOptions options) : options_(std::move(options)) {}

void LiveRenderer::countMarks(std::u16string_view text, std::int64_t from, std::int64_t to, int sign) {
    const auto length = static_cast<std::int64_t>(text.size());
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, length);
    for (std::int64_t i = from; i < to; ++i) {
        const char16_t unit = text[static_cast<std::size_t>(i)];
        const char16_t next = i + 1 < length ? text[static_cast<std::size_t>(i + 1)] : u'\0';
        if (unit == u']' && next == u':') definitionMarks_ += sign;
        if (unit == u'\r' && next != u'\n') loneReturns_ += sign;
    }
}

const LiveRendering& LiveRenderer::render(std::u16string_view text, std::string_view utf8,
                                          LiveRenderCache* cache) {
    text_.assign(text);
    return renderKept(utf8, cache);
}

const LiveRendering& LiveRenderer::renderKeeping(std::u16string text, std::string_view utf8,
                                                 LiveRenderCache* cache) {
    text_ = std::move(text);
    return renderKept(utf8, cache);
}

const LiveRendering& LiveRenderer::renderKept(std::string_view utf8, LiveRenderCache* cache) {
    definitionMarks_ = loneReturns_ = 0;
    countMarks(text_, 0, static_cast<std::int64_t>(text_.size()), 1);
    previous_ = std::move(rendering_);
    renderWhole(text_, utf8, cache);
    incremental_ = false;
    return rendering_;
}

void LiveRenderer::adopt(std::u16string_view text, LiveRendering rendering) {
    definitionMarks_ = loneReturns_ = 0;
    countMarks(text, 0, static_cast<std::int64_t>(text.size()), 1);
    text_.assign(text);
    previous_ = {};
    rendering_ = std::move(rendering);
    units_.clear();
    known_ = false;
}

const LiveRendering& LiveRenderer::update(std::u16string_view text, Edit edit, LiveRenderCache* cache,
                                          const std::string* utf8) {
    const auto oldLength = static_cast<std::int64_t>(text_.size());
    const auto newLength = static_cast<std::int64_t>(text.size());
    const bool fits = edit.location >= 0 && edit.removed >= 0 && edit.inserted >= 0 &&
                      edit.location + edit.removed <= oldLength &&
                      edit.location + edit.inserted <= newLength &&
                      newLength - edit.inserted == oldLength - edit.removed;
    previous_ = std::move(rendering_);
    incremental_ = false;
    if (fits) {
        // Marks that look at a unit and the next: only those around the edit can change.
        countMarks(text_, edit.location - 1, edit.location + edit.removed + 1, -1);
        countMarks(text, edit.location - 1, edit.location + edit.inserted + 1, 1);
        if (known_ && renderStretch(text, edit, cache)) {
            incremental_ = true;
            text_.replace(static_cast<std::size_t>(edit.location), static_cast<std::size_t>(edit.removed),
                          text.substr(static_cast<std::size_t>(edit.location),
                                      static_cast<std::size_t>(edit.inserted)));
            return rendering_;
        }
        text_.assign(text);
    } else {
        text_.assign(text);
        definitionMarks_ = loneReturns_ = 0;
        countMarks(text, 0, newLength, 1);
    }
    if (utf8) {
        renderWhole(text, *utf8, cache);
    } else {
        const std::string converted = unicode::toUTF8(text);
        renderWhole(text, converted, cache);
    }
    return rendering_;
}

void LiveRenderer::renderWhole(std::u16string_view text, std::string_view utf8, LiveRenderCache* cache) {
    PreparedMarkdown prepared = PreparedMarkdown::prepare(utf8);
    const FrontMatter::Located& split = prepared.split;
    const std::string_view beforeBody = utf8.substr(0, utf8.size() - split.body.size());
    bodyStart_ = static_cast<std::int64_t>(unicode::utf16Length(beforeBody));
    bodyLine_ = split.bodyLineOffset + 1;
    hasFrontMatter_ = split.frontMatter.has_value();

    BlockPass pass(text, split.body, prepared, bodyStart_, split.bodyLineOffset, options_, HeadingSlugger());
    frontBlocks_ = 0;
    frontUsesMath_ = frontUsesMermaid_ = false;
    if (split.frontMatter && !unicode::trimmed(*split.frontMatter).empty()) {
        std::int64_t end = bodyStart_;
        while (end > 0 && (text[static_cast<std::size_t>(end - 1)] == u'\n' ||
                           text[static_cast<std::size_t>(end - 1)] == u'\r'))
            --end;
        pass.frontMatter(*split.frontMatter, end, frontUsesMath_, frontUsesMermaid_);
        frontBlocks_ = 1;
    }
    pass.blocks(0, -1, cache, definitionMarks_ > 0);
    pass.close();

    rendering_ = std::move(pass.out);
    units_ = std::move(pass.units);
    noteUses(rendering_);
    // Line numbers and line starts disagree where a carriage return stands alone; such a text
    // is rendered whole until it holds none.
    known_ = loneReturns_ == 0;
}

// Indices into the rendering's lists where each unit's entries begin.
struct LiveRenderer::Offsets {
    std::size_t blocks, containers, inlines, outline;
};

// The stretch of units parsed again around an edit, widened until its end settles.
struct LiveRenderer::Stretch {
    std::int64_t editEnd = 0; // the end of the edit in the old text
    std::int64_t delta = 0;   // how far the text after the edit moved
    std::int64_t first = -1;  // the unit that opens the stretch; -1 stands for the start of the body
    std::int64_t start = 0;   // where the stretch begins, and the line it begins on
    std::int64_t line = 1;
    std::int64_t firstUnit = 0; // the first unit replaced
    std::int64_t next = 0;      // the unit after the stretch; the unit count when none follows
    std::int64_t lines = 0;     // the line feeds in the stretch's new text
    Offsets before{};           // where the first replaced unit's entries begin
};

bool LiveRenderer::renderStretch(std::u16string_view text, Edit edit, LiveRenderCache* cache) {
    if (!stretchMayRender(text, edit.location)) return false;
    Stretch stretch = stretchAround(edit);
    for (int attempt = 0; attempt < 4; ++attempt) {
        switch (renderStretchOnce(text, stretch, cache)) {
        case StretchOutcome::rendered:
            return true;
        case StretchOutcome::whole:
            return false;
        case StretchOutcome::widened:
            break;
        }
    }
    return false;
}

// Whether an edit at `location` may be rendered as a stretch: not where carriage returns stand
// alone, not in the front matter, and not where the edit could make front matter appear.
bool LiveRenderer::stretchMayRender(std::u16string_view text, std::int64_t location) const {
    if (loneReturns_ > 0) return false;
    if (location < bodyStart_) return false;
    // Without front matter, a text that starts like it could gain some by an edit within the
    // lines where the closing fence is looked for.
    if (!hasFrontMatter_ && !text.empty() && (text[0] == u'-' || text[0] == u'+' || text[0] == u'\uFEFF')) {
        std::int64_t lines = 0;
        for (std::int64_t i = 0; i < location && lines <= FrontMatter::maximumLines + 2; ++i)
            lines += text[static_cast<std::size_t>(i)] == u'\n';
        if (lines <= FrontMatter::maximumLines + 2) return false;
    }
    return true;
}

// The stretch's start: the last unit that begins at or before the edit, after a blank line,
// with nothing open before it. Its end starts at the first unit after the edit.
LiveRenderer::Stretch LiveRenderer::stretchAround(Edit edit) const {
    Stretch stretch;
    const std::int64_t p = edit.location;
    stretch.editEnd = edit.location + edit.removed;
    stretch.delta = edit.inserted - edit.removed;
    std::int64_t j = static_cast<std::int64_t>(std::upper_bound(units_.begin(), units_.end(), p,
                                                                [](std::int64_t offset, const Unit& unit) {
                                                                    return offset < unit.start;
                                                                }) -
                                               units_.begin()) -
                     1;
    while (j >= 0 && !opensStretch(j))
        --j;
    stretch.first = j;
    stretch.start = j < 0 ? bodyStart_ : units_[static_cast<std::size_t>(j)].start;
    stretch.line = j < 0 ? bodyLine_ : units_[static_cast<std::size_t>(j)].line;
    stretch.firstUnit = std::max<std::int64_t>(j, 0);
    const auto count = static_cast<std::int64_t>(units_.size());
    stretch.next = stretch.firstUnit;
    while (stretch.next < count && units_[static_cast<std::size_t>(stretch.next)].start <= stretch.editEnd)
        ++stretch.next;
    stretch.before = offsetsAt(stretch.firstUnit);
    return stretch;
}

// The first block is taken from the start of the body: the lines before it may belong to it.
bool LiveRenderer::opensStretch(std::int64_t k) const {
    if (k == 0) return false;
    const Unit& unit = units_[static_cast<std::size_t>(k)];
    return unit.mathNeutral && !units_[static_cast<std::size_t>(k - 1)].staysOpen &&
           blankLineBefore(text_, unit.start, bodyStart_).has_value();
}

// The unit after the stretch: one that follows a blank line left as it was by the edit.
bool LiveRenderer::closesStretch(std::int64_t k, std::int64_t editEnd) const {
    const Unit& unit = units_[static_cast<std::size_t>(k)];
    if (!unit.mathNeutral) return false;
    const std::optional<std::int64_t> blank = blankLineBefore(text_, unit.start, bodyStart_);
    if (!blank || *blank <= bodyStart_) return false;
    const std::int64_t feed = *blank - 1;
    const std::int64_t terminator =
        feed > 0 && text_[static_cast<std::size_t>(feed - 1)] == u'\r' ? feed - 1 : feed;
    return terminator >= editEnd;
}

LiveRenderer::Offsets LiveRenderer::offsetsAt(std::int64_t k) const {
    Offsets at{frontBlocks_, 0, 0, 0};
    for (std::int64_t i = 0; i < k; ++i) {
        const Unit& unit = units_[static_cast<std::size_t>(i)];
        at.blocks += unit.hasBlock;
        at.containers += unit.containers;
        at.inlines += unit.inlines;
        at.outline += unit.headings;
    }
    return at;
}

// One try: the stretch up to the next unit that closes it, parsed on its own with a test line
// after it. It is spliced in when its end settles, and reaches further (twice as far each
// time) when it does not.
LiveRenderer::StretchOutcome LiveRenderer::renderStretchOnce(std::u16string_view text, Stretch& s,
                                                             LiveRenderCache* cache) {
    const auto count = static_cast<std::int64_t>(units_.size());
    while (s.next < count && !closesStretch(s.next, s.editEnd))
        ++s.next;
    if (s.first < 0 && s.next >= count)
        return StretchOutcome::whole; // the whole body: a whole render is no dearer
    const std::int64_t oldEnd = s.next < count ? units_[static_cast<std::size_t>(s.next)].start
                                               : static_cast<std::int64_t>(text_.size());
    const std::int64_t newEnd = oldEnd + s.delta;
    const std::u16string_view stretch =
        text.substr(static_cast<std::size_t>(s.start), static_cast<std::size_t>(newEnd - s.start));
    const std::u16string_view oldStretch = std::u16string_view(text_).substr(
        static_cast<std::size_t>(s.start), static_cast<std::size_t>(oldEnd - s.start));
    if (!referencesAllow(definitionMarks_, oldStretch, stretch)) return StretchOutcome::whole;

    std::string utf8 = unicode::toUTF8(stretch);
    const bool tested = s.next < count;
    if (tested) utf8 += testLine;
    s.lines = std::count(stretch.begin(), stretch.end(), u'\n');
    PreparedMarkdown prepared = PreparedMarkdown::prepareBody(utf8);
    // Headings in the stretch take ids after those before it.
    HeadingSlugger slugger;
    for (std::size_t k = 0; k < s.before.outline; ++k)
        slugger.slug(previous_.outline[k].title);
    BlockPass pass(text, utf8, prepared, s.start, s.line - 1, options_, std::move(slugger));
    pass.blocks(s.before.blocks, tested ? newEnd : -1, cache, definitionMarks_ > 0);
    pass.close();

    if (tested && !settles(pass, newEnd - s.start)) {
        const std::int64_t reach = std::max<std::int64_t>(s.next - s.firstUnit, 1);
        s.next = std::min(count, s.next + reach);
        return StretchOutcome::widened;
    }
    return splice(s, pass.out, pass.units, pass.builder.slugger) ? StretchOutcome::rendered
                                                                 : StretchOutcome::whole;
}

// Splices the stretch's rendering between the units before it, kept as they were, and those
// after it, which keep their HTML while their ranges and lines move. False, with nothing
// changed, when a block after the stretch would need a new heading id that only writing it
// again could give.
bool LiveRenderer::splice(const Stretch& s, LiveRendering& made, std::vector<Unit>& madeUnits,
                          HeadingSlugger& slugger) {
    const auto count = static_cast<std::int64_t>(units_.size());
    const Offsets after = s.next < count
                              ? offsetsAt(s.next)
                              : Offsets{previous_.blocks.size(), previous_.layout.containers.size(),
                                        previous_.layout.inlines.size(), previous_.outline.size()};
    const std::int64_t lineDelta =
        s.next < count ? s.line + s.lines - units_[static_cast<std::size_t>(s.next)].line : 0;
    const auto blockDelta = static_cast<std::int64_t>(s.before.blocks + made.blocks.size()) -
                            static_cast<std::int64_t>(after.blocks);
    const bool headingsKept = sameHeadings(made.outline, previous_.outline, s.before.outline, after.outline);
    LiveRendering next = keptAndMade(s.before, made);
    if (!moveUnitsAfter(next, s, after, lineDelta, headingsKept, slugger)) return false;
    moveLayoutAfter(next, after, s.delta, blockDelta);
    spliceUnits(s, madeUnits, lineDelta);
    noteUses(next);
    rendering_ = std::move(next);
    return true;
}

// The previous rendering's entries before the stretch, then the stretch's own.
LiveRendering LiveRenderer::keptAndMade(const Offsets& before, LiveRendering& made) const {
    LiveRendering next;
    const LiveRendering& old = previous_;
    next.blocks.reserve(old.blocks.size() + made.blocks.size());
    next.blocks.assign(old.blocks.begin(), old.blocks.begin() + static_cast<std::ptrdiff_t>(before.blocks));
    next.layout.blocks.assign(old.layout.blocks.begin(),
                              old.layout.blocks.begin() + static_cast<std::ptrdiff_t>(before.blocks));
    next.layout.containers.assign(old.layout.containers.begin(),
                                  old.layout.containers.begin() +
                                      static_cast<std::ptrdiff_t>(before.containers));
    next.layout.inlines.assign(old.layout.inlines.begin(),
                               old.layout.inlines.begin() + static_cast<std::ptrdiff_t>(before.inlines));
    next.outline.assign(old.outline.begin(),
                        old.outline.begin() + static_cast<std::ptrdiff_t>(before.outline));
    for (std::size_t k = 0; k < made.blocks.size(); ++k) {
        next.blocks.push_back(std::move(made.blocks[k]));
        next.layout.blocks.push_back(made.layout.blocks[k]);
    }
    next.layout.containers.insert(next.layout.containers.end(), made.layout.containers.begin(),
                                  made.layout.containers.end());
    next.layout.inlines.insert(next.layout.inlines.end(), made.layout.inlines.begin(),
                               made.layout.inlines.end());
    next.outline.insert(next.outline.end(), made.outline.begin(), made.outline.end());
    return next;
}

// The blocks and headings of the units after the stretch, moved. Unless the headings are
// those of before, each takes its id anew after the stretch's; a heading block takes a changed
// id into its HTML, any other block cannot (false).
bool LiveRenderer::moveUnitsAfter(LiveRendering& next, const Stretch& s, const Offsets& after,
                                  std::int64_t lineDelta, bool headingsKept, HeadingSlugger& slugger) const {
    const LiveRendering& old = previous_;
    std::size_t block = after.blocks;
    std::size_t heading = after.outline;
    for (std::int64_t k = s.next; k < static_cast<std::int64_t>(units_.size()); ++k) {
        const Unit& unit = units_[static_cast<std::size_t>(k)];
        std::optional<std::string> html;
        for (std::uint32_t h = 0; h < unit.headings; ++h, ++heading) {
            OutlineItem item = old.outline[heading];
            if (!headingsKept) {
                std::string anchor = slugger.slug(item.title);
                if (anchor != item.anchor) {
                    if (unit.headingHTML.empty() || unit.headings != 1) return false;
                    html = headingFromTemplate(unit.headingHTML, anchor);
                    item.anchor = std::move(anchor);
                }
            }
            next.outline.push_back(std::move(item));
        }
        if (!unit.hasBlock) continue;
        LiveBlock moved = old.blocks[block++];
        if (html) moved.html = std::move(*html);
        moved.range = shifted(moved.range, s.delta);
        moved.line += lineDelta;
        next.layout.blocks.push_back({moved.range, moved.kind});
        next.blocks.push_back(std::move(moved));
    }
    return true;
}

// The containers and inlines after the stretch, moved by the edit and renumbered.
void LiveRenderer::moveLayoutAfter(LiveRendering& next, const Offsets& after, std::int64_t delta,
                                   std::int64_t blockDelta) const {
    const LiveRendering& old = previous_;
    for (std::size_t k = after.containers; k < old.layout.containers.size(); ++k) {
        LiveLayout::Container container = old.layout.containers[k];
        container.range = shifted(container.range, delta);
        container.block += blockDelta;
        next.layout.containers.push_back(container);
    }
    for (std::size_t k = after.inlines; k < old.layout.inlines.size(); ++k) {
        const LiveLayout::Inline& run = old.layout.inlines[k];
        next.layout.inlines.push_back({shifted(run.outer, delta), shifted(run.content, delta)});
    }
}

// The units: those before as they were, the stretch's, those after moved.
void LiveRenderer::spliceUnits(const Stretch& s, std::vector<Unit>& made, std::int64_t lineDelta) {
    std::vector<Unit> units;
    units.reserve(units_.size() + made.size());
    units.insert(units.end(), std::make_move_iterator(units_.begin()),
                 std::make_move_iterator(units_.begin() + s.firstUnit));
    units.insert(units.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    for (std::int64_t k = s.next; k < static_cast<std::int64_t>(units_.size()); ++k) {
        Unit unit = std::move(units_[static_cast<std::size_t>(k)]);
        unit.start += s.delta;
        unit.line += lineDelta;
        units.push_back(std::move(unit));
    }
    units_ = std::move(units);
}

// Whether the rendering uses formulas or diagrams: the front matter's and every unit's.
void LiveRenderer::noteUses(LiveRendering& rendering) const {
    rendering.hasMath = frontUsesMath_;
    rendering.hasMermaid = frontUsesMermaid_;
    for (const Unit& unit : units_) {
        rendering.hasMath = rendering.hasMath || unit.usesMath;
        rendering.hasMermaid = rendering.hasMermaid || unit.usesMermaid;
    }
}

} // namespace quillet
