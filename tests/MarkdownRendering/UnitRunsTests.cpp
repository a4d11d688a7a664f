// The run-length source map of a text's units must answer exactly what a list with one range
// per unit would, for any mix of pushes, slices and appends; and a container map fed whole
// runs must come out as fed unit by unit, formulas included.
#include "MarkdownRendering/ContainerMap.hpp"
#include "MarkdownRendering/SourcePositions.hpp"
#include "MarkdownRendering/UnitRuns.hpp"
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace quillet {
namespace {

using Range = UnitRuns::Range;

// Random pushes of the kinds alignment makes: unit steps that continue or jump, repeated
// ranges (references, formulas, unaligned text), empty ranges.
void pushRandom(std::mt19937& random, UnitRuns& runs, std::vector<Range>& expected) {
    const std::int64_t at = expected.empty() ? 0 : expected.back().second;
    switch (random() % 5) {
    case 0: {
        const std::int64_t count = static_cast<std::int64_t>(random() % 6);
        const std::int64_t start = at + static_cast<std::int64_t>(random() % 2);
        runs.pushSteps(start, count);
        for (std::int64_t k = 0; k < count; ++k)
            expected.emplace_back(start + k, start + k + 1);
        break;
    }
    case 1: {
        const Range range{at, at + 1};
        runs.push(range);
        expected.push_back(range);
        break;
    }
    case 2: {
        const Range range{at, at + static_cast<std::int64_t>(random() % 9)};
        const std::int64_t count = static_cast<std::int64_t>(random() % 4);
        runs.push(range, count);
        expected.insert(expected.end(), static_cast<std::size_t>(count), range);
        break;
    }
    case 3: {
        const Range range = expected.empty() ? Range{0, 1} : expected.back();
        runs.push(range);
        expected.push_back(range);
        break;
    }
    default: {
        const Range range{at, at};
        runs.push(range);
        expected.push_back(range);
        break;
    }
    }
}

TEST(UnitRuns, AnswersAsOneRangePerUnit) {
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        UnitRuns runs;
        std::vector<Range> expected;
        const int pushes = static_cast<int>(random() % 30);
        for (int i = 0; i < pushes; ++i)
            pushRandom(random, runs, expected);
        ASSERT_EQ(runs.size(), expected.size());
        ASSERT_EQ(runs.expanded(), expected);
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(runs[i], expected[i]) << "unit " << i;
        if (expected.empty()) continue;
        EXPECT_EQ(runs.front(), expected.front());
        EXPECT_EQ(runs.back(), expected.back());

        // A slice answers by index, visits its runs cut to itself, and appends as its units.
        const std::size_t from = random() % expected.size();
        const std::size_t count = random() % (expected.size() - from + 1);
        const UnitRuns::View view = runs.slice(from, count);
        std::vector<Range> visited;
        view.forEachRun([&](const UnitRuns::Run& run) {
            EXPECT_EQ(run.first, static_cast<std::int64_t>(visited.size()));
            for (std::int64_t k = 0; k < run.count(); ++k)
                visited.push_back(run.at(k));
        });
        const std::vector<Range> part(expected.begin() + static_cast<std::ptrdiff_t>(from),
                                      expected.begin() + static_cast<std::ptrdiff_t>(from + count));
        EXPECT_EQ(visited, part);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(view[i], part[i]);
        UnitRuns joined = runs;
        joined.append(view);
        std::vector<Range> both = expected;
        both.insert(both.end(), part.begin(), part.end());
        EXPECT_EQ(joined.expanded(), both);
    }
}

TEST(UnitRuns, TextWrittenAsItShowsIsOneRun) {
    // The whole point: a long plain paragraph costs one entry, not one per character.
    const std::string text(100'000, 'a');
    SourcePositions positions(text, 0, {});
    const auto units =
        positions.align(unicode::toUTF16(text), 0, 100'000, SourcePositions::LineFeeds::asWritten);
    ASSERT_TRUE(units);
    EXPECT_EQ(units->size(), 100'000u);
    EXPECT_EQ(units->runs().size(), 1u);

    // References and escapes break the run only where they stand.
    SourcePositions marked("ab&amp;cd\\*ef", 0, {});
    const auto split = marked.align(u"ab&cd*ef", 0, 13, SourcePositions::LineFeeds::asWritten);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->runs().size(), 5u);
}

// A container map fed whole runs equals one fed unit by unit, also where formulas shift the
// document offsets inside a run.
TEST(UnitRuns, ContainerMapTakesRunsAsSingleUnits) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        std::vector<MathReplacement> replacements;
        std::size_t extracted = random() % 5, original = extracted;
        for (int i = 0; i < 4; ++i) {
            const std::size_t placeholder = 3 + random() % 3, source = 2 + random() % 8;
            replacements.push_back({{extracted, extracted + placeholder}, {original, original + source}});
            extracted += placeholder + random() % 12;
            original += source + (extracted - replacements.back().extracted.upperBound);
        }
        const SourcePositions positions(std::string(80, 'x'), static_cast<std::int64_t>(random() % 7),
                                        replacements);
        UnitRuns runs;
        std::vector<Range> expected;
        while (expected.size() < 40)
            pushRandom(random, runs, expected);

        ContainerMap whole = ContainerMap::covering(0, 80, positions);
        ContainerMap single = whole;
        whole.add(runs, positions);
        for (const Range& unit : expected)
            single.add(unit, positions);
        EXPECT_EQ(whole.segments, single.segments) << "round " << round;
        EXPECT_EQ(whole.visible, single.visible);
    }
}

} // namespace
} // namespace quillet
