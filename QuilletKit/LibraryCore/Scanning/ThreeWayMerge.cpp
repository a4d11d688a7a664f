// Kept base lines that both sides still hold are the sync points; the stretches between two
// sync points are decided as a whole. Equality of lines and stretches is canonical
// equivalence, the same rule the line diff uses.
#include "LibraryCore/Scanning/ThreeWayMerge.hpp"

#include "MarkdownText/TextDiff.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {
namespace {

using Lines = std::vector<std::string>;

// Bytes are compared first, so lines are normalized only when they differ. An é stored as one code
// point equals an e followed by a combining accent.
bool sameLine(const std::string& a, const std::string& b) {
    return a == b || unicode::nfc(a) == unicode::nfc(b);
}

// Compares two half-open ranges. The length check keeps the loop inside both, and two empty ranges
// count as equal, so the merge needs no special case for pure insertions.
bool sameSlice(const Lines& a, std::size_t aFrom, std::size_t aTo, const Lines& b, std::size_t bFrom,
               std::size_t bTo) {
    if (aTo - aFrom != bTo - bFrom) return false;
    for (std::size_t k = 0; k < aTo - aFrom; ++k)
        if (!sameLine(a[aFrom + k], b[bFrom + k])) return false;
    return true;
}

void append(Lines& out, const Lines& from, std::size_t begin, std::size_t end) {
    out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(begin),
               from.begin() + static_cast<std::ptrdiff_t>(end));
}

// A text that ends with a line break, CR LF included: the merged text keeps its final break.
bool endsWithLineBreak(std::string_view text) {
    return !text.empty() && text.back() == '\n';
}

} // namespace

// What is left after dropping the removed lines of one text and the inserted lines of the other
// pairs up in order. From A B C to A X C, B is removed and X inserted, so the result is 0,
// nothing, 2.
std::vector<std::optional<std::size_t>> ThreeWayMerge::matches(const Lines& from, const Lines& to) {
    std::vector<std::optional<std::size_t>> result;
    if (from.empty()) return result;
    const TextDiff::EditScript script = TextDiff::editScript(from, to);
    std::vector<bool> removed(from.size(), false), inserted(to.size(), false);
    for (std::size_t i : script.removed)
        removed[i] = true;
    for (std::size_t j : script.inserted)
        inserted[j] = true;
    result.resize(from.size());
    std::size_t j = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (removed[i]) continue;
        while (j < to.size() && inserted[j])
            ++j;
        result[i] = j++;
    }
    return result;
}

// Each round handles one stretch and the sync line after it. With base A B C, mine A X C and
// theirs A B C D, the sync lines are A and C: X comes from mine, and D from the last round, which
// finds no sync line and runs to the ends of all three texts.
ThreeWayMerge::Result ThreeWayMerge::merge(std::string_view base, std::string_view mine,
                                           std::string_view theirs, std::string_view mineLabel,
                                           std::string_view theirsLabel) {
    const Lines B = TextDiff::splitLines(base);
    const Lines M = TextDiff::splitLines(mine);
    const Lines T = TextDiff::splitLines(theirs);
    const auto mineMatches = matches(B, M);
    const auto theirsMatches = matches(B, T);

    Lines out;
    int conflicts = 0;
    std::size_t b = 0, m = 0, t = 0;
    for (;;) {
        std::optional<std::size_t> sync;
        for (std::size_t i = b; i < B.size(); ++i) {
            if (mineMatches[i] && theirsMatches[i] && *mineMatches[i] >= m && *theirsMatches[i] >= t) {
                sync = i;
                break;
            }
        }
        const std::size_t bEnd = sync ? *sync : B.size();
        const std::size_t mEnd = sync ? *mineMatches[*sync] : M.size();
        const std::size_t tEnd = sync ? *theirsMatches[*sync] : T.size();

        // If mine is unchanged, theirs is taken, deletions included. Otherwise mine is kept when
        // theirs is unchanged or both made the same change; only the remaining case is a conflict.
        if (sameSlice(M, m, mEnd, B, b, bEnd)) {
            append(out, T, t, tEnd);
        } else if (sameSlice(T, t, tEnd, B, b, bEnd) || sameSlice(M, m, mEnd, T, t, tEnd)) {
            append(out, M, m, mEnd);
        } else {
            ++conflicts;
            out.push_back("<<<<<<< " + std::string(mineLabel));
            append(out, M, m, mEnd);
            out.push_back("=======");
            append(out, T, t, tEnd);
            out.push_back(">>>>>>> " + std::string(theirsLabel));
        }
        if (!sync) break;
        // The sync line is written once, in the base's spelling, and all three positions then step
        // past it.
        out.push_back(B[*sync]);
        b = *sync + 1;
        m = mEnd + 1;
        t = tEnd + 1;
    }

    Result result;
    result.conflicts = conflicts;
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k > 0) result.text.push_back('\n');
        result.text += out[k];
    }
    if (!out.empty() && (endsWithLineBreak(mine) || endsWithLineBreak(theirs))) result.text.push_back('\n');
    return result;
}

} // namespace quillet
