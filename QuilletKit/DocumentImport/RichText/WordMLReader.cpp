/*
 * Reads the header tables for fonts, styles, lists and embedded pictures into maps, then walks the
 * body and appends finished paragraphs to one output in document order. Block containers and
 * tables recurse, and a paragraph passes its content to an inline walk that carries the current
 * formatting, link and open fields. Formatting is layered: a partial set of properties records
 * what was stated, base styles go under derived ones and the run's own settings on top, and
 * defaults are filled in when text is appended. List counters, table numbers and nesting depth
 * belong to the Reader, so one Reader serves one document.
 */
#include "DocumentImport/RichText/WordMLReader.hpp"

#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/NestingDepth.hpp"
#include "DocumentImport/RichText/RichTextReader.hpp"
#include "DocumentImport/Word/DocxReader.hpp"
#include "DocumentImport/XMLElement.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace quillet {

namespace {

using xml::Element;

// An empty member means "not stated" and lets the layer below show through. The two colours are
// doubly optional: the outer level says whether the setting was present, the inner one whether it
// named a colour, so a stated "no colour" can cancel an inherited one.
struct Properties {
    std::optional<int> halfPoints;
    std::optional<bool> bold, italic, underline, strike;
    std::optional<int> vertical;
    std::optional<std::optional<RGBAColor>> shading, highlight;
    std::optional<std::string> font;

    // Values stated in the layer win and the others stay. A base of 24 half-points and bold, with
    // a layer that states bold off, ends as 24 half-points and not bold. Callers must therefore
    // apply layers from the most general to the most specific.
    void apply(const Properties& layer) {
        if (layer.halfPoints) halfPoints = layer.halfPoints;
        if (layer.bold) bold = layer.bold;
        if (layer.italic) italic = layer.italic;
        if (layer.underline) underline = layer.underline;
        if (layer.strike) strike = layer.strike;
        if (layer.vertical) vertical = layer.vertical;
        if (layer.shading) shading = layer.shading;
        if (layer.highlight) highlight = layer.highlight;
        if (layer.font) font = layer.font;
    }
};

// Holds what the style itself states. The parent stays an id until chain() looks it up, so a style
// may come before its parent in the document.
struct Style {
    std::optional<std::string> basedOn;
    Properties run;
    std::optional<int> listLevel, listFormat; // w:listPr of a paragraph style
};

// "FF8000" gives 1.0, 128/255 and 0 with full opacity. Text of another length, such as "auto",
// gives no colour.
std::optional<RGBAColor> hexColor(const std::string& value) {
    if (value.size() != 6) return std::nullopt;
    char* end = nullptr;
    const unsigned long rgb = std::strtoul(value.c_str(), &end, 16);
    // strtoul stops at the first character that is no hex digit, so anything left over means the
    // value was not a number.
    if (*end != '\0') return std::nullopt;
    return RGBAColor{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
}

// The named highlight colours of Word.
std::optional<RGBAColor> highlightColor(const std::string& name) {
    static const std::map<std::string, RGBAColor> colors = {
        {"yellow", {1, 1, 0, 1}},
        {"green", {0, 1, 0, 1}},
        {"cyan", {0, 1, 1, 1}},
        {"magenta", {1, 0, 1, 1}},
        {"blue", {0, 0, 1, 1}},
        {"red", {1, 0, 0, 1}},
        {"dark-blue", {0, 0, 0.5, 1}},
        {"dark-cyan", {0, 0.5, 0.5, 1}},
        {"dark-green", {0, 0.5, 0, 1}},
        {"dark-magenta", {0.5, 0, 0.5, 1}},
        {"dark-red", {0.5, 0, 0, 1}},
        {"dark-yellow", {0.5, 0.5, 0, 1}},
        {"dark-gray", {0.5, 0.5, 0.5, 1}},
        {"light-gray", {0.75, 0.75, 0.75, 1}},
        {"black", {0, 0, 0, 1}},
    };
    // An unlisted name, "none" for instance, gives no colour; properties() still records that as a
    // stated highlight.
    const auto it = colors.find(name);
    if (it == colors.end()) return std::nullopt;
    return it->second;
}

// Empty when the attribute is absent. atoi yields 0 for text that does not start with a number, so
// callers can't tell such text from a real 0.
std::optional<int> integer(Element element, std::string_view attribute = "val") {
    const auto value = xml::attr(element, attribute);
    if (!value) return std::nullopt;
    return std::atoi(value->c_str());
}

Properties properties(Element rPr) {
    Properties out;
    if (!rPr) return out;
    // Sizes are in half-points, so 24 means 12 points. Zero or negative sizes count as not stated,
    // which keeps the inherited size, and the cap of 3276 is 1638 points.
    if (const auto size = integer(xml::child(rPr, "sz")); size && *size > 0)
        out.halfPoints = std::min(*size, 3276);
    if (const Element b = xml::child(rPr, "b")) out.bold = xml::toggle(b);
    if (const Element i = xml::child(rPr, "i")) out.italic = xml::toggle(i);
    // An element without a value counts as a single underline, while "none" is stored as false so
    // that it switches off an underline from a style.
    if (const Element u = xml::child(rPr, "u"))
        out.underline = xml::attr(u, "val").value_or("single") != "none";
    if (const Element s = xml::child(rPr, "strike")) out.strike = xml::toggle(s);
    if (const Element s = xml::child(rPr, "dstrike"); s && !out.strike) out.strike = xml::toggle(s);
    if (const Element v = xml::child(rPr, "vertAlign")) {
        const std::string value = xml::attr(v, "val").value_or("");
        // Any other value is stored as 0, not left empty, so a run can return to the baseline
        // inside a raised or lowered style.
        out.vertical = value == "superscript" ? 1 : value == "subscript" ? -1 : 0;
    }
    // A fill that is no hex colour is kept as a stated "no shading" and hides the shading of a
    // base style.
    if (const Element shd = xml::child(rPr, "shd"))
        out.shading = hexColor(xml::attr(shd, "fill").value_or(""));
    if (const Element h = xml::child(rPr, "highlight"))
        out.highlight = highlightColor(xml::attr(h, "val").value_or(""));
    if (const Element fonts = xml::child(rPr, "rFonts")) {
        auto name = xml::attr(fonts, "ascii");
        // The second attribute is a fallback for a missing or empty first one. With neither, the
        // font stays unstated and is inherited.
        if (!name || name->empty()) name = xml::attr(fonts, "h-ansi");
        if (name && !name->empty()) out.font = name;
    }
    return out;
}

class Reader {
public:
    // The tables must be loaded before the body is walked, because paragraphs look up styles,
    // lists and pictures as they are met and nothing is revisited.
    AttributedText run(Element root) {
        loadFonts(xml::child(root, "fonts"));
        loadStyles(xml::child(root, "styles"));
        loadLists(xml::child(root, "lists"));
        // Picture data is gathered from the whole tree, so a picture can refer to data stored
        // anywhere. Elements are kept, not decoded bytes, and a repeated name keeps the last one.
        for (const Element data : xml::descendants(root, "binData"))
            pictures_[xml::attr(data, "name").value_or("")] = data;
        const Element body = xml::child(root, "body");
        if (!body) throw RichTextReader::ReadError("no body");
        blocks(body, {});
        // A member is not moved by a plain return, so the explicit move avoids copying the whole
        // text. It also empties the Reader, which can't be run again.
        return std::move(output_);
    }

private:
    AttributedText output_;
    // Font name → whether the font table marks it as fixed pitch.
    std::map<std::string, bool> fixedFonts_;
    std::map<std::string, Style> styles_;
    // Used by paragraphs that name no style and for flattened text; empty when no style is marked
    // as the default.
    std::optional<std::string> defaultParagraphStyle_;
    std::map<int, std::map<int, int>> listDefinitions_; // definition → level → nfc
    std::map<int, int> lists_;                          // ilfo → definition
    // (ilfo, level) → last number given out. The key order keeps the levels of one list next to
    // each other, which paragraph() relies on when it resets the deeper ones.
    std::map<std::pair<int, int>, std::int64_t> counters_;
    std::map<std::string, Element> pictures_;
    // Gives each table that is read its own id, starting at 1, so the cells of neighbouring or
    // nested tables are not confused.
    std::int64_t tableCount_ = 0;
    // Shared by the walks over blocks, tables, inlines and nested runs, so the limit applies to
    // their combined nesting.
    int depth_ = 0;

    bool tooDeep() const { return depth_ > WordMLReader::maximumDepth; }

    // MARK: tables of the header

    void loadFonts(Element fonts) {
        for (const Element font : xml::children(fonts, "font")) {
            // Either sign is enough: a fixed pitch or the family "Modern".
            const bool fixed =
                xml::attr(xml::child(font, "pitch"), "val") == std::optional<std::string>("fixed") ||
                xml::attr(xml::child(font, "family"), "val") == std::optional<std::string>("Modern");
            fixedFonts_[xml::attr(font, "name").value_or("")] = fixed;
        }
    }

    void loadStyles(Element styles) {
        for (const Element element : xml::children(styles, "style")) {
            Style style;
            style.basedOn = xml::attr(xml::child(element, "basedOn"), "val");
            style.run = properties(xml::child(element, "rPr"));
            // The list settings of a style are kept apart from its run properties, because
            // paragraph() inherits them by a rule of its own.
            if (const Element listPr = xml::child(element, {"pPr", "listPr"})) {
                style.listLevel = integer(xml::child(listPr, "ilvl"));
                style.listFormat = integer(xml::child(listPr, "ilfo"));
            }
            const std::string id = xml::attr(element, "styleId").value_or("");
            // If several paragraph styles are marked as the default, the last one wins.
            if (xml::attr(element, "type") == std::optional<std::string>("paragraph") &&
                xml::attr(element, "default") == std::optional<std::string>("on"))
                defaultParagraphStyle_ = id;
            styles_[id] = std::move(style);
        }
    }

    // Builds a two-step lookup. A paragraph with ilfo 2 finds, say, definition 5 in lists_, and
    // listDefinitions_[5] then gives the nfc for its level. A level without an nfc is stored as 0.
    void loadLists(Element lists) {
        for (const Element definition : xml::children(lists, "listDef")) {
            auto& levels = listDefinitions_[integer(definition, "listDefId").value_or(-1)];
            for (const Element level : xml::children(definition, "lvl"))
                levels[integer(level, "ilvl").value_or(0)] = integer(xml::child(level, "nfc")).value_or(0);
        }
        for (const Element list : xml::children(lists, "list"))
            lists_[integer(list, "ilfo").value_or(-1)] = integer(xml::child(list, "ilst")).value_or(-1);
    }

    // Returns the style first and its most distant ancestor last. The walk ends at an unknown id
    // or after 12 styles, which also stops styles that are based on each other in a circle. The
    // pointers stay valid because styles_ no longer changes once the body is being read.
    std::vector<const Style*> chain(std::optional<std::string> id) const {
        std::vector<const Style*> out;
        while (id && out.size() < 12) {
            const auto it = styles_.find(*id);
            if (it == styles_.end()) break;
            out.push_back(&it->second);
            id = it->second.basedOn;
        }
        return out;
    }

    // Walks the chain backwards so that derived styles override their bases: a base with 24
    // half-points and a derived style with bold give both.
    Properties resolved(const std::optional<std::string>& id) const {
        Properties out;
        const auto styles = chain(id);
        for (auto it = styles.rbegin(); it != styles.rend(); ++it)
            out.apply((*it)->run);
        return out;
    }

    // This is where unstated properties get their defaults: 10 points, upright, regular weight, no
    // lines and no background.
    TextAttributes attributes(const Properties& p, const std::optional<std::string>& link) const {
        TextAttributes out;
        TextFont font;
        // Dividing by 2.0 keeps half sizes, so 21 half-points become 10.5 points.
        font.pointSize = p.halfPoints.value_or(20) / 2.0;
        font.bold = p.bold.value_or(false);
        font.italic = p.italic.value_or(false);
        if (p.font) {
            // The font table may lack the font or not mark it as fixed, so the name is checked as
            // well. The name itself goes no further than this choice.
            const auto it = fixedFonts_.find(*p.font);
            font.monospace = (it != fixedFonts_.end() && it->second) || isMonospacedFontName(*p.font);
        }
        out.font = font;
        out.underline = p.underline.value_or(false) ? 1 : 0;
        out.strikethrough = p.strike.value_or(false) ? 1 : 0;
        out.superscript = p.vertical.value_or(0);
        // A highlight colour wins over shading. A highlight stated as "none" has no inner value,
        // so the shading shows through.
        if (p.highlight && *p.highlight)
            out.background = *p.highlight;
        else if (p.shading)
            out.background = *p.shading;
        out.link = link;
        return out;
    }

    // MARK: blocks

    void blocks(Element container, const std::vector<TableBlock>& tables) {
        // The list of tables holds the enclosing cells from the outermost inwards, and paragraphs
        // created below carry it. Elements that match none of the names here are skipped.
        const NestingDepth descent(depth_);
        for (const Element element : xml::elements(container)) {
            const std::string_view name = xml::localName(element);
            if (name == "p") {
                paragraph(element, tables);
            } else if (name == "tbl") {
                table(element, tables);
            } else if (name == "sect" || name == "sub-section" || name == "sdt" || name == "sdtContent" ||
                       name == "customXml" || name == "smartTag" || name == "content" ||
                       (name == "annotation" && !isDeletion(element))) {
                // Past the depth limit the container becomes one paragraph in the default style.
                // Its text and its place in the enclosing cells survive, its inner structure does
                // not.
                if (tooDeep()) {
                    TextParagraph flat;
                    flat.style.textBlocks = tables;
                    appendText(flat, xml::textContent(element),
                               attributes(resolved(defaultParagraphStyle_), {}));
                    output_.paragraphs.push_back(std::move(flat));
                } else {
                    blocks(element, tables);
                }
            }
        }
    }

    // Covers comments and their start and end marks as well as deletions: these are the
    // annotations whose content must not reach the text. Other types, and annotations without a
    // type, are walked normally.
    static bool isDeletion(Element annotation) {
        const std::string type = xml::attr(annotation, "type").value_or("");
        return type == "Word.Deletion" || type == "Word.Comment" || type == "Word.Comment.Start" ||
               type == "Word.Comment.End";
    }

    void paragraph(Element p, const std::vector<TableBlock>& tables) {
        const Element pPr = xml::child(p, "pPr");
        // Falls back to the default paragraph style and then to an empty id, which normally
        // matches no style and leaves the chain empty.
        const std::optional<std::string> styleID =
            xml::attr(xml::child(pPr, "pStyle"), "val").value_or(defaultParagraphStyle_.value_or(""));
        // The chain is kept instead of calling resolved(), because the list lookup below needs the
        // same styles again, nearest first.
        const auto styleChain = chain(styleID);
        Properties base;
        for (auto it = styleChain.rbegin(); it != styleChain.rend(); ++it)
            base.apply((*it)->run);

        TextParagraph paragraph;
        paragraph.style.textBlocks = tables;
        // The list: the paragraph's own w:listPr, else its style's.
        std::optional<int> level, format;
        if (const Element listPr = xml::child(pPr, "listPr")) {
            level = integer(xml::child(listPr, "ilvl"));
            format = integer(xml::child(listPr, "ilfo"));
        }
        // Level and format are inherited separately, and the nearest style that states one
        // supplies it. A paragraph that gives just a level can thus take its list from its style.
        for (const Style* style : styleChain) {
            if (!format && style->listFormat) format = style->listFormat;
            if (!level && style->listLevel) level = style->listLevel;
        }
        // An ilfo of 0 on the paragraph is a stated value, so it blocks the style's list above and
        // leaves an ordinary paragraph here.
        if (format && *format > 0) {
            const int depth = std::clamp(level.value_or(0), 0, 8);
            const auto list = lists_.find(*format);
            const std::map<int, int>* levels = nullptr;
            if (list != lists_.end()) {
                const auto definition = listDefinitions_.find(list->second);
                if (definition != listDefinitions_.end()) levels = &definition->second;
            }
            // A paragraph carries one list entry for each level down to its own: level 2 gives
            // three entries. Levels without a definition use format 0.
            for (int k = 0; k <= depth; ++k) {
                int nfc = 0;
                if (levels)
                    if (const auto it = levels->find(k); it != levels->end()) nfc = it->second;
                paragraph.style.textLists.push_back(TextList{TextList::numberingFormat(nfc)});
            }
            // A new entry starts at 0, so the first item gets number 1.
            std::int64_t& counter = counters_[{*format, depth}];
            ++counter;
            // An item restarts the deeper levels of its list. Items at levels 0, 1, 1, 0, 1 are
            // numbered 1, 1, 2, 2, 1. Erasing later map entries leaves the counter reference valid
            // for the marker below.
            for (auto it = counters_.upper_bound({*format, depth});
                 it != counters_.end() && it->first.first == *format;)
                it = counters_.erase(it);
            paragraph.runs.push_back(TextRun{listMarker(paragraph.style.textLists.back(), counter),
                                             attributes(base, std::nullopt)});
        }
        // The state points at the local paragraph, so the paragraph may be moved to the output
        // only after the inline walk has ended.
        Inline state{&paragraph, base, std::nullopt, {}};
        inlines(p, state);
        output_.paragraphs.push_back(std::move(paragraph));
    }

    struct Cell {
        std::int64_t row, column, rowSpan, columnSpan;
        Element element;
    };

    // Works in two passes. The first lays the cells out on a grid, because a cell's row span is
    // known only after later rows have been read; the second writes their content with the final
    // spans.
    void table(Element tbl, const std::vector<TableBlock>& outer) {
        if (tooDeep()) return;
        const NestingDepth descent(depth_);
        const std::int64_t id = ++tableCount_;
        std::vector<Cell> cells;
        // Maps the starting column of a vertical merge to an index into cells. A pointer would not
        // survive the growth of the vector.
        std::map<std::int64_t, std::size_t> verticalOrigin; // column → cell
        std::int64_t row = 0;
        for (const Element tr : xml::children(tbl, "tr")) {
            std::int64_t column = 0;
            for (const Element tc : xml::children(tr, "tc")) {
                const Element tcPr = xml::child(tc, "tcPr");
                // The span is held between 1 and 1000, so a zero or negative value can't stop the
                // column from advancing.
                const std::int64_t span =
                    std::clamp(integer(xml::child(tcPr, "gridSpan")).value_or(1), 1, 1000);
                const Element vmerge = xml::child(tcPr, "vmerge");
                // A vmerge without a value continues the cell above, while an empty string here
                // means the cell is not merged vertically.
                const std::string merge = vmerge ? xml::attr(vmerge, "val").value_or("continue") : "";
                const Element hmerge = xml::child(tcPr, "hmerge");
                // A horizontal continuation widens the previous cell of the same row. With no such
                // cell before it, it is handled like any other cell.
                if (hmerge && xml::attr(hmerge, "val").value_or("continue") == "continue" && !cells.empty() &&
                    cells.back().row == row) {
                    cells.back().columnSpan += span;
                    column += span;
                    continue;
                }
                if (merge == "continue") {
                    // The span is recomputed from the origin's row: an origin in row 1 continued
                    // in row 3 spans 3 rows. A continuation without an origin falls through and
                    // becomes a cell of its own.
                    if (const auto origin = verticalOrigin.find(column); origin != verticalOrigin.end()) {
                        Cell& cell = cells[origin->second];
                        cell.rowSpan = row - cell.row + 1;
                        column += span;
                        continue;
                    }
                }
                cells.push_back(Cell{row, column, 1, span, tc});
                // A restart opens a merge at this column. Any other new cell closes the one open
                // there, so that a later continuation doesn't reach past it.
                if (merge == "restart")
                    verticalOrigin[column] = cells.size() - 1;
                else
                    verticalOrigin.erase(column);
                column += span;
            }
            ++row;
        }
        for (const Cell& cell : cells) {
            std::vector<TableBlock> tables = outer;
            tables.push_back(TableBlock{id, cell.row, cell.column, cell.rowSpan, cell.columnSpan});
            const std::size_t before = output_.paragraphs.size();
            blocks(cell.element, tables);
            // Cells exist in the output just through the paragraphs that name them, so a cell
            // without content needs an empty paragraph or it would vanish from the table.
            if (output_.paragraphs.size() == before) {
                TextParagraph empty;
                empty.style.textBlocks = tables;
                output_.paragraphs.push_back(std::move(empty));
            }
        }
    }

    // MARK: runs

    struct Inline {
        // Not owned. Copies of the state for links and runs still write to this same paragraph.
        TextParagraph* paragraph;
        Properties properties;
        // The link of the enclosing hlink or simple field; the complex fields below are checked
        // before it.
        std::optional<std::string> link;
        std::vector<DocxReader::Field> fields; // open complex fields, innermost last
    };

    // Searches from the innermost field outwards, counting only fields whose result is being
    // shown. A field that is no hyperlink is passed over, so its text keeps the link of an outer
    // field or of the enclosing element.
    std::optional<std::string> fieldLink(const Inline& state) const {
        for (auto it = state.fields.rbegin(); it != state.fields.rend(); ++it)
            if (it->showingResult)
                if (auto link = DocxReader::hyperlink(it->instruction)) return link;
        return state.link;
    }

    // Attributes are worked out anew for each piece, because a field mark in the middle of a run
    // can change the link.
    void append(Inline& state, std::string_view text) {
        appendText(*state.paragraph, text, attributes(state.properties, fieldLink(state)));
    }

    void inlines(Element container, Inline& state) {
        const NestingDepth descent(depth_);
        for (const Element element : xml::elements(container)) {
            const std::string_view name = xml::localName(element);
            if (tooDeep()) {
                append(state, xml::textContent(element));
                continue;
            }
            if (name == "r") {
                runContent(element, state);
            } else if (name == "hlink") {
                // The copy keeps the link from leaking to later siblings. The open fields are
                // copied back afterwards, since a complex field may begin inside the link and end
                // outside it.
                Inline inner = state;
                if (const auto destination = xml::attr(element, "dest")) inner.link = destination;
                inlines(element, inner);
                state.fields = inner.fields;
            } else if (name == "fldSimple") {
                Inline inner = state;
                if (auto link = DocxReader::hyperlink(xml::attr(element, "instr").value_or("")))
                    inner.link = link;
                inlines(element, inner);
            } else if (name == "annotation") {
                // Only the comment itself is counted, not its start and end marks, so one comment
                // doesn't count three times.
                if (xml::attr(element, "type") == "Word.Comment") ++output_.omitted.comments;
                if (!isDeletion(element)) inlines(element, state);
            } else if (name == "footnote" || name == "endnote") {
                ++output_.omitted.footnotes;
            } else if (name == "pPr") {
                // Paragraph properties were read by paragraph(); without this branch the last one
                // would walk into them as content.
                continue;
            } else {
                inlines(element, state); // smart tags, custom XML, content wrappers
            }
        }
    }

    void runContent(Element run, Inline& state) {
        // The run's formatting lives in this copy and ends with the run, while changes to the open
        // fields go back through state, as a field usually spans several runs.
        Inline local = state;
        const Element rPr = xml::child(run, "rPr");
        // The character style goes over the paragraph's formatting and the run's own settings go
        // over both, so swapping these two lines would let the style override direct formatting.
        local.properties.apply(resolved(xml::attr(xml::child(rPr, "rStyle"), "val")));
        local.properties.apply(properties(rPr));
        for (const Element element : xml::elements(run)) {
            const std::string_view name = xml::localName(element);
            if (name == "t") {
                append(local, xml::textContent(element));
            } else if (name == "tab") {
                append(local, "\t");
            } else if (name == "br" || name == "cr") {
                // U+2028 breaks the line without ending the paragraph.
                append(local, "\u2028");
            } else if (name == "sym") {
                // The code is hexadecimal: "41" gives "A". Zero, surrogates and values past
                // U+10FFFF are dropped because they can't be written as text; a missing attribute
                // reads as 0.
                const long code = std::strtol(xml::attr(element, "char").value_or("0").c_str(), nullptr, 16);
                if (code > 0 && code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF))
                    append(local, unicode::fromCodePoint(static_cast<char32_t>(code)));
            } else if (name == "fldChar") {
                // A complex field runs from "begin" through its instruction to "separate", then
                // its result until "end". A "separate" or "end" without an open field is ignored.
                // The local copy is refreshed afterwards so that later text in this run gets the
                // right link.
                const std::string type = xml::attr(element, "fldCharType").value_or("");
                if (type == "begin")
                    state.fields.push_back({});
                else if (type == "separate" && !state.fields.empty())
                    state.fields.back().showingResult = true;
                else if (type == "end" && !state.fields.empty())
                    state.fields.pop_back();
                local.fields = state.fields;
            } else if (name == "instrText") {
                // An instruction may be split over several elements, so the parts are joined on
                // the innermost open field. The instruction never becomes text.
                if (!state.fields.empty()) state.fields.back().instruction += xml::textContent(element);
                local.fields = state.fields;
            } else if (name == "footnote" || name == "endnote") {
                ++output_.omitted.footnotes;
            } else if (name == "pict") {
                picture(element, local);
            } else if (name == "object") {
                embedded(element, local);
            } else if (name == "r" && !tooDeep()) {
                const NestingDepth descent(depth_);
                // The inner run starts from this run's formatting and adds its own, and field
                // changes made inside it are then passed outwards.
                runContent(element, local); // runs nested in runs, as some writers make them
                state.fields = local.fields;
            }
        }
    }

    // An OLE object: a formula or another program's content, with a picture standing in.
    void embedded(Element object, Inline& state) {
        // Without an OLEObject the element is read as a plain picture. Otherwise it is only
        // counted as omitted, as a formula when the program id starts with "Equation", and its
        // picture is not output.
        const auto ole = xml::descendants(object, "OLEObject");
        if (ole.empty()) {
            picture(object, state);
            return;
        }
        const std::string program = xml::attr(ole.front(), "ProgID").value_or("");
        ++(program.starts_with("Equation") ? output_.omitted.formulas : output_.omitted.objects);
    }

    void picture(Element pict, Inline& state) {
        Element data;
        const auto images = xml::descendants(pict, "imagedata");
        if (!images.empty()) {
            // The image's src is looked up among the data collected by run(); a binData directly
            // inside the element serves when that finds nothing.
            const auto found = pictures_.find(xml::attr(images.front(), "src").value_or(""));
            if (found != pictures_.end()) data = found->second;
        }
        if (!data) data = xml::child(pict, "binData");
        if (!data) return;
        std::string base64;
        // Base64 text in XML is often wrapped and indented, so white space is removed before
        // decoding.
        for (const char c : xml::textContent(data))
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') base64 += c;
        auto bytes = Base64::decoded(base64);
        // Data that can't be decoded, or decodes to nothing, leaves no trace in the paragraph.
        if (!bytes || bytes->empty()) return;
        const std::string name = xml::attr(data, "name").value_or("");
        const std::size_t slash = name.rfind('/');
        // Only the part after the last slash is kept as the name: "a/b/image1.png" becomes
        // "image1.png".
        TextAttachment attachment = TextAttachment::embeddedPicture(
            std::move(*bytes), slash == std::string::npos ? name : name.substr(slash + 1));
        // The local variable hides the method of the same name, hence the explicit this.
        TextAttributes attributes = this->attributes(state.properties, fieldLink(state));
        attributes.attachment = std::make_shared<const TextAttachment>(std::move(attachment));
        // U+FFFC, the object replacement character, holds the picture's place in the text, and a
        // link around the picture applies to it too.
        state.paragraph->runs.push_back(TextRun{"\uFFFC", std::move(attributes)});
    }
};

} // namespace

AttributedText WordMLReader::read(std::string_view bytes) {
    return RichTextReader::parsing([&] {
        // The document must outlive the Reader's run, because the elements it stores point into
        // this tree. The root is checked by local name, so its namespace prefix doesn't matter.
        const pugi::xml_document document = xml::parse(bytes);
        const Element root = document.document_element();
        if (xml::localName(root) != "wordDocument") throw RichTextReader::ReadError("not Word 2003 XML");
        return Reader().run(root);
    });
}

} // namespace quillet
