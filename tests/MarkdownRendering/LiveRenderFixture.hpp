// A live render the way the block-wise live renderer drives the builder: the same preparation
// as a full render (front matter, formulas, footnote definitions, parse), one `LiveContext`
// for the whole document, and each top-level block written on its own with its start offset,
// first line and index set first. Tests read each block's HTML and the layout.
#pragma once

#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownRendering/Math/MathExtractor.hpp"
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"
#include "MarkdownText/FootnoteSyntax.hpp"
#include "MarkdownText/FrontMatter.hpp"
#include "Platform/Unicode.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quillet::testing {

struct LiveRender {
    std::vector<std::string> blocks; // the HTML of each block, front matter first when present
    std::vector<std::optional<LiveLayout::BlockKind>> kinds; // the kind each block set, if any
    LiveLayout layout;
    bool usedMath = false;
    bool usedMermaid = false;

    std::string html() const {
        std::string joined;
        for (const std::string& block : blocks)
            joined += block;
        return joined;
    }

    static LiveRender of(std::string_view text, RenderOptions options = RenderOptions()) {
        FrontMatter::Split split = FrontMatter::split(text);
        MathExtraction extraction = MathExtractor::extract(split.body);
        const std::string parsed = FootnoteSyntax::protectDefinitions(extraction.text);
        MarkdownDocument document = MarkdownDocument::parse(parsed);
        const auto bodyStart =
            static_cast<std::int64_t>(unicode::utf16Length(text) - unicode::utf16Length(split.body));
        auto positions = std::make_shared<SourcePositions>(parsed, bodyStart, extraction.replacements);
        auto context = std::make_shared<LiveContext>(positions);

        HTMLBuilder builder;
        builder.options = std::make_shared<const RenderOptions>(std::move(options));
        builder.lineOffset = split.bodyLineOffset;
        builder.math = MathFormulas::from(extraction);
        builder.live = context;

        LiveRender render;
        auto take = [&] {
            render.blocks.push_back(std::move(builder.output));
            render.kinds.push_back(context->blockKind);
            builder.output.clear();
        };
        if (split.frontMatter && !unicode::trimmed(*split.frontMatter).empty()) {
            std::string_view source = text.substr(0, text.size() - split.body.size());
            while (!source.empty() && source.back() == '\n')
                source.remove_suffix(1);
            builder.appendFrontMatter(*split.frontMatter, unicode::utf16Length(source));
            take();
        }
        std::int64_t index = 0;
        for (const MarkdownNode& block : document.root().children()) {
            const int line = block.range() ? block.range()->lowerBound.line : 1;
            context->blockStart = positions->original(
                positions->lineStarts()[static_cast<std::size_t>(line - 1)], SourcePositions::Bound::start);
            context->blockLine = line + split.bodyLineOffset;
            context->blockIndex = index++;
            context->blockKind.reset();
            builder.visit(block);
            take();
        }
        render.layout = context->layout;
        render.usedMath = builder.usedMath;
        render.usedMermaid = builder.usedMermaid;
        return render;
    }
};

} // namespace quillet::testing
