/*
 * Turns decoded text into document blocks along two separate paths. Plain text first gets uniform
 * line ends and then either passes through whole, when it resembles Markdown, or is split into
 * paragraphs at blank lines. Delimited text goes through one streaming parser that hands finished
 * rows to a callback; one caller collects them all, the other keeps a limited number, counts the
 * rest and builds a table.
 */
#include "DocumentImport/TextReader.hpp"

#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>

namespace quillet {

namespace {

// Turns CR LF and lone CR into LF, so "a\r\nb\rc" becomes "a\nb\nc". The result is never longer
// than the input, so one reservation is enough.
std::string normalizedLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        // Skips the LF of a pair. Otherwise a pair would become two line ends, and plain() would
        // see a blank line and split the paragraph.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// Expects a line without leading blanks. The space after the heading marks matters: "# Title" is a
// signal, "#tag" is not. A line counts once, however many links it has.
bool isSignal(std::string_view line) {
    static constexpr std::array<std::string_view, 8> prefixes = {"# ",   "## ",   "### ",   "```",
                                                                 "|---", "| ---", "- [ ] ", "- [x] "};
    for (auto prefix : prefixes)
        if (line.starts_with(prefix)) return true;
    return line.find("](") != std::string_view::npos && line.find('[') != std::string_view::npos;
}

} // namespace

// MARK: - Plain text

bool TextReader::looksLikeMarkdown(std::string_view text) {
    int lines = 0;
    int signals = 0;
    for (const std::string_view line : SplitPieces(text, '\n', EmptyPieces::dropped)) {
        // The 401st non-empty line ends the scan before it is tested, which bounds the work on
        // long texts.
        if (++lines > 400) break;
        if (isSignal(unicode::trimmed(line, unicode::isSpaceOrTab))) ++signals;
        if (signals >= 2) break;
    }
    return signals >= 2;
}

ImportedDocument TextReader::plain(std::string_view text) {
    ImportedDocument document;
    std::string normalized = normalizedLineEnds(text);
    if (looksLikeMarkdown(normalized)) {
        document.verbatim = std::move(normalized);
        return document;
    }
    ImportInlines paragraph;
    // Closes the paragraph being built. Several blank lines in a row add nothing, and the clear
    // makes the moved-from list usable again.
    auto finish = [&] {
        if (!paragraph.empty()) document.blocks.push_back(ImportBlock::paragraph(std::move(paragraph)));
        paragraph.clear();
    };
    for (const std::string_view piece : SplitPieces(normalized, '\n')) {
        const std::string_view line = unicode::trimmed(piece, unicode::isSpaceOrTab);
        if (line.empty()) {
            finish();
        } else {
            // The break goes before each line except the first, so "a\nb\n\nc" gives one paragraph
            // of a, break, b and another of c, with no trailing break.
            if (!paragraph.empty()) paragraph.push_back(ImportInline::lineBreak());
            paragraph.push_back(ImportInline::text(std::string(line)));
        }
    }
    // The last paragraph has no blank line after it to close it.
    finish();
    return document;
}

// MARK: - Delimited text

void TextReader::forEachDelimitedRow(std::string_view text, std::string_view separator,
                                     const std::function<void(std::vector<std::string>&&)>& emit) {
    std::vector<std::string> row;
    std::string field;
    bool inQuotes = false;
    // Fields split at characters (grapheme clusters): a quote or separator carrying a combining
    // mark is text.
    const auto isQuoteAt = [&](std::size_t at) {
        // Used to look one character ahead for the second quote of a doubled pair.
        return at < text.size() && text[at] == '"' && unicode::graphemeClusterEnd(text, at) == at + 1;
    };
    for (std::size_t at = 0; at < text.size();) {
        // A CR LF pair is a single cluster, so it ends one row outside quotes and is kept whole
        // inside them. The separator is compared with one cluster too, so a longer string would
        // never match.
        const std::size_t end = unicode::graphemeClusterEnd(text, at);
        const std::string_view c = text.substr(at, end - at);
        at = end;
        if (inQuotes) {
            if (c != "\"") {
                field += c;
            } else if (isQuoteAt(at)) {
                // A doubled quote stands for one quote and the field stays open: "a""b" is read as
                // a"b.
                field += '"';
                at += 1;
            } else {
                // A closing quote: whatever follows is read as outside quotes (and may be the end).
                inQuotes = false;
            }
            continue;
        }
        // A quote opens quoting only at the start of a field; in 5"x it is ordinary text.
        if (c == "\"" && field.empty()) {
            inQuotes = true;
        } else if (c == separator) {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == "\n" || c == "\r\n" || c == "\r") {
            row.push_back(std::move(field));
            field.clear();
            emit(std::move(row));
            row.clear();
        } else {
            field += c;
        }
    }
    // Emits a last row that has no line end, including one left open inside quotes. Text that ends
    // in a line end gets no extra row, while "a," still gives two fields, the second empty.
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        emit(std::move(row));
    }
}

std::vector<std::vector<std::string>> TextReader::parseDelimited(std::string_view text,
                                                                 std::string_view separator) {
    std::vector<std::vector<std::string>> rows;
    forEachDelimitedRow(text, separator,
                        [&](std::vector<std::string>&& row) { rows.push_back(std::move(row)); });
    return rows;
}

namespace {

// An empty field gives a cell without blocks. Otherwise the field becomes one paragraph with a
// line break at each split: "a\nb" gives a, break, b.
ImportCell cell(const std::string& field) {
    ImportCell cell;
    if (field.empty()) return cell;
    ImportInlines inlines;
    std::size_t start = 0;
    // Only a lone LF splits; the LF of a CR LF pair belongs to that pair and stays in the text.
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\n' || (i > 0 && field[i - 1] == '\r')) continue;
        inlines.push_back(ImportInline::text(field.substr(start, i - start)));
        inlines.push_back(ImportInline::lineBreak());
        start = i + 1;
    }
    inlines.push_back(ImportInline::text(field.substr(start)));
    cell.blocks.push_back(ImportBlock::paragraph(std::move(inlines)));
    return cell;
}

} // namespace

ImportedDocument TextReader::delimited(std::string_view text, std::string_view separator) {
    // Only the rows that can become cells are kept; the rest are counted, remembering the last
    // one with text so that trailing empty rows fall away as if all had been kept.
    std::vector<std::vector<std::string>> kept;
    std::size_t count = 0;
    std::size_t counted = 0; // rows up to and including the last one with a non-empty field
    forEachDelimitedRow(text, separator, [&](std::vector<std::string>&& row) {
        ++count;
        // For rows "a", "", "b", "" the count reaches 4 but counted stays at 3, so the inner empty
        // row is kept and the trailing one dropped.
        if (std::any_of(row.begin(), row.end(), [](const std::string& f) { return !f.empty(); }))
            counted = count;
        if (kept.size() < maximumRows) kept.push_back(std::move(row));
    });
    ImportedDocument document;
    if (counted == 0) return document;
    // Both numbers in the warning leave out the first row: 3,001 counted rows are reported as
    // 3,000, with the first 2,000 imported.
    if (counted > maximumRows) {
        document.warnings.push_back("表格有 " + std::to_string(counted - 1) + " 行，只导入了前 " +
                                    std::to_string(maximumRows - 1) + " 行");
    }
    // This can only shrink the list, since at least this many rows were kept; it cuts off the
    // trailing empty ones.
    kept.resize(std::min(counted, maximumRows));
    ImportTable table;
    table.rows.reserve(kept.size());
    // Rows keep their own number of fields, so the table's rows may differ in length.
    for (const auto& row : kept) {
        std::vector<ImportCell> cells;
        cells.reserve(row.size());
        for (const auto& field : row)
            cells.push_back(cell(field));
        table.rows.push_back(std::move(cells));
    }
    document.blocks.push_back(ImportBlock::table(std::move(table)));
    return document;
}

} // namespace quillet
