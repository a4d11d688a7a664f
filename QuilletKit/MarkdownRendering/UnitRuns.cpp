// Runs join as units are pushed, so a text aligned unit by unit still ends up as one run per
// stretch of plain text; the join rules keep `operator[]` answering exactly what was pushed.
#include "MarkdownRendering/UnitRuns.hpp"

#include <algorithm>

namespace quillet {

static_assert(sizeof(UnitRuns::Run) == 24);

namespace {

// A run that a next body unit may continue one for one: its units are one body unit long and
// follow each other (a single unit qualifies).
bool canStep(const UnitRuns::Run& run) {
    const UnitRuns::Range range = run.range();
    return range.second == range.first + 1 && (run.steps() || run.count() == 1) &&
           run.count() < UnitRuns::Run::largest;
}

} // namespace

void UnitRuns::push(Range range, std::int64_t count) {
    if (count <= 0) return;
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (count == 1 && canStep(last) && range.first == last.range().first + last.count() &&
            range.second == range.first + 1) {
            last = Run(last.first, last.count() + 1, last.range(), true);
            size_ += 1;
            return;
        }
        if ((!last.steps() || last.count() == 1) && range == last.range() &&
            last.count() + count <= Run::largest) {
            last = Run(last.first, last.count() + count, range, false);
            size_ += count;
            return;
        }
    }
    while (count > 0) {
        const std::int64_t taken = std::min(count, Run::largest);
        runs_.push_back(Run(size_, taken, range, false));
        size_ += taken;
        count -= taken;
    }
}

void UnitRuns::pushSteps(std::int64_t start, std::int64_t count) {
    if (count <= 0) return;
    if (count == 1) {
        push(Range{start, start + 1});
        return;
    }
    if (!runs_.empty() && canStep(runs_.back()) &&
        runs_.back().range().first + runs_.back().count() == start &&
        runs_.back().count() + count <= Run::largest) {
        Run& last = runs_.back();
        last = Run(last.first, last.count() + count, last.range(), true);
        size_ += count;
        return;
    }
    while (count > 0) {
        const std::int64_t taken = std::min(count, Run::largest);
        runs_.push_back(Run(size_, taken, Range{start, start + 1}, true));
        size_ += taken;
        start += taken;
        count -= taken;
    }
}

void UnitRuns::append(const View& units) {
    units.forEachRun([this](const Run& run) {
        if (run.steps())
            pushSteps(run.range().first, run.count());
        else
            push(run.range(), run.count());
    });
}

std::size_t UnitRuns::runIndex(std::int64_t index) const {
    auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                  [](std::int64_t value, const Run& run) { return value < run.first; });
    return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

UnitRuns::Range UnitRuns::operator[](std::size_t index) const {
    const Run& run = runs_[runIndex(static_cast<std::int64_t>(index))];
    return run.at(static_cast<std::int64_t>(index) - run.first);
}

UnitRuns::View UnitRuns::view() const {
    return View(*this, 0, size());
}

UnitRuns::View UnitRuns::slice(std::size_t from, std::size_t count) const {
    return View(*this, from, count);
}

std::vector<UnitRuns::Range> UnitRuns::expanded() const {
    std::vector<Range> units;
    units.reserve(size());
    for (const Run& run : runs_)
        for (std::int64_t k = 0; k < run.count(); ++k)
            units.push_back(run.at(k));
    return units;
}

} // namespace quillet
