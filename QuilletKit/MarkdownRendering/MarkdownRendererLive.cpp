// The live render: the document cut into its top-level blocks, each rendered on its own (or
// taken from the cache) with positions relative to the block, and the source map of them all.
// Raw HTML that opens a container (a div, a table, a list) and closes it blocks later becomes
// one uneditable block together with everything between.
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/HTMLSanitizer.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/PreparedMarkdown.hpp"
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"
#include "MarkdownRendering/Text/FrontMatter.hpp"
#include "MarkdownRendering/Text/HTMLEscaping.hpp"
#include "Platform/Regex.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>

namespace quillet {

namespace {

using Bound = SourcePositions::Bound;
using BlockKind = LiveLayout::BlockKind;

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

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

LiveLayout::Range shifted(LiveLayout::Range range, std::int64_t by) {
    return {range.lowerBound + by, range.upperBound + by};
}

bool isTrailingBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

} // namespace

BlockKind MarkdownRenderer::kind(const MarkdownNode& node) {
    switch (node.kind()) {
    case MarkdownNodeKind::heading:
        return BlockKind::heading;
    case MarkdownNodeKind::orderedList:
    case MarkdownNodeKind::unorderedList:
        return BlockKind::list;
    case MarkdownNodeKind::blockQuote:
        return BlockKind::quote;
    case MarkdownNodeKind::codeBlock:
        return BlockKind::code;
    case MarkdownNodeKind::table:
        return BlockKind::table;
    case MarkdownNodeKind::paragraph:
        return BlockKind::paragraph;
    default:
        return BlockKind::atom;
    }
}

std::vector<std::string> MarkdownRenderer::openContainers(std::string_view html,
                                                          std::vector<std::string> stack) {
    static const Regex tagPattern(R"(<(\/?)([A-Za-z][A-Za-z0-9-]*)[^>]*?(\/?)>)");
    static constexpr std::array<std::string_view, 17> tracked = {
        "div",    "details", "blockquote", "section", "article", "aside", "header",  "footer", "nav",
        "figure", "center",  "table",      "ul",      "ol",      "dl",    "picture", "main"};
    if (!contains(html, "<")) return stack;
    for (const Regex::Match& match : tagPattern.allMatches(html)) {
        const std::string name = unicode::asciiLowercased(match.group(html, 2));
        if (std::find(tracked.begin(), tracked.end(), name) == tracked.end()) continue;
        if (!match.group(html, 1).empty()) {
            auto open = std::find(stack.rbegin(), stack.rend(), name);
            if (open != stack.rend()) stack.erase(std::next(open).base(), stack.end());
        } else if (match.group(html, 3).empty()) {
            stack.push_back(name);
        }
    }
    return stack;
}

LiveRendering MarkdownRenderer::renderLive(std::string_view text, const RenderOptions& options,
                                           LiveRenderCache* cache) {
    // 1. The same preparation as a full render; each step copies the text only when it changes it.
    PreparedMarkdown prepared = PreparedMarkdown::prepare(text);
    const FrontMatter::Located& split = prepared.split;
    MathExtraction& extraction = prepared.extraction;
    const std::string_view parsedText = prepared.parsedText();
    MarkdownDocument document = MarkdownDocument::parse(parsedText);

    // 2. Positions, and the whole text once as UTF-16 (cache keys are slices of it). The body
    // is a suffix of the text: only what stands before it is counted. When nothing was taken
    // out of the body, the position table already holds its units.
    const std::string_view beforeBody = text.substr(0, text.size() - split.body.size());
    const auto bodyStart = static_cast<std::int64_t>(unicode::utf16Length(beforeBody));
    auto positions = std::make_shared<const SourcePositions>(parsedText, bodyStart, extraction.replacements);
    std::u16string units;
    if (prepared.isBodyUnchanged()) {
        units = unicode::toUTF16(beforeBody);
        units += positions->body();
    } else {
        units = unicode::toUTF16(text);
    }

    // 3. One context and one builder for the whole render.
    auto context = std::make_shared<LiveContext>(positions);
    HTMLBuilder builder;
    builder.options = std::make_shared<const RenderOptions>(options);
    builder.lineOffset = split.bodyLineOffset;
    builder.math = MathFormulas::from(extraction);
    builder.live = context;
    LiveLayout& layout = context->layout;

    LiveRendering rendering;
    auto reset = [&](std::int64_t start, std::int64_t line) {
        context->blockStart = start;
        context->blockLine = line;
        context->blockIndex = static_cast<std::int64_t>(rendering.blocks.size());
        context->blockKind.reset();
    };
    auto append = [&](std::string html, LiveLayout::Range range, std::int64_t line, BlockKind kind) {
        rendering.blocks.push_back(LiveBlock{std::move(html), range, line, kind});
        layout.blocks.push_back(LiveLayout::Block{range, kind});
    };

    // 4. Front matter: never cached, its range ends at the closing fence.
    if (split.frontMatter && !unicode::trimmed(*split.frontMatter).empty()) {
        std::int64_t end = bodyStart;
        while (end > 0 && (units[end - 1] == u'\n' || units[end - 1] == u'\r'))
            --end;
        reset(0, 1);
        builder.appendFrontMatter(*split.frontMatter, static_cast<std::size_t>(end));
        std::string html = std::move(builder.output);
        builder.output.clear();
        append(std::move(html), {0, end}, 1, context->blockKind.value_or(BlockKind::atom));
    }

    // 5. The top-level blocks.
    std::vector<const MarkdownNode*> children;
    children.reserve(document.root().childCount());
    for (const MarkdownNode& child : document.root().children())
        children.push_back(&child);
    const auto& lineStarts = positions->lineStarts();
    const auto bodyLength = static_cast<std::int64_t>(positions->body().size());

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
            std::vector<std::string> open = openContainers(sanitizedForTags(first), {});
            while (!open.empty() && groupEnd < children.size()) {
                const MarkdownNode& next = *children[groupEnd++];
                if (next.kind() == MarkdownNodeKind::htmlBlock)
                    open = openContainers(sanitizedForTags(next), open);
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
        const std::int64_t start = positions->original(lineStart, Bound::start);
        std::int64_t end = start;
        for (std::size_t k = i; k < groupEnd; ++k) {
            const MarkdownNode& child = *children[k];
            if (!child.range()) continue;
            std::int64_t childEnd =
                positions->original(positions->bodyOffset(child.range()->upperBound), Bound::end);
            childEnd = std::min<std::int64_t>(childEnd, static_cast<std::int64_t>(units.size()));
            while (childEnd > start && isTrailingBlank(units[static_cast<std::size_t>(childEnd - 1)]))
                --childEnd;
            end = std::max(end, childEnd);
        }
        const std::int64_t line = firstLine + split.bodyLineOffset;
        const LiveLayout::Range range{start, end};
        const auto blockIndex = static_cast<std::int64_t>(rendering.blocks.size());
        reset(start, line);
        const bool isHeading = first.kind() == MarkdownNodeKind::heading;

        std::u16string key;
        if (cache) {
            key = units.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
            if (std::shared_ptr<const LiveRenderCache::Entry> entry = cache->lookup(key)) {
                std::string html = entry->html;
                if (isHeading) {
                    const std::string anchor =
                        HTMLEscaping::escape(builder.registerHeading(first), HTMLEscaping::Quotes::escaped);
                    replaceAll(html, LiveRenderCache::idPlaceholder, anchor);
                }
                for (LiveLayout::Container container : entry->containers) {
                    container.range = shifted(container.range, start);
                    container.block = blockIndex;
                    layout.containers.push_back(container);
                }
                for (const LiveLayout::Inline& run : entry->inlines)
                    layout.inlines.push_back({shifted(run.outer, start), shifted(run.content, start)});
                builder.usedMath = builder.usedMath || entry->usesMath;
                builder.usedMermaid = builder.usedMermaid || entry->usesMermaid;
                append(std::move(html), range, line, entry->kind);
                i = groupEnd;
                continue;
            }
        }

        const std::size_t outlineCount = builder.outline.size();
        const std::size_t containerCount = layout.containers.size();
        const std::size_t inlineCount = layout.inlines.size();
        const std::size_t groupSize = groupEnd - i;
        std::string html;
        for (std::size_t k = i; k < groupEnd; ++k) {
            builder.visit(*children[k]);
            html += builder.output;
            builder.output.clear();
        }
        i = groupEnd;

        if (isHTML) {
            static const Regex liveAttributes(
                R"( data-src="[^"]*"| data-map="[^"]*"| contenteditable="false")");
            if (groupSize >= 2) {
                html = liveAttributes.replaceAll(html, "");
                layout.containers.resize(containerCount);
                layout.inlines.resize(inlineCount);
            }
            if (unicode::trimmed(html).empty()) continue;
            html = "<div class=\"qlt-html\"" + context->atomAttributes(start, end) + ">" + html + "</div>\n";
        }
        const BlockKind blockKind = context->blockKind.value_or(kind(first));

        if (cache) {
            const std::size_t added = builder.outline.size() - outlineCount;
            if (added == (isHeading ? 1u : 0u)) {
                LiveRenderCache::Entry entry;
                entry.html = html;
                if (isHeading) {
                    const std::string escaped =
                        HTMLEscaping::escape(builder.outline.back().anchor, HTMLEscaping::Quotes::escaped);
                    replaceAll(entry.html, "id=\"" + escaped + "\"",
                               "id=\"" + std::string(LiveRenderCache::idPlaceholder) + "\"");
                }
                entry.kind = blockKind;
                for (std::size_t k = containerCount; k < layout.containers.size(); ++k) {
                    LiveLayout::Container container = layout.containers[k];
                    container.range = shifted(container.range, -start);
                    entry.containers.push_back(container);
                }
                for (std::size_t k = inlineCount; k < layout.inlines.size(); ++k)
                    entry.inlines.push_back({shifted(layout.inlines[k].outer, -start),
                                             shifted(layout.inlines[k].content, -start)});
                entry.usesMath = contains(html, "katex") || contains(html, "math-error");
                entry.usesMermaid = contains(html, "class=\"mermaid\"");
                cache->store(key, std::move(entry));
            }
        }
        append(std::move(html), range, line, blockKind);
    }

    rendering.layout = std::move(layout);
    rendering.outline = std::move(builder.outline);
    rendering.hasMath = builder.usedMath;
    rendering.hasMermaid = builder.usedMermaid;
    return rendering;
}

} // namespace quillet
