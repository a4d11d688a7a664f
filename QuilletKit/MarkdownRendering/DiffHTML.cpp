/*
 * Renders the difference between two texts as one HTML block: a header with the title and line
 * counts, then each hunk's header and rows. render gets the hunks from TextDiff and passes their
 * lines to appendRows, which pairs removed lines with added ones to find the changed characters.
 * row writes one line with its numbers and sign, and highlighted escapes the text and wraps the
 * changed ranges in mark elements. No state is kept between calls; title, hunk headers and line
 * text are all escaped on the way out.
 */
#include "MarkdownRendering/DiffHTML.hpp"

#include "MarkdownText/HTMLEscaping.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {
namespace {

using Kind = DiffLine::Kind;

// The span is written even without a number, so every row has the same two number cells.
void appendNumber(std::string& out, const std::optional<int>& number) {
    out += "<span class=\"num\">";
    if (number) out += std::to_string(*number);
    out += "</span>";
}

// The rows of one hunk. A run of removed lines and the run of added lines right after it are
// written as two blocks, and the k-th lines of both runs are marked against each other.
void appendRows(std::string& out, const std::vector<DiffLine>& lines) {
    std::size_t index = 0;
    while (index < lines.size()) {
        // Unchanged lines come here, and added lines with no removed run directly before them;
        // they have no counterpart, so they get no marks.
        if (lines[index].kind != Kind::removed) {
            out += DiffHTML::row(lines[index], std::nullopt);
            ++index;
            continue;
        }
        const std::size_t removedStart = index;
        while (index < lines.size() && lines[index].kind == Kind::removed)
            ++index;
        const std::size_t addedStart = index;
        while (index < lines.size() && lines[index].kind == Kind::added)
            ++index;
        const std::size_t removedCount = addedStart - removedStart;
        const std::size_t addedCount = index - addedStart;
        // Only lines with a partner are compared: 3 removed and 2 added lines give 2 pairs, and
        // the third removed line is written without marks.
        std::vector<std::optional<TextDiff::ChangedRanges>> pairs(std::min(removedCount, addedCount));
        for (std::size_t k = 0; k < pairs.size(); ++k)
            pairs[k] = TextDiff::changedRanges(lines[removedStart + k].text, lines[addedStart + k].text);
        // The test of k against the number of pairs must come first, as it guards the access to
        // pairs[k]. A pair for which changedRanges gave nothing is also written unmarked.
        for (std::size_t k = 0; k < removedCount; ++k)
            out += DiffHTML::row(lines[removedStart + k], k < pairs.size() && pairs[k]
                                                              ? DiffHTML::Marks(pairs[k]->oldRanges)
                                                              : std::nullopt);
        for (std::size_t k = 0; k < addedCount; ++k)
            out += DiffHTML::row(lines[addedStart + k], k < pairs.size() && pairs[k]
                                                            ? DiffHTML::Marks(pairs[k]->newRanges)
                                                            : std::nullopt);
    }
}

} // namespace

std::string DiffHTML::render(std::string_view oldText, std::string_view newText, std::string_view title) {
    const std::vector<DiffHunk> hunks = TextDiff::hunks(oldText, newText, 3);
    // Every changed line lies in some hunk, so the hunks give the counts without a second diff.
    TextDiff::Stats stats;
    for (const DiffHunk& hunk : hunks)
        for (const DiffLine& line : hunk.lines) {
            if (line.kind == Kind::added) ++stats.added;
            if (line.kind == Kind::removed) ++stats.removed;
        }

    std::string out = "<div class=\"diff\"><div class=\"diff-header\">";
    // Quotes can stay as they are because the text goes between tags, not into an attribute; the
    // same holds for the other escaped text here.
    HTMLEscaping::appendEscaped(out, title, HTMLEscaping::Quotes::kept);
    out +=
        " · 新增 " + std::to_string(stats.added) + " 行，删除 " + std::to_string(stats.removed) + " 行</div>";
    // No hunks means no changed lines, so the header above shows two zeros and this message takes
    // the place of the rows.
    if (hunks.empty()) out += "<div class=\"diff-empty\">两个版本内容相同</div>";
    for (const DiffHunk& hunk : hunks) {
        out += "<div class=\"diff-hunk\">";
        HTMLEscaping::appendEscaped(out, hunk.header(), HTMLEscaping::Quotes::kept);
        out += "</div>";
        appendRows(out, hunk.lines);
    }
    out += "</div>";
    return out;
}

std::string DiffHTML::row(const DiffLine& line, const Marks& marks) {
    std::string out = line.kind == Kind::added     ? "<div class=\"diff-line diff-add\">"
                      : line.kind == Kind::removed ? "<div class=\"diff-line diff-del\">"
                                                   : "<div class=\"diff-line\">";
    appendNumber(out, line.oldNumber);
    appendNumber(out, line.newNumber);
    out += "<span class=\"sign\">";
    if (line.kind == Kind::added) out += "+";
    // This is the Unicode minus sign, not the ASCII hyphen, so code that looks for "-" in the
    // rendered row will not find it.
    if (line.kind == Kind::removed) out += "\u2212";
    out += "</span><span>" + highlighted(line.text, marks) + "</span></div>";
    return out;
}

// Marks count graphemes, not bytes, so a mark never splits a character. For "aéb" with a two-byte
// é, the range 1 to 2 becomes bytes 1 to 3 and gives "a<mark>é</mark>b". The ranges must be
// numbered by the same division into characters as used here.
std::string DiffHTML::highlighted(std::string_view text, const Marks& marks) {
    // Without marks the text is escaped in one go and needs no splitting; an empty line becomes a
    // single space so that its span is not empty.
    if (!marks || marks->empty())
        return text.empty() ? " " : HTMLEscaping::escape(text, HTMLEscaping::Quotes::kept);
    const std::vector<std::string_view> characters = unicode::graphemes(text);
    // The byte offset of character k; one past the last character is the text's end.
    const auto byteAt = [&](std::size_t k) {
        // The subtraction relies on each grapheme being a view into text itself, not into a copy.
        return k < characters.size() ? static_cast<std::size_t>(characters[k].data() - text.data())
                                     : text.size();
    };
    const auto appendCharacters = [&](std::string& out, std::size_t from, std::size_t to) {
        HTMLEscaping::appendEscaped(out, text.substr(byteAt(from), byteAt(to) - byteAt(from)),
                                    HTMLEscaping::Quotes::kept);
    };
    std::string out;
    std::size_t cursor = 0;
    for (const TextDiff::CharacterRange& range : *marks) {
        // Ranges are expected in ascending order without overlap. One that starts before the
        // cursor, runs past the end or is reversed is skipped whole, and its text is still
        // written, unmarked, by a later append. With the cursor at 4, a range 2 to 6 is skipped.
        // Letting it through would repeat text or make the unsigned length in appendCharacters
        // wrap around.
        if (range.lowerBound < cursor || range.upperBound > characters.size() ||
            range.upperBound < range.lowerBound)
            continue;
        appendCharacters(out, cursor, range.lowerBound);
        out += "<mark>";
        appendCharacters(out, range.lowerBound, range.upperBound);
        out += "</mark>";
        cursor = range.upperBound;
    }
    // Writes what follows the last accepted range, or the whole line when every range was skipped.
    appendCharacters(out, cursor, characters.size());
    return out;
}

} // namespace quillet
