#include "MarkdownRendering/LiveRenderer.hpp"

#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/HTMLSanitizer.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/PreparedMarkdown.hpp"
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"
#include "MarkdownRendering/Text/HTMLEscaping.hpp"
#include "Platform/Regex.hpp"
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

void replaceAll(std::string& text, std::string_view part, std::string_view by) {
    if (part.empty()) return;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + by.size()))
        text.replace(at, part.size(), by);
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
          positions_(std::make_shared<const SourcePositions>(prepared.parsedText(), bodyStart,
                                                             prepared.extraction.replacements)),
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
        std::vector<const MarkdownNode*> children;
        children.reserve(parsed_.root().childCount());
        for (const MarkdownNode& child : parsed_.root().children())
            children.push_back(&child);
        const auto& lineStarts = positions_->lineStarts();
        const auto bodyLength = static_cast<std::int64_t>(positions_->body().size());
        const auto documentLength = static_cast<std::int64_t>(document_.size());

        for (std::size_t i = 0; i < children.size();) {
            const MarkdownNode& first = *children[i];
            if (!first.range()) {
                ++i;
                continue;
            }
            // A raw HTML block that leaves a container open takes the following blocks with it
            // until the container closes.
            std::size_t groupEnd = i + 1;
            const bool isHTML = first.kind() == MarkdownNodeKind::htmlBlock;
            if (isHTML) {
                std::vector<std::string> open = MarkdownRenderer::openContainers(sanitizedForTags(first), {});
                while (!open.empty() && groupEnd < children.size()) {
                    const MarkdownNode& next = *children[groupEnd++];
                    if (next.kind() == MarkdownNodeKind::htmlBlock)
                        open = MarkdownRenderer::openContainers(sanitizedForTags(next), open);
                }
            }

            // The block starts at the beginning of its first line, indentation and quote markers
            // included, and ends at its last non-blank character.
            const int firstLine = first.range()->lowerBound.line;
            const std::int64_t lineStart = firstLine < 1
                                               ? 0
                                               : (static_cast<std::size_t>(firstLine) > lineStarts.size()
                                                      ? bodyLength
                                                      : lineStarts[static_cast<std::size_t>(firstLine - 1)]);
            auto startOf = [&](const MarkdownNode& node) {
                const int line = node.range()->lowerBound.line;
                const std::int64_t offset = line < 1 ? 0
                                                     : (static_cast<std::size_t>(line) > lineStarts.size()
                                                            ? bodyLength
                                                            : lineStarts[static_cast<std::size_t>(line - 1)]);
                return positions_->original(offset, Bound::start);
            };
            const std::int64_t start = positions_->original(lineStart, Bound::start);
            const bool neutral = mathNeutralAt(firstLine);
            if (stop >= 0 && start >= stop) {
                testLineAlone = start == stop && groupEnd == children.size() && i + 1 == children.size() &&
                                first.kind() == MarkdownNodeKind::paragraph && neutral;
                return;
            }
            // No block reaches into the next one: the parser ends a setext heading on the line
            // after its underline, which may be the next paragraph's first line.
            std::int64_t nextStart = documentLength;
            for (std::size_t k = groupEnd; k < children.size(); ++k) {
                if (!children[k]->range()) continue;
                nextStart = std::max(start, startOf(*children[k]));
                break;
            }
            std::int64_t end = start;
            int lastLine = firstLine;
            for (std::size_t k = i; k < groupEnd; ++k) {
                const MarkdownNode& child = *children[k];
                if (!child.range()) continue;
                lastLine = std::max(lastLine, child.range()->upperBound.line);
                std::int64_t childEnd =
                    positions_->original(positions_->bodyOffset(child.range()->upperBound), Bound::end);
                childEnd = std::min(childEnd, nextStart);
                while (childEnd > start && isTrailingBlank(document_[static_cast<std::size_t>(childEnd - 1)]))
                    --childEnd;
                end = std::max(end, childEnd);
            }
            const std::int64_t line = firstLine + builder.lineOffset;
            const LiveLayout::Range range{start, end};
            const auto blockIndex = static_cast<std::int64_t>(blockBase_ + out.blocks.size());
            begin(start, line, blockIndex);
            const bool isHeading = first.kind() == MarkdownNodeKind::heading;

            Unit unit;
            unit.start = start;
            unit.line = firstLine;
            unit.staysOpen = staysOpen(*children[groupEnd - 1]);
            // Formulas are taken out of a block's text the same way wherever it stands only when
            // extraction stands outside fences and display blocks at its start and after its last
            // line (a display block left open is taken or not by lines further on): the cache
            // serves no other block.
            unit.mathNeutral = neutral;
            LiveRenderCache* blockCache = neutral && mathNeutralAfter(lastLine) ? cache : nullptr;
            const std::size_t outlineCount = builder.outline.size();
            LiveLayout& layout = context_->layout;
            const std::size_t containerCount = layout.containers.size();
            const std::size_t inlineCount = layout.inlines.size();
            auto finish = [&](std::string html, BlockKind kind) {
                unit.containers = static_cast<std::uint32_t>(layout.containers.size() - containerCount);
                unit.inlines = static_cast<std::uint32_t>(layout.inlines.size() - inlineCount);
                unit.headings = static_cast<std::uint32_t>(builder.outline.size() - outlineCount);
                unit.hasBlock = true;
                // Blanks kept at the end of a container's last line belong to the block too.
                LiveLayout::Range blockRange = range;
                for (std::size_t k = containerCount; k < layout.containers.size(); ++k)
                    blockRange.upperBound = std::max(
                        blockRange.upperBound, std::min(layout.containers[k].range.upperBound, nextStart));
                append(std::move(html), blockRange, line, kind);
            };

            // A block's cache key is its source, with what its HTML may show beyond its parsed
            // range: the rest of its last line (trailing spaces, the end of raw HTML), a line
            // before it that the table extension left out of its range, and for the last block
            // the blank lines after it (an unclosed fence keeps them).
            std::int64_t sourceStart = start;
            while (sourceStart > previousEnd_ &&
                   isTrailingBlank(document_[static_cast<std::size_t>(sourceStart - 1)]))
                --sourceStart;
            sourceStart = sourceStart > previousEnd_ ? previousEnd_ : start;
            previousEnd_ = end;
            std::int64_t sourceEnd = stop >= 0 ? stop : documentLength;
            bool followed = false;
            for (std::size_t k = groupEnd; k < children.size(); ++k) {
                if (!children[k]->range()) continue;
                sourceEnd = std::min(startOf(*children[k]), sourceEnd);
                followed = true;
                break;
            }
            sourceEnd = std::max(sourceEnd, end);
            if (followed) {
                while (sourceEnd > end && isTrailingBlank(document_[static_cast<std::size_t>(sourceEnd - 1)]))
                    --sourceEnd;
                while (sourceEnd < documentLength &&
                       (document_[static_cast<std::size_t>(sourceEnd)] == u' ' ||
                        document_[static_cast<std::size_t>(sourceEnd)] == u'\t'))
                    ++sourceEnd;
            }
            std::u16string key;
            if (blockCache) {
                key = std::u16string(document_.substr(static_cast<std::size_t>(sourceStart),
                                                      static_cast<std::size_t>(sourceEnd - sourceStart)));
                if (mayDefineReferences && key.find(u'[') != std::u16string::npos) {
                    blockCache = nullptr;
                    key.clear();
                }
            }
            if (blockCache) {
                if (std::shared_ptr<const LiveRenderCache::Entry> entry = blockCache->lookup(key)) {
                    std::string html = entry->html;
                    if (isHeading) {
                        unit.headingHTML = html;
                        html = headingFromTemplate(std::move(html), builder.registerHeading(first));
                    }
                    for (LiveLayout::Container container : entry->containers) {
                        container.range = shifted(container.range, start);
                        container.block = blockIndex;
                        layout.containers.push_back(container);
                    }
                    for (const LiveLayout::Inline& run : entry->inlines)
                        layout.inlines.push_back({shifted(run.outer, start), shifted(run.content, start)});
                    unit.usesMath = entry->usesMath;
                    unit.usesMermaid = entry->usesMermaid;
                    finish(std::move(html), entry->kind);
                    units.push_back(std::move(unit));
                    i = groupEnd;
                    continue;
                }
            }

            const std::size_t groupSize = groupEnd - i;
            builder.usedMath = builder.usedMermaid = false;
            std::string html;
            for (std::size_t k = i; k < groupEnd; ++k) {
                builder.visit(*children[k]);
                html += builder.output;
                builder.output.clear();
            }
            i = groupEnd;
            unit.usesMath = builder.usedMath;
            unit.usesMermaid = builder.usedMermaid;

            if (isHTML) {
                static const Regex liveAttributes(
                    R"( data-src="[^"]*"| data-map="[^"]*"| contenteditable="false")");
                if (groupSize >= 2) {
                    html = liveAttributes.replaceAll(html, "");
                    layout.containers.resize(containerCount);
                    layout.inlines.resize(inlineCount);
                }
                if (unicode::trimmed(html).empty()) {
                    unit.headings = static_cast<std::uint32_t>(builder.outline.size() - outlineCount);
                    units.push_back(std::move(unit));
                    continue;
                }
                html = "<div class=\"qlt-html\"" + context_->atomAttributes(start, end) + ">" + html +
                       "</div>\n";
            }
            const BlockKind blockKind = context_->blockKind.value_or(MarkdownRenderer::kind(first));
            const std::size_t added = builder.outline.size() - outlineCount;
            if (isHeading && added == 1)
                unit.headingHTML = headingTemplate(html, builder.outline.back().anchor);

            if (blockCache && added == (isHeading ? 1u : 0u)) {
                LiveRenderCache::Entry entry;
                entry.html = isHeading ? unit.headingHTML : html;
                entry.kind = blockKind;
                for (std::size_t k = containerCount; k < layout.containers.size(); ++k) {
                    LiveLayout::Container container = layout.containers[k];
                    container.range = shifted(container.range, -start);
                    entry.containers.push_back(container);
                }
                for (std::size_t k = inlineCount; k < layout.inlines.size(); ++k)
                    entry.inlines.push_back({shifted(layout.inlines[k].outer, -start),
                                             shifted(layout.inlines[k].content, -start)});
                entry.usesMath = unit.usesMath;
                entry.usesMermaid = unit.usesMermaid;
                blockCache->store(key, std::move(entry));
            }
            finish(std::move(html), blockKind);
            units.push_back(std::move(unit));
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
    definitionMarks_ = loneReturns_ = 0;
    countMarks(text, 0, static_cast<std::int64_t>(text.size()), 1);
    text_.assign(text);
    previous_ = std::move(rendering_);
    renderWhole(text, utf8, cache);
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
    rendering_.hasMath = frontUsesMath_;
    rendering_.hasMermaid = frontUsesMermaid_;
    for (const Unit& unit : units_) {
        rendering_.hasMath = rendering_.hasMath || unit.usesMath;
        rendering_.hasMermaid = rendering_.hasMermaid || unit.usesMermaid;
    }
    // Line numbers and line starts disagree where a carriage return stands alone; such a text
    // is rendered whole until it holds none.
    known_ = loneReturns_ == 0;
}

bool LiveRenderer::renderStretch(std::u16string_view text, Edit edit, LiveRenderCache* cache) {
    if (loneReturns_ > 0) return false;
    const std::int64_t p = edit.location;
    const std::int64_t q = edit.location + edit.removed; // end of the edit in the old text
    const std::int64_t delta = edit.inserted - edit.removed;
    if (p < bodyStart_) return false;
    // Without front matter, a text that starts like it could gain some by an edit within the
    // lines where the closing fence is looked for.
    if (!hasFrontMatter_ && !text.empty() && (text[0] == u'-' || text[0] == u'+' || text[0] == u'\uFEFF')) {
        std::int64_t lines = 0;
        for (std::int64_t i = 0; i < p && lines <= FrontMatter::maximumLines + 2; ++i)
            lines += text[static_cast<std::size_t>(i)] == u'\n';
        if (lines <= FrontMatter::maximumLines + 2) return false;
    }

    const auto count = static_cast<std::int64_t>(units_.size());
    // The first unit of the stretch: the last one that begins at or before the edit, after a
    // blank line, with nothing open before it. -1 stands for the start of the body.
    std::int64_t j = static_cast<std::int64_t>(std::upper_bound(units_.begin(), units_.end(), p,
                                                                [](std::int64_t offset, const Unit& unit) {
                                                                    return offset < unit.start;
                                                                }) -
                                               units_.begin()) -
                     1;
    // The first block is taken from the start of the body: the lines before it may belong to it.
    auto opensStretch = [&](std::int64_t k) {
        if (k == 0) return false;
        const Unit& unit = units_[static_cast<std::size_t>(k)];
        return unit.mathNeutral && !units_[static_cast<std::size_t>(k - 1)].staysOpen &&
               blankLineBefore(text_, unit.start, bodyStart_).has_value();
    };
    while (j >= 0 && !opensStretch(j))
        --j;
    const std::int64_t a = j < 0 ? bodyStart_ : units_[static_cast<std::size_t>(j)].start;
    const std::int64_t lineOfA = j < 0 ? bodyLine_ : units_[static_cast<std::size_t>(j)].line;
    const std::int64_t firstUnit = std::max<std::int64_t>(j, 0);

    // The unit after the stretch: one that follows a blank line left as it was by the edit.
    auto closesStretch = [&](std::int64_t k) {
        const Unit& unit = units_[static_cast<std::size_t>(k)];
        if (!unit.mathNeutral) return false;
        const std::optional<std::int64_t> blank = blankLineBefore(text_, unit.start, bodyStart_);
        if (!blank || *blank <= bodyStart_) return false;
        const std::int64_t feed = *blank - 1;
        const std::int64_t terminator =
            feed > 0 && text_[static_cast<std::size_t>(feed - 1)] == u'\r' ? feed - 1 : feed;
        return terminator >= q;
    };
    std::int64_t m = firstUnit;
    while (m < count && units_[static_cast<std::size_t>(m)].start <= q)
        ++m;

    // Indices into the rendering's lists where each unit's entries begin.
    struct Offsets {
        std::size_t blocks, containers, inlines, outline;
    };
    auto offsetsAt = [&](std::int64_t k) {
        Offsets at{frontBlocks_, 0, 0, 0};
        for (std::int64_t i = 0; i < k; ++i) {
            const Unit& unit = units_[static_cast<std::size_t>(i)];
            at.blocks += unit.hasBlock;
            at.containers += unit.containers;
            at.inlines += unit.inlines;
            at.outline += unit.headings;
        }
        return at;
    };
    const Offsets before = offsetsAt(firstUnit);

    for (int attempt = 0; attempt < 4; ++attempt) {
        while (m < count && !closesStretch(m))
            ++m;
        if (j < 0 && m >= count) return false; // the whole body: a whole render is no dearer
        const std::int64_t oldEnd =
            m < count ? units_[static_cast<std::size_t>(m)].start : static_cast<std::int64_t>(text_.size());
        const std::int64_t newEnd = oldEnd + delta;
        const std::u16string_view stretch =
            text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(newEnd - a));
        const std::u16string_view oldStretch = std::u16string_view(text_).substr(
            static_cast<std::size_t>(a), static_cast<std::size_t>(oldEnd - a));

        // Link reference definitions reach every link of the text: none may come or go, and
        // where the text has some, the stretch must not hold a link that could use one.
        if (definitionMarks_ > 0 || contains(oldStretch, u"]:")) {
            if (contains(oldStretch, u"]:") || contains(stretch, u"]:") || contains(stretch, u"["))
                return false;
        }

        std::string utf8 = unicode::toUTF8(stretch);
        const bool tested = m < count;
        const std::int64_t testOffset = newEnd;
        if (tested) utf8 += testLine;
        std::int64_t stretchLines = 0;
        for (char16_t unit : stretch)
            stretchLines += unit == u'\n';

        PreparedMarkdown prepared = PreparedMarkdown::prepareBody(utf8);
        // Headings in the stretch take ids after those before it.
        HeadingSlugger slugger;
        for (std::size_t k = 0; k < before.outline; ++k)
            slugger.slug(previous_.outline[k].title);
        BlockPass pass(text, utf8, prepared, a, lineOfA - 1, options_, std::move(slugger));
        pass.blocks(before.blocks, tested ? testOffset : -1, cache, definitionMarks_ > 0);
        pass.close();

        bool settled = !tested;
        if (tested) {
            const bool formulaAtTest =
                !pass.replacements().empty() &&
                static_cast<std::int64_t>(pass.replacements().back().original.lowerBound) >= newEnd - a;
            settled =
                pass.testLineAlone && formulaAtTest && (pass.units.empty() || !pass.units.back().staysOpen);
        }
        if (!settled) {
            // Reach further, twice as far each time.
            const std::int64_t reach = std::max<std::int64_t>(m - firstUnit, 1);
            m = std::min(count, m + reach);
            continue;
        }

        // The units after the stretch keep their HTML; their ranges and lines move.
        const Offsets after = m < count ? offsetsAt(m)
                                        : Offsets{previous_.blocks.size(), previous_.layout.containers.size(),
                                                  previous_.layout.inlines.size(), previous_.outline.size()};
        const std::int64_t lineDelta =
            m < count ? lineOfA + stretchLines - units_[static_cast<std::size_t>(m)].line : 0;
        const auto blockDelta = static_cast<std::int64_t>(before.blocks + pass.out.blocks.size()) -
                                static_cast<std::int64_t>(after.blocks);

        // Heading ids after the stretch change only when its headings do.
        bool sameHeadings = pass.out.outline.size() == after.outline - before.outline;
        for (std::size_t k = 0; sameHeadings && k < pass.out.outline.size(); ++k) {
            const OutlineItem& now = pass.out.outline[k];
            const OutlineItem& old = previous_.outline[before.outline + k];
            sameHeadings = now.title == old.title;
        }

        LiveRendering next;
        const LiveRendering& old = previous_;
        next.blocks.reserve(old.blocks.size() + pass.out.blocks.size());
        next.blocks.assign(old.blocks.begin(),
                           old.blocks.begin() + static_cast<std::ptrdiff_t>(before.blocks));
        next.layout.blocks.assign(old.layout.blocks.begin(),
                                  old.layout.blocks.begin() + static_cast<std::ptrdiff_t>(before.blocks));
        next.layout.containers.assign(old.layout.containers.begin(),
                                      old.layout.containers.begin() +
                                          static_cast<std::ptrdiff_t>(before.containers));
        next.layout.inlines.assign(old.layout.inlines.begin(),
                                   old.layout.inlines.begin() + static_cast<std::ptrdiff_t>(before.inlines));
        next.outline.assign(old.outline.begin(),
                            old.outline.begin() + static_cast<std::ptrdiff_t>(before.outline));
        for (std::size_t k = 0; k < pass.out.blocks.size(); ++k) {
            next.blocks.push_back(std::move(pass.out.blocks[k]));
            next.layout.blocks.push_back(pass.out.layout.blocks[k]);
        }
        next.layout.containers.insert(next.layout.containers.end(), pass.out.layout.containers.begin(),
                                      pass.out.layout.containers.end());
        next.layout.inlines.insert(next.layout.inlines.end(), pass.out.layout.inlines.begin(),
                                   pass.out.layout.inlines.end());
        next.outline.insert(next.outline.end(), pass.out.outline.begin(), pass.out.outline.end());

        std::size_t block = after.blocks;
        std::size_t heading = after.outline;
        for (std::int64_t k = m; k < count; ++k) {
            const Unit& unit = units_[static_cast<std::size_t>(k)];
            std::optional<std::string> html;
            for (std::uint32_t h = 0; h < unit.headings; ++h, ++heading) {
                OutlineItem item = old.outline[heading];
                if (!sameHeadings) {
                    std::string anchor = pass.builder.slugger.slug(item.title);
                    if (anchor != item.anchor) {
                        // Only a heading block can take a new id without being written again.
                        if (unit.headingHTML.empty() || unit.headings != 1) return false;
                        html = headingFromTemplate(unit.headingHTML, anchor);
                        item.anchor = std::move(anchor);
                    }
                }
                next.outline.push_back(std::move(item));
            }
            if (unit.hasBlock) {
                LiveBlock moved = old.blocks[block];
                if (html) moved.html = std::move(*html);
                moved.range = shifted(moved.range, delta);
                moved.line += lineDelta;
                next.layout.blocks.push_back({moved.range, moved.kind});
                next.blocks.push_back(std::move(moved));
                ++block;
            }
        }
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

        // The units: those before as they were, the stretch's, those after moved.
        std::vector<Unit> units;
        units.reserve(units_.size() + pass.units.size());
        units.insert(units.end(), std::make_move_iterator(units_.begin()),
                     std::make_move_iterator(units_.begin() + firstUnit));
        units.insert(units.end(), std::make_move_iterator(pass.units.begin()),
                     std::make_move_iterator(pass.units.end()));
        for (std::int64_t k = m; k < count; ++k) {
            Unit unit = std::move(units_[static_cast<std::size_t>(k)]);
            unit.start += delta;
            unit.line += lineDelta;
            units.push_back(std::move(unit));
        }
        units_ = std::move(units);
        next.hasMath = frontUsesMath_;
        next.hasMermaid = frontUsesMermaid_;
        for (const Unit& unit : units_) {
            next.hasMath = next.hasMath || unit.usesMath;
            next.hasMermaid = next.hasMermaid || unit.usesMermaid;
        }
        rendering_ = std::move(next);
        return true;
    }
    return false;
}

} // namespace quillet
