// The body range of every visible UTF-16 unit of a text, held as runs rather than one entry
// per unit: a stretch of units that map one for one onto consecutive body units is one run,
// and so is a stretch whose units all stand for the same body range (a formula, text that
// could not be aligned). Ordinary text is one run however long it is, so a live render keeps
// its position tables in proportion to the markup, not to the characters. A value; a `View`
// borrows it and must not outlive it. Indexing is a binary search over the runs; walking a
// view visits each run once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quillet {

class UnitRuns {
public:
    // A unit's body range: start and end offsets.
    using Range = std::pair<std::int64_t, std::int64_t>;

    // `count` units from unit `first` on. Kept to 24 bytes: a text full of references and
    // escapes has a run every few units.
    class Run {
    public:
        // Largest count of one run; longer stretches take several.
        static constexpr std::int64_t largest = 0x7FFFFFFF;

        Run() = default;
        // `steps`: unit k stands for `range` moved on by k (`range` one unit long); otherwise
        // every unit stands for `range`.
        Run(std::int64_t first, std::int64_t count, Range range, bool steps)
            : first(first), start_(range.first),
              length_(static_cast<std::int32_t>(range.second - range.first)),
              count_(static_cast<std::int32_t>(steps ? -count : count)) {}

        std::int64_t first = 0; // index of the run's first unit
        std::int64_t count() const { return count_ < 0 ? -std::int64_t{count_} : count_; }
        bool steps() const { return count_ < 0; }
        Range range() const { return at(0); }
        Range at(std::int64_t k) const {
            return steps() ? Range{start_ + k, start_ + k + 1} : Range{start_, start_ + length_};
        }

    private:
        std::int64_t start_ = 0;
        std::int32_t length_ = 0; // each unit's range length
        std::int32_t count_ = 0;  // negative for a run that steps
    };

    class View;

    UnitRuns() = default;
    // `count` units, each standing for `range`.
    UnitRuns(std::size_t count, Range range) { push(range, static_cast<std::int64_t>(count)); }

    // One more unit; joins the last run when it continues it.
    void push(Range range) { push(range, 1); }
    // `count` more units, each standing for `range`.
    void push(Range range, std::int64_t count);
    // `count` more units standing for the body units from `start` on, one each.
    void pushSteps(std::int64_t start, std::int64_t count);
    void append(const View& units);

    std::size_t size() const { return static_cast<std::size_t>(size_); }
    bool empty() const { return size_ == 0; }
    Range operator[](std::size_t index) const;
    Range front() const { return runs_.front().range(); }
    Range back() const { return runs_.back().at(runs_.back().count() - 1); }
    const std::vector<Run>& runs() const { return runs_; }
    void clear() {
        runs_.clear();
        size_ = 0;
    }

    View view() const;
    // Units from `from`, `count` of them; the caller keeps within the size.
    View slice(std::size_t from, std::size_t count) const;

    // One range per unit, for tests and diagnostics.
    std::vector<Range> expanded() const;

private:
    // The index of the run that holds unit `index`.
    std::size_t runIndex(std::int64_t index) const;

    std::vector<Run> runs_;
    std::int64_t size_ = 0;
};

// A stretch of consecutive units of a `UnitRuns`. An empty view needs no runs behind it.
class UnitRuns::View {
public:
    View() = default;
    View(const UnitRuns& units, std::size_t from, std::size_t count)
        : units_(&units), from_(static_cast<std::int64_t>(from)), count_(static_cast<std::int64_t>(count)) {}

    std::size_t size() const { return static_cast<std::size_t>(count_); }
    bool empty() const { return count_ == 0; }
    Range operator[](std::size_t index) const { return (*units_)[static_cast<std::size_t>(from_) + index]; }
    Range front() const { return (*this)[0]; }
    Range back() const { return (*this)[size() - 1]; }
    View slice(std::size_t from, std::size_t count) const {
        return View(*units_, static_cast<std::size_t>(from_) + from, count);
    }

    // Calls `visit(run)` for every run the view touches, cut to the view: the run's `first`
    // counts from the view's start.
    template <typename Visit> void forEachRun(Visit visit) const {
        if (count_ == 0) return;
        const std::vector<Run>& runs = units_->runs_;
        const std::int64_t end = from_ + count_;
        for (std::size_t r = units_->runIndex(from_); r < runs.size() && runs[r].first < end; ++r) {
            const Run& run = runs[r];
            const std::int64_t skip = std::max<std::int64_t>(from_ - run.first, 0);
            const std::int64_t stop = std::min(run.first + run.count(), end);
            visit(Run(run.first + skip - from_, stop - run.first - skip, run.at(skip), run.steps()));
        }
    }

private:
    const UnitRuns* units_ = nullptr;
    std::int64_t from_ = 0;
    std::int64_t count_ = 0;
};

} // namespace quillet
