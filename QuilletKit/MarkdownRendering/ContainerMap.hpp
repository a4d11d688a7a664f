// The map from the visible text of one editable container (heading, paragraph, list item
// text, table cell, code block text) back to the document offsets it came from. The page counts
// visible units the same way: UTF-16 code units of text and inline code, one unit per line
// break, nothing for atoms. Runs that map unit for unit fold into one segment, so plain text
// costs one segment however std::int64_t it is. The cursor only moves forward.
#pragma once

#include "MarkdownRendering/SourcePositions.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct ContainerMap {
    // A segment whose count equals its source length maps unit for unit; any other stands for
    // its source as a whole (and holds a single visible unit).
    struct Segment {
        std::int64_t visible = 0;      // index of its first visible unit within the container
        std::int64_t source = 0;       // document offset of its first source unit
        std::int64_t count = 0;        // visible units
        std::int64_t sourceLength = 0; // source units
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    enum class LineBreak { soft, hard };

    // The line break whose segment waits for the next visible unit to fix its source extent.
    struct PendingBreak {
        std::size_t index = 0;
        LineBreak kind = LineBreak::soft;
    };

    std::int64_t start = 0;  // document offset where the content begins
    std::int64_t end = 0;    // document offset where it ends
    std::int64_t cursor = 0; // body offset up to which the source has been consumed
    std::int64_t limit = 0;  // body offset where the content's source ends
    std::int64_t visible = 0;
    std::vector<Segment> segments;
    std::optional<PendingBreak> pendingBreak;

    // A fresh map over the body range of a container's content.
    static ContainerMap covering(std::int64_t contentStart, std::int64_t contentEnd,
                                 const SourcePositions& positions);

    // Records one visible unit per body range (as `SourcePositions::align` gives them). A run of
    // units that map one for one costs one step however long it is.
    void add(const UnitRuns::View& units, const SourcePositions& positions);
    void add(const UnitRuns& units, const SourcePositions& positions) { add(units.view(), positions); }
    void add(SourcePositions::UnitRange unit, const SourcePositions& positions);

    // Records a line break as one visible unit: a soft break stands for its line feed and
    // everything up to the next visible unit, a hard break for the empty position before it.
    void addLineBreak(LineBreak kind, const SourcePositions& positions);

    // Forget the first or last units (an alert marker, a block id); applied after all content.
    void dropVisiblePrefix(std::int64_t count);
    void dropVisibleSuffix(std::int64_t count);

    // ` data-src="S,E" data-map="M"`, offsets relative to the block start.
    std::string attributes(std::int64_t blockStart) const;

private:
    // `count` units for the body units from `start` on, one each.
    void addSteps(std::int64_t start, std::int64_t count, const SourcePositions& positions);
    void settlePendingBreak(std::int64_t next);
};

} // namespace quillet
