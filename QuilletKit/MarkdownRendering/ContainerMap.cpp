/*
 * Builds a container's map as its content is read in order, and writes it out as HTML attributes.
 * Each added unit or line break takes the next visible index and either lengthens the last segment
 * or opens a new one. A break's source extent stays open until the following unit or break settles
 * it. Two coordinate systems meet here: cursor and limit are body offsets, while start, end and
 * the segments hold document offsets obtained through SourcePositions. Prefix and suffix drops
 * then trim the finished segments before attributes are written.
 */
#include "MarkdownRendering/ContainerMap.hpp"

#include <algorithm>

namespace quillet {

namespace {

bool mapsUnitForUnit(const ContainerMap::Segment& segment) {
    return segment.count == segment.sourceLength;
}

} // namespace

ContainerMap ContainerMap::covering(std::int64_t contentStart, std::int64_t contentEnd,
                                    const SourcePositions& positions) {
    ContainerMap map;
    map.start = positions.original(contentStart, SourcePositions::Bound::start);
    map.end = positions.original(contentEnd, SourcePositions::Bound::end);
    map.cursor = contentStart;
    map.limit = contentEnd;
    return map;
}

// Closes the last break now that the document offset of what follows is known. With the line feed
// at 10 and the next unit at 13, a soft break grows from length 1 to 3 and so covers the skipped
// units, while a hard break moves from 11 to 13 and keeps length 0.
void ContainerMap::settlePendingBreak(std::int64_t next) {
    if (!pendingBreak) return;
    PendingBreak pending = *pendingBreak;
    pendingBreak.reset();
    if (pending.index >= segments.size()) return;
    Segment& segment = segments[pending.index];
    if (pending.kind == LineBreak::hard) {
        segment.source = std::max(segment.source, next);
    } else if (segment.source < next) {
        segment.sourceLength = next - segment.source;
    }
}

void ContainerMap::add(SourcePositions::UnitRange unit, const SourcePositions& positions) {
    const auto [s, e] = unit;
    const std::int64_t g = positions.original(s, SourcePositions::Bound::start);
    // Keeps the source length from going negative when the mapped end falls before the mapped
    // start.
    const std::int64_t h = std::max(positions.original(e, SourcePositions::Bound::end), g);
    // This must come before the join below: a soft break directly followed by text stays one unit
    // for one, so the text may join its segment, and settling afterwards would reset the length of
    // the joined segment.
    settlePendingBreak(g);
    if (e == s + 1 && h == g + 1 && !segments.empty()) {
        Segment& last = segments.back();
        // Joining needs both sides to continue without a gap. After visible 0, source 5, count 5,
        // a unit at document offset 10 with visible index 5 makes the count 6; a unit at 12 opens
        // a new segment.
        if (mapsUnitForUnit(last) && last.source + last.count == g && last.visible + last.count == visible) {
            last.count += 1;
            last.sourceLength += 1;
            visible += 1;
            return;
        }
    }
    // A unit that stands for several source units, or for none, lands here as well: five source
    // units shown as one character give count 1 and length 5.
    segments.push_back(Segment{visible, g, 1, h - g});
    visible += 1;
}

void ContainerMap::addSteps(std::int64_t start, std::int64_t count, const SourcePositions& positions) {
    // Away from formulas every unit after the first continues the segment the first one
    // joined or opened, exactly as adding them one by one would.
    if (count > 1 && positions.shift(start, start + count)) {
        // The first unit goes through add so that a pending break is settled and the choice
        // between joining and opening is made there; for 40 units the other 39 are then added to
        // both lengths at once.
        add(SourcePositions::UnitRange{start, start + 1}, positions);
        Segment& last = segments.back();
        last.count += count - 1;
        last.sourceLength += count - 1;
        visible += count - 1;
        return;
    }
    for (std::int64_t k = 0; k < count; ++k)
        add(SourcePositions::UnitRange{start + k, start + k + 1}, positions);
}

void ContainerMap::add(const UnitRuns::View& units, const SourcePositions& positions) {
    units.forEachRun([&](const UnitRuns::Run& run) {
        if (run.steps()) {
            addSteps(run.range().first, run.count(), positions);
            return;
        }
        // The range does not advance within such a run, so after the first unit each one opens its
        // own segment over the same source.
        for (std::int64_t k = 0; k < run.count(); ++k)
            add(run.range(), positions);
    });
}

void ContainerMap::addLineBreak(LineBreak kind, const SourcePositions& positions) {
    const std::u16string_view body = positions.body();
    // The search stays inside this container's content, so a line feed beyond it is not taken.
    const std::int64_t stop = std::min(limit, static_cast<std::int64_t>(body.size()));
    std::int64_t lineFeed = -1;
    for (std::int64_t i = std::max(cursor, std::int64_t{0}); i < stop; ++i) {
        if (body[static_cast<std::size_t>(i)] == u'\n') {
            lineFeed = i;
            break;
        }
    }
    // With no line feed left, the break still counts as one visible unit, tied to the empty
    // position at the cursor, which stays where it is.
    if (lineFeed < 0) {
        add(SourcePositions::UnitRange{cursor, cursor}, positions);
        return;
    }
    const std::int64_t at = positions.original(lineFeed, SourcePositions::Bound::start);
    const std::int64_t v = kind == LineBreak::hard ? at + 1 : at;
    // For two breaks in a row, the second one's position ends the first.
    settlePendingBreak(v);
    segments.push_back(Segment{visible, v, 1, kind == LineBreak::hard ? 0 : 1});
    pendingBreak = PendingBreak{segments.size() - 1, kind};
    visible += 1;
    // Moving past the line feed lets the next break find the one after it.
    cursor = lineFeed + 1;
}

void ContainerMap::dropVisiblePrefix(std::int64_t count) {
    if (count <= 0) return;
    std::vector<Segment> kept;
    std::optional<PendingBreak> keptBreak;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        Segment segment = segments[index];
        // How many units of this segment lie in the dropped prefix; zero or less means it is kept
        // whole. Dropping 4 from visible 0, source 20, count 10 leaves visible 0, source 24, count
        // 6.
        const std::int64_t d = count - segment.visible;
        if (segment.count <= d) continue;
        if (d > 0) {
            if (mapsUnitForUnit(segment)) {
                segment.source += d;
                segment.sourceLength = segment.count - d;
            }
            segment.count -= d;
            segment.visible = count;
        }
        segment.visible -= count;
        // The break's index is renumbered to its place among the kept segments; if its segment was
        // dropped, no break stays pending.
        if (pendingBreak && pendingBreak->index == index)
            keptBreak = PendingBreak{kept.size(), pendingBreak->kind};
        kept.push_back(segment);
    }
    segments = std::move(kept);
    pendingBreak = keptBreak;
    visible = std::max(std::int64_t{0}, visible - count);
    if (!segments.empty()) start = std::max(start, segments.front().source);
}

void ContainerMap::dropVisibleSuffix(std::int64_t count) {
    if (count <= 0) return;
    const std::int64_t total = std::max(std::int64_t{0}, visible - count);
    std::erase_if(segments, [total](const Segment& segment) { return segment.visible >= total; });
    for (Segment& segment : segments) {
        if (segment.visible + segment.count > total) {
            segment.count = total - segment.visible;
            segment.sourceLength = std::min(segment.sourceLength, segment.count);
        }
    }
    // Segments are in visible order, so the erased ones were at the tail and a smaller index still
    // points to the same segment.
    if (pendingBreak && pendingBreak->index >= segments.size()) pendingBreak.reset();
    visible = total;
}

// Each entry is visible,source,count, with the source length added only when it differs from the
// count. For block start 20, segments (0, 20, 5, 5) and (5, 25, 1, 3) give "0,0,5;5,5,1,3".
std::string ContainerMap::attributes(std::int64_t blockStart) const {
    std::string out = " data-src=\"";
    out += std::to_string(start - blockStart);
    out += ',';
    out += std::to_string(end - blockStart);
    out += "\" data-map=\"";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (i > 0) out += ';';
        out += std::to_string(segment.visible);
        out += ',';
        out += std::to_string(segment.source - blockStart);
        out += ',';
        out += std::to_string(segment.count);
        if (!mapsUnitForUnit(segment)) {
            out += ',';
            out += std::to_string(segment.sourceLength);
        }
    }
    out += '"';
    return out;
}

} // namespace quillet
