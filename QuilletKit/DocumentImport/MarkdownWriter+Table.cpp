// Tables: a pipe table when every cell is a single plain paragraph (or empty) and nothing spans,
// otherwise an HTML table whose cells carry inline HTML, since Markdown inside an HTML block is
// not parsed. Pipe rows are padded to the widest row; HTML rows are written as stored.
#include "DocumentImport/HTMLInline.hpp"
#include "DocumentImport/MarkdownWriter.hpp"
#include "Platform/Joined.hpp"

#include <algorithm>
#include <limits>

namespace quillet {

namespace {

using Rows = std::vector<const std::vector<ImportCell>*>;

// A cell with no blocks passes, and any span other than exactly 1 fails, so a stored span of 0
// also sends the table to HTML.
bool isSimple(const ImportCell& cell) {
    if (cell.colspan != 1 || cell.rowspan != 1) return false;
    return cell.blocks.empty() ||
           (cell.blocks.size() == 1 && cell.blocks.front().is<ImportBlock::Paragraph>());
}

} // namespace

// Returns nullopt when no row has a cell, which makes the block loop skip the table without
// leaving a separator behind.
std::optional<std::string> MarkdownWriter::Writer::table(const ImportTable& table) const {
    Rows rows;
    // Dropping empty rows here lets both writers treat the first entry as the header. The entries
    // point into `table.rows`, so they hold only while the table lives.
    for (const auto& row : table.rows)
        if (!row.empty()) rows.push_back(&row);
    if (rows.empty()) return std::nullopt;
    // One cell that is not simple switches the whole table to HTML; the two forms are never mixed.
    const bool simple = std::all_of(rows.begin(), rows.end(), [](const std::vector<ImportCell>* row) {
        return std::all_of(row->begin(), row->end(), isSimple);
    });
    return simple ? gfmTable(rows) : htmlTable(rows);
}

// Needs at least one row, because the first is read unconditionally as the header, and only simple
// cells, because just the first block of each is looked at.
std::string MarkdownWriter::Writer::gfmTable(const Rows& rows) const {
    std::size_t columns = 0;
    for (const auto* row : rows)
        columns = std::max(columns, row->size());
    auto line = [&](const std::vector<ImportCell>& row) {
        std::vector<std::string> texts;
        for (const auto& cell : row) {
            const auto* paragraph =
                cell.blocks.empty() ? nullptr : cell.blocks.front().as<ImportBlock::Paragraph>();
            if (!paragraph)
                texts.emplace_back();
            else if (isTrimmed(paragraph->inlines))
                texts.push_back(render(paragraph->inlines, Cell::inTable));
            else
                texts.push_back(render(trimmed(paragraph->inlines), Cell::inTable));
        }
        // Only ever lengthens, since `columns` is the widest row. With three columns, a row
        // holding just "a" becomes "| a |  |  |".
        texts.resize(columns);
        return "| " + joined(texts, " | ") + " |";
    };
    std::vector<std::string> lines;
    lines.push_back(line(*rows.front()));
    // Has one group per column, matching the padded header: two columns give "| --- | --- |".
    std::string delimiter = "|";
    for (std::size_t c = 0; c < columns; ++c)
        delimiter += " --- |";
    lines.push_back(delimiter);
    for (std::size_t r = 1; r < rows.size(); ++r)
        lines.push_back(line(*rows[r]));
    return joined(lines, "\n");
}

std::string MarkdownWriter::Writer::htmlTable(const Rows& rows) const {
    std::string out = "<table>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string tag = r == 0 ? "th" : "td";
        out += "\n<tr>";
        for (const auto& cell : *rows[r]) {
            out += "<" + tag;
            // A span of 1 is the HTML default, so it is left out, as is anything lower.
            if (cell.colspan >= 2) out += " colspan=\"" + std::to_string(cell.colspan) + "\"";
            if (cell.rowspan >= 2) out += " rowspan=\"" + std::to_string(cell.rowspan) + "\"";
            out += ">" + cellHTML(cell.blocks) + "</" + tag + ">";
        }
        out += "</tr>";
    }
    return out + "\n</table>";
}

// Calls itself for list items, quotes and nested tables, so any depth ends up as one run of inline
// HTML split by <br>. Heading levels are lost, and a rule matches no branch and adds nothing.
std::string MarkdownWriter::Writer::cellHTML(const std::vector<ImportBlock>& blocks) const {
    std::vector<std::string> pieces;
    for (const auto& block : blocks) {
        const ImportInlines* inlines = nullptr;
        if (auto* p = block.as<ImportBlock::Paragraph>())
            inlines = &p->inlines;
        else if (auto* h = block.as<ImportBlock::Heading>())
            inlines = &h->inlines;
        if (inlines) {
            std::string html = HTMLInline::render(trimmed(*inlines), assetDirectory);
            if (!html.empty()) pieces.push_back(std::move(html));
        } else if (auto* l = block.as<ImportBlock::List>()) {
            // Flattened to lines, items keep their numbers or bullets as the label text.
            std::vector<std::string> entries;
            for (std::size_t i = 0; i < l->list.items.size(); ++i) {
                // A list starting at 3 labels its third item "5. ". If the sum overflows, the
                // number is pinned to the largest 64-bit value instead of wrapping to a negative
                // one.
                std::int64_t number = 0;
                if (__builtin_add_overflow(l->list.start, static_cast<std::int64_t>(i), &number))
                    number = std::numeric_limits<std::int64_t>::max();
                const std::string label = l->list.ordered ? std::to_string(number) + ". " : "• ";
                // An item holding the paragraph "a" and a nested bullet "b" comes out as "• a<br>•
                // b", with no indent to show the nesting.
                entries.push_back(label + cellHTML(l->list.items[i].blocks));
            }
            pieces.push_back(joined(entries, "<br>"));
        } else if (auto* q = block.as<ImportBlock::Quote>()) {
            pieces.push_back(cellHTML(q->blocks));
        } else if (auto* code = block.as<ImportBlock::Code>()) {
            pieces.push_back("<code>" + HTMLInline::escape(code->text) + "</code>");
        } else if (auto* t = block.as<ImportBlock::Table>()) {
            // A nested table keeps only its text: rows a, b and c, d become "a / b<br>c / d", and
            // spans are not read.
            std::vector<std::string> nestedRows;
            for (const auto& row : t->table.rows) {
                std::vector<std::string> cells;
                for (const auto& cell : row)
                    cells.push_back(cellHTML(cell.blocks));
                nestedRows.push_back(joined(cells, " / "));
            }
            pieces.push_back(joined(nestedRows, "<br>"));
        } else if (auto* math = block.as<ImportBlock::Math>()) {
            pieces.push_back(HTMLInline::escape("$" + math->tex + "$"));
        }
    }
    return joined(pieces, "<br>");
}

} // namespace quillet
