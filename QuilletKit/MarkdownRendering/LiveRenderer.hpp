// A live render kept from one edit to the next. After an edit it parses again only the stretch
// of top-level blocks around the edit, and takes every other block from the previous render
// with its range and line moved; the result is the same as rendering the whole text afresh.
//
// A stretch can be parsed on its own when the parser is in the same state at both of its ends
// as it is within the document: it begins after a blank line that closed everything before
// (nothing that stays open over blank lines, such as a list or indented code, comes before it),
// and it ends before a blank line after which a test line still stands alone as a paragraph of
// its own, with formulas outside fences and display blocks at both ends. Whatever can reach
// further — link reference definitions, the front matter, a stretch whose end does not settle —
// makes the render whole again.
#pragma once

#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/LiveRendering.hpp"
#include "MarkdownRendering/RenderOptions.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct HeadingSlugger;

class LiveRenderer {
public:
    // One replacement in the text: `removed` units at `location` became `inserted` units.
    struct Edit {
        std::int64_t location = 0;
        std::int64_t removed = 0;
        std::int64_t inserted = 0;
    };

    explicit LiveRenderer(RenderOptions options = RenderOptions());

    // Renders the whole text afresh; `utf8` is the same text in UTF-8.
    const LiveRendering& render(std::u16string_view text, std::string_view utf8, LiveRenderCache* cache);
    // The same for a text handed over, which the renderer keeps instead of a copy.
    const LiveRendering& renderKeeping(std::u16string text, std::string_view utf8, LiveRenderCache* cache);

    // Renders the text after one edit of the text rendered last. `utf8`, when given, is the new
    // text in UTF-8 (used only when the whole text must be rendered again). An edit that does
    // not fit the last text renders the whole text.
    const LiveRendering& update(std::u16string_view text, Edit edit, LiveRenderCache* cache,
                                const std::string* utf8 = nullptr);

    // Takes a rendering of `text` made elsewhere; the next update renders the whole text.
    void adopt(std::u16string_view text, LiveRendering rendering);

    const LiveRendering& rendering() const { return rendering_; }
    // The rendering before the last render or update.
    const LiveRendering& previous() const { return previous_; }
    LiveRendering takeRendering() { return std::move(rendering_); }

    // Whether the last update parsed only a stretch of the text.
    bool wasIncremental() const { return incremental_; }

    // One step of the block loop: a top-level block, a group of blocks that raw HTML holds
    // together, or such a group that renders to nothing.
    struct Unit {
        std::int64_t start = 0; // document offset of its first line
        std::int64_t line = 1;  // document line of its first line
        bool hasBlock = false;
        std::uint32_t containers = 0;
        std::uint32_t inlines = 0;
        std::uint32_t headings = 0;
        bool staysOpen = false;  // ends in a list or indented code, which a blank line does not close
        bool mathNeutral = true; // formula extraction stands outside fences and display blocks at its start
        bool usesMath = false;
        bool usesMermaid = false;
        std::string headingHTML; // a heading's HTML with the id placeholder in place of its id
    };

private:
    // The steps of an update that parses only a stretch, in the order they run.
    struct Offsets;
    struct Stretch;
    enum class StretchOutcome { rendered, widened, whole };
    bool renderStretch(std::u16string_view text, Edit edit, LiveRenderCache* cache);
    bool stretchMayRender(std::u16string_view text, std::int64_t location) const;
    Stretch stretchAround(Edit edit) const;
    bool opensStretch(std::int64_t unit) const;
    bool closesStretch(std::int64_t unit, std::int64_t editEnd) const;
    Offsets offsetsAt(std::int64_t unit) const;
    StretchOutcome renderStretchOnce(std::u16string_view text, Stretch& stretch, LiveRenderCache* cache);
    bool splice(const Stretch& stretch, LiveRendering& made, std::vector<Unit>& madeUnits,
                HeadingSlugger& slugger);
    LiveRendering keptAndMade(const Offsets& before, LiveRendering& made) const;
    bool moveUnitsAfter(LiveRendering& next, const Stretch& stretch, const Offsets& after,
                        std::int64_t lineDelta, bool headingsKept, HeadingSlugger& slugger) const;
    void moveLayoutAfter(LiveRendering& next, const Offsets& after, std::int64_t delta,
                         std::int64_t blockDelta) const;
    void spliceUnits(const Stretch& stretch, std::vector<Unit>& made, std::int64_t lineDelta);
    void noteUses(LiveRendering& rendering) const;
    const LiveRendering& renderKept(std::string_view utf8, LiveRenderCache* cache); // renders `text_`
    void renderWhole(std::u16string_view text, std::string_view utf8, LiveRenderCache* cache);
    void countMarks(std::u16string_view text, std::int64_t from, std::int64_t to, int sign);

    RenderOptions options_;
    std::u16string text_;
    LiveRendering rendering_;
    LiveRendering previous_;
    std::vector<Unit> units_;
    bool known_ = false; // units_ describe rendering_
    bool incremental_ = false;
    std::int64_t bodyStart_ = 0;
    std::int64_t bodyLine_ = 1;
    bool hasFrontMatter_ = false;
    std::size_t frontBlocks_ = 0;
    bool frontUsesMath_ = false;
    bool frontUsesMermaid_ = false;
    std::int64_t definitionMarks_ =
        0;                         // "]:" anywhere: a link reference or footnote definition may stand there
    std::int64_t loneReturns_ = 0; // carriage returns not followed by a line feed
};

} // namespace quillet
