/*
 * Turns attributed paragraphs into the blocks of an ImportedDocument in two passes. The first
 * reads each paragraph into inlines, strips list markers, stores pictures as assets and tallies
 * font sizes. The tally yields the body size and then the heading sizes, which must be known
 * before the second pass places a paragraph. Placing gathers neighbouring list items, code lines
 * or table cells in a pending group; a paragraph of another kind first flushes that group into the
 * block list, so text order is kept. Warnings come last, once the dropped pictures have been
 * counted.
 */
#include "DocumentImport/RichText/AttributedTextReader.hpp"

#include "DocumentImport/LinkSchemes.hpp"
#include "DocumentImport/ListEntry.hpp"
#include "DocumentImport/RichText/PNGEncoder.hpp"
#include "Platform/Regex.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace quillet {

namespace {

using SizeMap = std::map<double, std::int64_t>;

struct Cell {
    std::int64_t table, row, column, rowSpan, columnSpan;
};

struct Paragraph {
    ImportInlines inlines;
    double size = 0;
    // True until a run without a monospaced font clears it, so a paragraph with no runs stays
    // true; place therefore also checks for empty inlines.
    bool isMonospaced = true;
    std::optional<std::int64_t> listLevel;
    bool ordered = false;
    std::optional<Cell> cell;
};

// The size with the largest count; on a tie the smaller size wins (the map's order).
std::optional<double> commonest(const SizeMap& sizes) {
    std::optional<double> best;
    // Starting below zero lets a size with a count of 0 be chosen when there is no other.
    std::int64_t count = -1;
    for (const auto& [size, n] : sizes)
        if (n > count) {
            best = size;
            count = n;
        }
    return best;
}

// Brightness and saturation as the hue-saturation-brightness model defines them.
bool isVisibleBackground(const RGBAColor& color) {
    if (color.alpha <= 0.1) return false;
    const double high = std::max({color.red, color.green, color.blue});
    const double low = std::min({color.red, color.green, color.blue});
    // White (1, 1, 1) has saturation 0 and fails both tests below, so it is no highlight; pale
    // yellow (1, 1, 0.8) has saturation 0.2 and passes. Black avoids the division by zero and
    // passes on brightness.
    const double saturation = high > 0 ? (high - low) / high : 0;
    return high < 0.97 || saturation > 0.05;
}

std::string replacingTabs(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\t', ' ');
    return out;
}

std::string lowerExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A dot in a folder name does not count: "a.b/c" gives no extension, while "c.PNG" gives
    // "png".
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
    return unicode::asciiLowercased(std::string_view(name).substr(dot + 1));
}

// Windows and StarView metafiles, by name or by signature: pictures no decoder here reads.
bool isMetafile(const TextAttachment& attachment) {
    for (const std::string* name : {&attachment.preferredFileName, &attachment.fileName}) {
        const std::string extension = lowerExtension(*name);
        if (extension == "wmf" || extension == "emf" || extension == "wmz" || extension == "emz" ||
            extension == "svm")
            return true;
    }
    for (const auto* bytes : {&attachment.fileContents, &attachment.contents, &attachment.image}) {
        if (!*bytes) continue;
        const std::string_view data(**bytes);
        // The explicit length keeps the zero bytes in the signature; a plain literal would end at
        // the first one. The size test must precede substr, which throws when its start lies past
        // the end.
        if (data.starts_with("\xD7\xCD\xC6\x9A") || data.starts_with(std::string_view("\x01\0\x09\0", 4)) ||
            data.starts_with(std::string_view("\x02\0\x09\0", 4)) || data.starts_with("VCLMTF") ||
            (data.size() >= 44 && data.substr(40, 4) == " EMF"))
            return true;
    }
    return false;
}

// Holds the state of one conversion. run moves the document and blocks out at its end, so an
// object serves for a single call.
class Conversion {
public:
    ImportedDocument run(const AttributedText& text) {
        for (const TextParagraph& paragraph : text.paragraphs)
            paragraphs_.push_back(readParagraph(paragraph));
        // The fallback applies when no run that was read carries a font.
        body_ = commonest(documentSizes_).value_or(12);
        // Needs body_, and must see all paragraphs before the first is placed, because a heading's
        // level is the rank of its size among all heading sizes.
        collectHeadingSizes();
        for (const Paragraph& paragraph : paragraphs_)
            place(paragraph);
        // Closes the group still open at the end of the text. At most one of the three holds
        // anything, so their order is free.
        flushList();
        flushCode();
        flushTable();
        document_.blocks = std::move(blocks_);
        warnOmissions(text.omitted);
        return std::move(document_);
    }

private:
    ImportedDocument document_;
    std::vector<Paragraph> paragraphs_;
    SizeMap documentSizes_;
    int imageCounter_ = 0;
    std::int64_t droppedMetafiles_ = 0;
    double body_ = 12;
    std::vector<double> headingSizes_; // descending

    std::vector<ImportBlock> blocks_;
    std::vector<std::string> codeLines_;
    std::vector<ListEntry> listEntries_;
    // Set exactly while a table is being gathered; cells_ belongs to that table.
    std::optional<std::int64_t> table_;
    // Keyed by row, then column. The ordered maps put cells in grid order even when their
    // paragraphs arrive in another order.
    std::map<std::int64_t, std::map<std::int64_t, ImportCell>> cells_;

    // MARK: paragraph and run passes

    Paragraph readParagraph(const TextParagraph& source) {
        Paragraph paragraph;
        const ParagraphStyle& style = source.style;
        std::size_t skip = 0; // bytes of list marker at the start
        if (!style.textLists.empty()) {
            // The nesting depth counted from 0: a paragraph in two lists has level 1. The
            // innermost list alone decides whether the item is ordered.
            paragraph.listLevel = static_cast<std::int64_t>(style.textLists.size()) - 1;
            paragraph.ordered = !style.textLists.back().isBullet();
            // Matches an optional tab, up to 12 characters that are not tabs, and a tab. For
            // "\t1.\tMilk" the skip is 4 and "Milk" remains; without a match nothing is cut.
            static const Regex marker("^\\t?[^\\t]{0,12}\\t");
            const std::string text = source.text();
            if (const auto match = marker.firstMatch(text)) skip = match->range().length;
        }
        if (!style.textBlocks.empty()) {
            // The innermost cell wins, so text in a nested table is filed under the inner table
            // only.
            const TableBlock& block = style.textBlocks.back();
            paragraph.cell = Cell{block.table, block.row, block.column, block.rowSpan, block.columnSpan};
        }
        SizeMap sizes;
        for (const TextRun& run : source.runs) {
            std::string_view text = run.text;
            // A run that lies wholly within the marker is dropped before readRun, so its font
            // affects neither the size tallies nor the monospace test. A marker may span several
            // runs; skip carries the remainder over.
            if (skip >= text.size()) {
                skip -= text.size();
                continue;
            }
            text.remove_prefix(skip);
            skip = 0;
            readRun(text, run.attributes, paragraph, sizes);
        }
        paragraph.size = commonest(sizes).value_or(0);
        return paragraph;
    }

    void readRun(std::string_view text, const TextAttributes& attributes, Paragraph& paragraph,
                 SizeMap& sizes) {
        InlineStyle::Flags flags;
        if (attributes.font) {
            if (attributes.font->bold) flags.insert(InlineStyle::Flags::bold);
            if (attributes.font->italic) flags.insert(InlineStyle::Flags::italic);
            if (attributes.font->monospace)
                flags.insert(InlineStyle::Flags::code);
            else
                paragraph.isMonospaced = false;
            // Sizes are weighted by visible characters, not by runs: a title of 10 characters at
            // 24 points against 500 characters at 12 points leaves the body size at 12.
            const std::int64_t count = static_cast<std::int64_t>(unicode::visibleGraphemeCount(text));
            sizes[attributes.font->pointSize] += count;
            documentSizes_[attributes.font->pointSize] += count;
        } else {
            paragraph.isMonospaced = false;
        }
        // Word processors underline every link; that underline is the link's, not the author's.
        if (attributes.underline != 0 && !attributes.link) flags.insert(InlineStyle::Flags::underline);
        if (attributes.strikethrough != 0) flags.insert(InlineStyle::Flags::strikethrough);
        if (attributes.superscript > 0) flags.insert(InlineStyle::Flags::superscript);
        if (attributes.superscript < 0) flags.insert(InlineStyle::Flags::subscript);
        if (attributes.background && isVisibleBackground(*attributes.background))
            flags.insert(InlineStyle::Flags::highlight);
        const std::optional<std::string> link = LinkSchemes::keptLink(attributes.link);

        if (attributes.attachment) {
            const auto image = AttributedTextReader::imageData(*attributes.attachment);
            if (!image) {
                if (isMetafile(*attributes.attachment)) ++droppedMetafiles_;
                // The placeholder character of a picture that cannot be kept is dropped as well.
                return;
            }
            // Advances only for pictures that are kept, so dropped ones leave no gap in the
            // numbering.
            ++imageCounter_;
            const std::string name = document_.addAsset(
                "图" + std::to_string(imageCounter_) + "." + image->extension, image->bytes);
            // Refers to the name addAsset returned, not the one proposed. The picture keeps its
            // link but none of the text flags.
            paragraph.inlines.emplace_back(ImportInline::Image{ImportInline::ImageSource::asset(name), ""},
                                           InlineStyle({}, link));
            return;
        }

        // Must outlive the loop, since rest and piece are views into it.
        const std::string spaced = replacingTabs(text);
        std::string_view rest = spaced;
        bool first = true;
        for (;;) {
            const std::size_t separator = rest.find("\u2028");
            const std::string_view piece = rest.substr(0, separator);
            if (!first) paragraph.inlines.push_back(ImportInline::lineBreak(InlineStyle(flags, link)));
            // Separators at the start, at the end or side by side give line breaks without empty
            // text inlines between them.
            if (!piece.empty())
                paragraph.inlines.push_back(ImportInline::text(std::string(piece), flags, link));
            first = false;
            if (separator == std::string_view::npos) break;
            // U+2028 takes three bytes in UTF-8.
            rest.remove_prefix(separator + 3);
        }
    }

    // MARK: warnings

    void warnOmissions(const TextOmissions& omitted) {
        const auto warn = [&](std::int64_t count, const std::string& sentence) {
            if (count > 0) document_.warnings.push_back(std::to_string(count) + sentence);
        };
        warn(omitted.footnotes, " 个脚注没有带过来");
        if (omitted.comments > 0) document_.warnings.push_back("批注没有带过来");
        warn(omitted.formulas, " 个公式没有带过来");
        warn(droppedMetafiles_, " 张图片是 EMF/WMF 格式，无法转换");
        warn(omitted.objects, " 个嵌入对象（表格、图表等）没有带过来");
    }

    // MARK: headings

    bool isHeading(const Paragraph& paragraph) const {
        // With a body size of 12, text at 14 points qualifies and text at 13.5 does not.
        if (paragraph.size < body_ + 2 || paragraph.listLevel || paragraph.cell) return false;
        const std::string text = plainText(paragraph.inlines);
        const std::string_view core =
            unicode::trimmed(text, [](char32_t c) { return c == ' ' || c == '\t'; });
        return !core.empty() && core.find('\n') == std::string_view::npos &&
               unicode::graphemeCount(core) <= 80;
    }

    void collectHeadingSizes() {
        for (const Paragraph& paragraph : paragraphs_)
            if (isHeading(paragraph)) headingSizes_.push_back(paragraph.size);
        // Largest first, so that the position in the list gives the level. Equal sizes must be
        // adjacent for unique to remove them.
        std::sort(headingSizes_.begin(), headingSizes_.end(), std::greater<>());
        headingSizes_.erase(std::unique(headingSizes_.begin(), headingSizes_.end()), headingSizes_.end());
    }

    std::int64_t headingLevel(double size) const {
        // Exact comparison of doubles works because the list holds these very values. Sizes 24, 18
        // and 14 give levels 1, 2 and 3; a seventh size is held at 6.
        const auto it = std::find(headingSizes_.begin(), headingSizes_.end(), size);
        return std::min<std::int64_t>(it - headingSizes_.begin() + 1, 6);
    }

    // MARK: block pass

    static bool hasImage(const ImportInlines& inlines) {
        return std::any_of(inlines.begin(), inlines.end(), [](const ImportInline& i) {
            return std::holds_alternative<ImportInline::Image>(i.content);
        });
    }

    void place(const Paragraph& paragraph) {
        // A trimmed copy; the paragraph keeps its own inlines, which isHeading and the code lines
        // below still read.
        ImportInlines inlines = trimmed(paragraph.inlines);
        // Tested before the list level, so a list item inside a table becomes an ordinary
        // paragraph of its cell.
        if (paragraph.cell) {
            placeInCell(*paragraph.cell, std::move(inlines));
            return;
        }
        flushTable();
        if (paragraph.listLevel) {
            flushCode();
            ListEntry entry;
            entry.level = *paragraph.listLevel;
            entry.ordered = paragraph.ordered;
            entry.start = 1;
            // An empty item is still recorded, only without blocks, and so keeps its place in the
            // list.
            if (!inlines.empty()) entry.blocks.push_back(ImportBlock::paragraph(std::move(inlines)));
            listEntries_.push_back(std::move(entry));
            return;
        }
        flushList();
        // A picture in a monospaced paragraph would have no place in a code line: the
        // paragraph is written as an ordinary one, so the stored asset stays referenced.
        const bool code = paragraph.isMonospaced && !inlines.empty() && !hasImage(inlines);
        if (code) {
            // Uses the untrimmed inlines, which keeps the indentation of the code.
            codeLines_.push_back(plainText(paragraph.inlines));
            return;
        }
        flushCode();
        // An empty paragraph adds no block, yet by this point it has ended any open table, list or
        // code.
        if (inlines.empty()) return;
        if (isHeading(paragraph))
            blocks_.push_back(ImportBlock::heading(headingLevel(paragraph.size), std::move(inlines)));
        else
            blocks_.push_back(ImportBlock::paragraph(std::move(inlines)));
    }

    void placeInCell(const Cell& cell, ImportInlines inlines) {
        flushList();
        flushCode();
        // Two tables that follow each other directly are told apart by their identity alone.
        if (!table_ || *table_ != cell.table) {
            flushTable();
            table_ = cell.table;
        }
        std::vector<ImportBlock> blocks;
        if (!inlines.empty()) blocks.push_back(ImportBlock::paragraph(std::move(inlines)));
        auto& row = cells_[cell.row];
        const auto existing = row.find(cell.column);
        // Further paragraphs of a cell are appended to it; the spans stay those of its first
        // paragraph.
        if (existing != row.end()) {
            for (ImportBlock& block : blocks)
                existing->second.blocks.push_back(std::move(block));
        } else {
            // A cell without text is stored too, or the later cells of its row would move left.
            row.emplace(cell.column, ImportCell{std::move(blocks), cell.columnSpan, cell.rowSpan});
        }
    }

    void flushList() {
        if (listEntries_.empty()) return;
        // Consecutive list paragraphs are handed over together, with their levels, as one flat
        // sequence.
        for (ImportBlock& block : ListEntry::build(listEntries_))
            blocks_.push_back(std::move(block));
        listEntries_.clear();
    }

    void flushCode() {
        if (codeLines_.empty()) return;
        std::string text;
        for (std::size_t i = 0; i < codeLines_.size(); ++i) {
            if (i > 0) text += '\n';
            text += codeLines_[i];
        }
        blocks_.push_back(ImportBlock::code(std::nullopt, std::move(text)));
        codeLines_.clear();
    }

    void flushTable() {
        if (!table_) return;
        ImportTable table;
        // Only rows and columns that had a paragraph appear: cells at columns 0 and 2 become two
        // neighbours.
        for (auto& [row, columns] : cells_) {
            std::vector<ImportCell> cells;
            for (auto& [column, cell] : columns)
                cells.push_back(std::move(cell));
            table.rows.push_back(std::move(cells));
        }
        blocks_.push_back(ImportBlock::table(std::move(table)));
        cells_.clear();
        table_.reset();
    }
};

} // namespace

ImportedDocument AttributedTextReader::convert(const AttributedText& text) {
    return Conversion().run(text);
}

// Picks the bytes and extension to store. A named file with a kept extension passes through
// unchanged, judged by name alone; other bytes must convert to PNG. A named file that fails to
// convert ends the search, whereas unnamed contents fall through to image.
std::optional<AttributedTextReader::ImageData>
AttributedTextReader::imageData(const TextAttachment& attachment) {
    static constexpr std::array<std::string_view, 7> kept = {"png",  "jpg",  "jpeg", "gif",
                                                             "webp", "heic", "svg"};
    if (attachment.fileContents) {
        const std::string& name =
            !attachment.preferredFileName.empty() ? attachment.preferredFileName : attachment.fileName;
        const std::string extension = lowerExtension(name);
        if (std::find(kept.begin(), kept.end(), extension) != kept.end())
            return ImageData{*attachment.fileContents, extension == "jpeg" ? "jpg" : extension};
        if (auto png = PNGEncoder::png(*attachment.fileContents)) return ImageData{std::move(*png), "png"};
        return std::nullopt;
    }
    if (attachment.contents)
        if (auto png = PNGEncoder::png(*attachment.contents)) return ImageData{std::move(*png), "png"};
    if (attachment.image)
        if (auto png = PNGEncoder::png(*attachment.image)) return ImageData{std::move(*png), "png"};
    return std::nullopt;
}

} // namespace quillet
