/*
 * Turns an OpenDocument text package into a flat list of paragraphs with attributed runs. The
 * entry point unpacks and parses content.xml and, if present, styles.xml, then gives both roots to
 * a reader that serves for a single run. The reader first fills its font, style and list-style
 * tables and only then walks the body, because paragraphs and spans look their formatting up in
 * those tables by name. Block methods pass the enclosing lists and table cells down in a context,
 * and each paragraph carries a copy of that stack in place of real nesting. Inline methods pass
 * down a state with formatting, link and white-space flags. One depth counter is shared by both
 * kinds of descent.
 */
#include "DocumentImport/RichText/ODTReader.hpp"

#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/NestingDepth.hpp"
#include "DocumentImport/RichText/RichTextReader.hpp"
#include "DocumentImport/XMLElement.hpp"
#include "DocumentImport/ZipArchive.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace quillet {

namespace {

using xml::Element;

// Character formatting of one style layer; absent fields leave the layer below unchanged.
struct TextProperties {
    // In points. A style sets either this or sizePercent, which is relative to the size of the
    // layer below.
    std::optional<double> size;
    std::optional<double> sizePercent;
    std::optional<bool> bold, italic, underline, strike;
    // 1 is raised, -1 lowered and 0 an explicit return to the baseline, which overrides a raised
    // layer below.
    std::optional<int> vertical;
    std::optional<std::optional<RGBAColor>> background; // present and empty: transparent
    std::optional<std::string> fontName;                // a font-face name
    std::optional<std::string> fontFamily;              // a family written directly

    // Callers must apply layers from the most general to the most specific, since a field set in
    // `layer` replaces the one here.
    void apply(const TextProperties& layer) {
        if (layer.size) {
            size = layer.size;
        } else if (layer.sizePercent) {
            // The percentage is settled into points at once and not carried on: 150% over 20
            // points gives 30, and over a layer without a size it gives 18, counted from 12.
            size = size.value_or(12) * *layer.sizePercent / 100;
        }
        if (layer.bold) bold = layer.bold;
        if (layer.italic) italic = layer.italic;
        if (layer.underline) underline = layer.underline;
        if (layer.strike) strike = layer.strike;
        if (layer.vertical) vertical = layer.vertical;
        if (layer.background) background = layer.background;
        // A font name and a direct family displace each other, so the later layer decides. Without
        // the reset an inherited name would hide a newer family, because attributes() looks at the
        // name first.
        if (layer.fontName) {
            fontName = layer.fontName;
            fontFamily.reset();
        }
        if (layer.fontFamily) {
            fontFamily = layer.fontFamily;
            fontName.reset();
        }
    }
};

// Holds only what the style itself sets. The parent is kept by name and looked up in resolved(),
// so it may be declared later or in the other XML file.
struct Style {
    std::string family;
    std::optional<std::string> parent;
    TextProperties text;
};

// `fixed` records what the declaration says about pitch. A family name known as monospaced counts
// too, but that is tested later, in attributes().
struct FontFace {
    std::string family;
    bool fixed = false;
};

// A length in points: 16px gives 12 and 0.5cm about 14.17, while a bare number is taken as points
// already. An unknown unit gives none, so the size of the layer below stays in force.
std::optional<double> points(std::string_view value) {
    char* end = nullptr;
    const std::string text(value);
    const double number = std::strtod(text.c_str(), &end);
    // Written as !(number > 0) so that NaN is turned away along with zero and negative numbers;
    // the upper bound also stops infinity.
    if (end == text.c_str() || !(number > 0) || number > 1638) return std::nullopt;
    const std::string_view unit(end);
    if (unit == "pt" || unit.empty()) return number;
    if (unit == "px") return number * 0.75;
    if (unit == "cm") return number * 72 / 2.54;
    if (unit == "mm") return number * 72 / 25.4;
    if (unit == "in") return number * 72;
    if (unit == "pc") return number * 12;
    return std::nullopt;
}

// Takes only the form of # and six digits: #FF8000 gives 1, about 0.502 and 0, with full opacity.
// Short forms such as #fff give none.
std::optional<RGBAColor> hexColor(std::string_view value) {
    if (value.size() != 7 || value[0] != '#') return std::nullopt;
    const auto component = [&](std::size_t at) {
        return static_cast<double>(std::strtol(std::string(value.substr(at, 2)).c_str(), nullptr, 16)) / 255;
    };
    return RGBAColor{component(1), component(3), component(5), 1};
}

// An absent value stays unset, but any value present decides: 700 is bold and 500 is not, and a
// word other than the two above is read as 0 by atoi, so it counts as not bold.
std::optional<bool> weight(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    if (*value == "bold") return true;
    if (*value == "normal") return false;
    const int number = std::atoi(value->c_str());
    return number >= 600;
}

// A missing properties element gives an empty layer, so callers can pass the result of a child
// lookup without testing it.
TextProperties textProperties(Element properties) {
    TextProperties out;
    if (!properties) return out;
    // The Asian size stands in only when the general one is absent.
    auto size = xml::attr(properties, "font-size");
    if (!size) size = xml::attr(properties, "font-size-asian");
    if (size) {
        if (size->ends_with("%"))
            out.sizePercent = std::atof(size->c_str());
        else
            out.size = points(*size);
    }
    // The fo: attribute wins whenever it is there, even when it says normal. A style that sets
    // only the Asian weight still comes out bold; the font style below follows the same rule.
    out.bold = weight(properties.attribute("fo:font-weight") ? xml::attr(properties, "font-weight")
                                                             : xml::attr(properties, "font-weight-asian"));
    auto style = properties.attribute("fo:font-style") ? xml::attr(properties, "font-style")
                                                       : xml::attr(properties, "font-style-asian");
    // Any other value sets italic to false rather than leaving it unset, so a normal style can
    // switch off an inherited italic.
    if (style) out.italic = *style == "italic" || *style == "oblique";
    if (const auto underline = xml::attr(properties, "text-underline-style"))
        out.underline = *underline != "none";
    if (const auto strike = xml::attr(properties, "text-line-through-style")) out.strike = *strike != "none";
    if (const auto position = xml::attr(properties, "text-position")) {
        if (position->starts_with("super"))
            out.vertical = 1;
        else if (position->starts_with("sub"))
            out.vertical = -1;
        else {
            // The value can hold a shift and a size, as in "-33% 58%". atof stops at the first
            // percent sign, so only the shift counts and this example gives -1.
            const double shift = std::atof(position->c_str());
            out.vertical = shift > 0 ? 1 : shift < 0 ? -1 : 0;
        }
    }
    // The outer optional is set in either case. A colour that hexColor cannot read therefore acts
    // like transparent and clears a background from the layer below.
    if (const auto background = xml::attr(properties, "background-color"))
        out.background = *background == "transparent" ? std::nullopt : hexColor(*background);
    // Only one of the two is filled. The name of a declared font face is preferred, since its
    // declaration can also tell the pitch.
    if (const auto name = properties.attribute("style:font-name"))
        out.fontName = name.value();
    else if (const auto family = properties.attribute("fo:font-family"))
        out.fontFamily = family.value();
    return out;
}

// Keeps a reference to the archive, which must outlive it, and gathers all results in output_.
// Since run() moves that out, an object is good for one document.
class Reader {
public:
    explicit Reader(const ZipArchive& zip) : zip_(zip) {}

    AttributedText run(Element content, Element styles) {
        // styles.xml goes first so that a style of the same family and name in content.xml
        // replaces it. Its root is null when the package has no such entry, and it is then passed
        // over.
        for (const Element root : {styles, content}) {
            if (!root) continue;
            loadFonts(xml::child(root, "font-face-decls"));
            loadStyles(xml::child(root, "styles"));
            loadStyles(xml::child(root, "automatic-styles"));
        }
        const Element text = xml::child(content, {"body", "text"});
        if (!text) throw RichTextReader::ReadError("no text body");
        Context context;
        blocks(text, context);
        // output_ is a member, so a plain return would copy it.
        return std::move(output_);
    }

private:
    // What encloses the block being read, outermost first. list() and table() copy it before
    // adding an entry, so siblings do not see each other's lists or cells.
    struct Context {
        std::vector<TextList> lists;
        // Passed down so that a nested list without a style name of its own takes its markers from
        // the outer list's style.
        std::optional<std::string> listStyle;
        std::vector<TableBlock> tables;
    };

    const ZipArchive& zip_;
    AttributedText output_;
    std::map<std::string, FontFace> fonts_;
    std::map<std::string, Style> styles_; // family + ":" + name
    TextProperties defaults_;
    // List style name, then level counted from 1, then the marker.
    std::map<std::string, std::map<int, TextList::MarkerFormat>> listStyles_;
    // The last table id given out; it tells the cells of different tables apart.
    std::int64_t tableCount_ = 0;
    // Shared by blocks, lists, tables and inline elements, so the limit holds for their nesting
    // together and not for each kind alone.
    int depth_ = 0;

    bool tooDeep() const { return depth_ > ODTReader::maximumDepth; }

    // MARK: styles

    void loadFonts(Element declarations) {
        for (const Element face : xml::children(declarations, "font-face")) {
            FontFace font;
            // A declaration without a family is taken by its own name.
            font.family = xml::attr(face, "font-family").value_or(xml::attr(face, "name").value_or(""));
            font.fixed = xml::attr(face, "font-pitch") == std::optional<std::string>("fixed") ||
                         xml::attr(face, "font-family-generic") == std::optional<std::string>("modern");
            fonts_[xml::attr(face, "name").value_or("")] = font;
        }
    }

    void loadStyles(Element container) {
        for (const Element element : xml::elements(container)) {
            const std::string_view kind = xml::localName(element);
            if (kind == "default-style" &&
                xml::attr(element, "family") == std::optional<std::string>("paragraph")) {
                // Merged rather than replaced: where both files have paragraph defaults, fields
                // set in the second win and the others stay.
                defaults_.apply(textProperties(xml::child(element, "text-properties")));
            } else if (kind == "style") {
                Style style;
                style.family = xml::attr(element, "family").value_or("");
                style.parent = xml::attr(element, "parent-style-name");
                style.text = textProperties(xml::child(element, "text-properties"));
                // The family is part of the key because a paragraph style and a text style may
                // share a name.
                styles_[style.family + ":" + xml::attr(element, "name").value_or("")] = std::move(style);
            } else if (kind == "list-style") {
                auto& levels = listStyles_[xml::attr(element, "name").value_or("")];
                for (const Element level : xml::elements(element)) {
                    // A level without a number counts as the first.
                    const int number = std::atoi(xml::attr(level, "level").value_or("1").c_str());
                    const std::string_view levelKind = xml::localName(level);
                    if (levelKind == "list-level-style-number")
                        levels[number] = numberFormat(xml::attr(level, "num-format").value_or(""));
                    else
                        levels[number] = TextList::MarkerFormat::disc;
                }
            }
        }
    }

    static TextList::MarkerFormat numberFormat(const std::string& format) {
        using Format = TextList::MarkerFormat;
        // A number level with no format shows no number, so it is treated like a bullet.
        if (format.empty()) return Format::disc;
        if (format == "a") return Format::lowerAlpha;
        if (format == "A") return Format::upperAlpha;
        if (format == "i") return Format::lowerRoman;
        if (format == "I") return Format::upperRoman;
        return Format::decimal;
    }

    // The style's properties over its parents' (at most 12 of them) and the defaults.
    TextProperties resolved(const std::string& family, const std::optional<std::string>& name) const {
        std::vector<const Style*> chain;
        std::optional<std::string> next = name;
        // The length limit also ends a chain in which a style is its own ancestor. An unknown name
        // ends it too, and what was found up to there still applies.
        while (next && chain.size() < 12) {
            const auto it = styles_.find(family + ":" + *next);
            if (it == styles_.end()) break;
            chain.push_back(&it->second);
            next = it->second.parent;
        }
        // Only paragraphs start from the defaults. A span's layer is laid over its paragraph's
        // formatting, and with defaults in it the span would undo a size or weight that its own
        // style never mentions.
        TextProperties out = family == "paragraph" ? defaults_ : TextProperties{};
        // Backwards, from the farthest ancestor to the style itself, so that the nearest setting
        // wins.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            out.apply((*it)->text);
        return out;
    }

    // The point where unset fields get their final values: 12 points, upright, no lines and on the
    // baseline.
    TextAttributes attributes(const TextProperties& p, const std::optional<std::string>& link) const {
        TextAttributes out;
        TextFont font;
        font.pointSize = p.size.value_or(12);
        font.bold = p.bold.value_or(false);
        font.italic = p.italic.value_or(false);
        // For a declared face, the fixed flag or the family name decides. A name without a
        // declaration is tested itself, as if it were the family.
        if (p.fontName) {
            const auto face = fonts_.find(*p.fontName);
            font.monospace = face != fonts_.end()
                                 ? face->second.fixed || isMonospacedFontName(face->second.family)
                                 : isMonospacedFontName(*p.fontName);
        } else if (p.fontFamily) {
            font.monospace = isMonospacedFontName(*p.fontFamily);
        }
        out.font = font;
        out.underline = p.underline.value_or(false) ? 1 : 0;
        out.strikethrough = p.strike.value_or(false) ? 1 : 0;
        out.superscript = p.vertical.value_or(0);
        if (p.background) out.background = *p.background;
        out.link = link;
        return out;
    }

    // MARK: blocks

    void blocks(Element container, const Context& context) {
        const NestingDepth descent(depth_);
        // Elements not named here are skipped with all their content, so the deleted text kept
        // under tracked-changes does not reach the output. Sections and indexes add nothing of
        // their own and are simply entered.
        for (const Element element : xml::elements(container)) {
            const std::string_view name = xml::localName(element);
            if (name == "p" || name == "h") {
                paragraph(element, context);
            } else if (name == "list") {
                list(element, context);
            } else if (name == "table") {
                table(element, context);
            } else if (name == "section" || name == "index-body" || name == "table-of-content" ||
                       name == "alphabetical-index" || name == "illustration-index" ||
                       name == "table-index" || name == "object-index" || name == "user-index" ||
                       name == "bibliography" || name == "soft-page-break") {
                // Tested here because this branch calls blocks() directly; list() and table() make
                // the same test on entry.
                if (tooDeep())
                    flat(element, context);
                else
                    blocks(element, context);
            }
        }
    }

    // Content nested past the limit: one paragraph of its text.
    void flat(Element element, const Context& context) {
        TextParagraph paragraph;
        // The enclosing cells are kept so that the text stays in its place in the table.
        paragraph.style.textBlocks = context.tables;
        appendText(paragraph, xml::textContent(element), attributes(defaults_, std::nullopt));
        output_.paragraphs.push_back(std::move(paragraph));
    }

    // A paragraph inside a list starts with the marker of its item's `number`.
    void paragraph(Element element, const Context& context, std::int64_t number = 1) {
        TextParagraph paragraph;
        paragraph.style.textLists = context.lists;
        paragraph.style.textBlocks = context.tables;
        const TextProperties base = resolved("paragraph", xml::attr(element, "style-name"));
        if (!context.lists.empty())
            paragraph.runs.push_back(
                TextRun{listMarker(context.lists.back(), number), attributes(base, std::nullopt)});
        // The marker is already in the paragraph as a run of its own, yet atStart is true, so
        // white space before the first visible character is still dropped.
        Inline state{.paragraph = &paragraph, .properties = base, .link = std::nullopt, .atStart = true};
        inlines(element, state);
        output_.paragraphs.push_back(std::move(paragraph));
    }

    void list(Element element, const Context& outer) {
        if (tooDeep()) return flat(element, outer);
        const NestingDepth descent(depth_);
        Context context = outer;
        if (const auto style = xml::attr(element, "style-name")) context.listStyle = style;
        // The number of lists around this one plus one: a list inside an item of a top-level list
        // finds one entry and looks up level 2.
        const int level = static_cast<int>(context.lists.size()) + 1;
        TextList current;
        if (context.listStyle) {
            const auto styles = listStyles_.find(*context.listStyle);
            if (styles != listStyles_.end()) {
                const auto format = styles->second.find(level);
                if (format != styles->second.end()) current.markerFormat = format->second;
            }
        }
        context.lists.push_back(current);
        // Local to the call, so a nested list starts its own count and the outer one goes on
        // afterwards where it was.
        std::int64_t number = 0;
        for (const Element item : xml::elements(element)) {
            const std::string_view kind = xml::localName(item);
            if (kind != "list-item" && kind != "list-header") continue;
            // One less, because the increment follows: a start value of 5 sets 4, this item
            // becomes 5 and the next 6.
            if (const auto start = xml::attr(item, "start-value")) number = std::atoll(start->c_str()) - 1;
            ++number;
            for (const Element child : xml::elements(item)) {
                const std::string_view name = xml::localName(child);
                if (name == "p" || name == "h")
                    paragraph(child, context, number);
                else if (name == "list")
                    list(child, context);
                else if (name == "table")
                    table(child, context);
            }
        }
    }

    void table(Element element, const Context& outer) {
        if (tooDeep()) return flat(element, outer);
        const NestingDepth descent(depth_);
        // Kept in a local, since a table nested in one of the cells raises the counter while this
        // one is still being read.
        const std::int64_t id = ++tableCount_;
        std::vector<Element> rows;
        collectRows(element, rows);
        std::int64_t row = 0;
        for (const Element rowElement : rows) {
            // A repeat count comes from the file and multiplies the output, so it is bounded.
            // Zero, a negative number or text that is no number becomes 1.
            const std::int64_t repeat = std::clamp<std::int64_t>(
                std::atoll(xml::attr(rowElement, "number-rows-repeated").value_or("1").c_str()), 1, 100);
            // Each repetition reads the same cells again under the next row number.
            for (std::int64_t r = 0; r < repeat; ++r, ++row) {
                std::int64_t column = 0;
                for (const Element cellElement : xml::elements(rowElement)) {
                    const std::string_view kind = xml::localName(cellElement);
                    const std::int64_t cells = std::clamp<std::int64_t>(
                        std::atoll(xml::attr(cellElement, "number-columns-repeated").value_or("1").c_str()),
                        1, 64);
                    // The place is hidden under a spanning neighbour: it yields no block but still
                    // uses up its columns. A cell spanning two columns, its covered cell and a
                    // further cell thus give blocks in columns 0 and 2.
                    if (kind == "covered-table-cell") {
                        column += cells;
                        continue;
                    }
                    if (kind != "table-cell") continue;
                    for (std::int64_t c = 0; c < cells; ++c, ++column) {
                        TableBlock block;
                        block.table = id;
                        block.row = row;
                        block.column = column;
                        block.columnSpan = std::clamp<std::int64_t>(
                            std::atoll(
                                xml::attr(cellElement, "number-columns-spanned").value_or("1").c_str()),
                            1, 1000);
                        block.rowSpan = std::clamp<std::int64_t>(
                            std::atoll(xml::attr(cellElement, "number-rows-spanned").value_or("1").c_str()),
                            1, 1000);
                        Context context = outer;
                        context.tables.push_back(block);
                        const std::size_t before = output_.paragraphs.size();
                        blocks(cellElement, context);
                        // A cell exists in the output only through paragraphs that carry its
                        // block, so one that produced none gets an empty paragraph.
                        if (output_.paragraphs.size() == before) {
                            TextParagraph empty;
                            empty.style.textBlocks = context.tables;
                            output_.paragraphs.push_back(std::move(empty));
                        }
                    }
                }
            }
        }
    }

    // Rows in document order; row groups (header rows, row groups) nest, so they are walked
    // with a stack of next siblings rather than by recursion.
    static void collectRows(Element container, std::vector<Element>& rows) {
        // Each entry is the next node to visit on its level, and a null node means that level is
        // finished.
        std::vector<pugi::xml_node> stack{container.first_child()};
        while (!stack.empty()) {
            const pugi::xml_node node = stack.back();
            if (!node) {
                stack.pop_back();
                continue;
            }
            // Advanced before a group's children are pushed, so that popping them resumes behind
            // the group.
            stack.back() = node.next_sibling();
            if (node.type() != pugi::node_element) continue;
            const std::string_view name = xml::localName(node);
            // Rows are not entered, so the rows of a table nested in a cell are not mixed in here;
            // that table collects its own.
            if (name == "table-row")
                rows.push_back(node);
            else if (name == "table-header-rows" || name == "table-rows" || name == "table-row-group")
                stack.push_back(node.first_child());
        }
    }

    // MARK: inlines

    struct Inline {
        // Not owned. The copies made for spans and links point to the same paragraph, so their
        // runs land in document order.
        TextParagraph* paragraph;
        TextProperties properties;
        std::optional<std::string> link;
        bool atStart; // white space is dropped until the first visible character
        // Whether the last character was a collapsed space. It is carried across element borders,
        // so "a " in one span and " b" in the next give "a b".
        bool afterSpace = false;
    };

    void text(Inline& state, std::string_view value) {
        // Runs of white space collapse to one space; leading white space of a paragraph goes.
        std::string out;
        // Going byte by byte does not harm UTF-8, because the four characters tested are ASCII and
        // do not occur inside a multi-byte sequence.
        for (const char c : value) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (state.atStart || state.afterSpace) continue;
                out += ' ';
                state.afterSpace = true;
            } else {
                out += c;
                state.atStart = false;
                state.afterSpace = false;
            }
        }
        appendText(*state.paragraph, out, attributes(state.properties, state.link));
    }

    // For characters the document asks for by element, which must not collapse. Clearing
    // afterSpace lets a following plain space count as well: three spaces from an s element and
    // then " x" keep all four.
    void literal(Inline& state, std::string_view value) {
        appendText(*state.paragraph, value, attributes(state.properties, state.link));
        state.atStart = false;
        state.afterSpace = false;
    }

    void inlines(Element element, Inline& state) {
        const NestingDepth descent(depth_);
        for (pugi::xml_node node = element.first_child(); node; node = node.next_sibling()) {
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                text(state, node.value());
                continue;
            }
            if (node.type() != pugi::node_element) continue;
            const std::string_view name = xml::localName(node);
            // Below the limit the element's whole text is taken with the current formatting, in
            // place of another recursion.
            if (tooDeep()) {
                text(state, xml::textContent(node));
                continue;
            }
            if (name == "span") {
                // Formatting and link changes stay in the copy and end with the element. Only the
                // white-space flags are handed back, because the text after it continues the same
                // line.
                Inline inner = state;
                inner.properties.apply(resolved("text", xml::attr(node, "style-name")));
                inlines(node, inner);
                state.atStart = inner.atStart;
                state.afterSpace = inner.afterSpace;
            } else if (name == "a") {
                Inline inner = state;
                inner.link = xml::attr(node, "href");
                if (const auto style = xml::attr(node, "style-name"))
                    inner.properties.apply(resolved("text", style));
                inlines(node, inner);
                state.atStart = inner.atStart;
                state.afterSpace = inner.afterSpace;
            } else if (name == "line-break") {
                // U+2028, the line separator, breaks the line without ending the paragraph.
                literal(state, "\u2028");
            } else if (name == "tab") {
                literal(state, "\t");
            } else if (name == "s") {
                // A missing count means one space. The upper bound keeps a huge number in the file
                // from becoming an equally large string.
                const auto count =
                    std::clamp<long long>(std::atoll(xml::attr(node, "c").value_or("1").c_str()), 1, 10000);
                literal(state, std::string(static_cast<std::size_t>(count), ' '));
            } else if (name == "frame") {
                frame(node, state);
            } else if (name == "note") {
                // Only counted; the note's body is not entered, so its text does not run into the
                // sentence around it.
                ++output_.omitted.footnotes;
            } else if (name == "annotation") {
                ++output_.omitted.comments;
            } else if (name == "annotation-end" || name == "bookmark" || name == "bookmark-start" ||
                       name == "bookmark-end" || name == "reference-mark" || name == "soft-page-break" ||
                       name == "change" || name == "change-start" || name == "change-end" ||
                       name == "tracked-changes" || name == "ruby-text") {
                continue;
            } else {
                inlines(node, state); // fields, ruby bases, meta: their text
            }
        }
    }

    void frame(Element frame, Inline& state) {
        // An embedded object's pictures are only its stand-in, a metafile as a rule.
        if (const Element object = xml::child(frame, "object")) {
            ++(isFormula(object) ? output_.omitted.formulas : output_.omitted.objects);
            return;
        }
        for (const Element child : xml::elements(frame)) {
            const std::string_view name = xml::localName(child);
            if (name == "image") {
                // An image that gives no attachment is passed over and the loop goes on to the
                // next one in the frame.
                if (auto attachment = picture(child)) {
                    TextAttributes attributes = this->attributes(state.properties, state.link);
                    attributes.attachment = std::make_shared<const TextAttachment>(std::move(*attachment));
                    // U+FFFC, the object replacement character, holds the picture's place in the
                    // text.
                    state.paragraph->runs.push_back(TextRun{"\uFFFC", std::move(attributes)});
                    state.atStart = false;
                    return; // the first picture that reads; the others are its fallbacks
                }
            } else if (name == "text-box") {
                bool first = true;
                // A text box has no counterpart in the output, so its paragraphs join the
                // surrounding one, parted by line separators.
                for (const Element p : xml::descendants(child, "p")) {
                    if (!first) literal(state, "\u2028");
                    first = false;
                    Inline inner = state;
                    // Replaces the surrounding formatting instead of being laid over it, as the
                    // box's paragraphs have styles of their own; the link is kept.
                    inner.properties = resolved("paragraph", xml::attr(p, "style-name"));
                    inner.atStart = true;
                    inlines(p, inner);
                }
            }
        }
    }

    // A formula is written inline as MathML or as an object folder whose content is MathML.
    bool isFormula(Element object) const {
        if (!xml::descendants(object, "math").empty()) return true;
        std::string folder = xml::attr(object, "href").value_or("");
        // The reference "./Object 1" leads to the entry "Object 1/content.xml". A colon marks an
        // address with a scheme, which is not a folder of the package.
        if (folder.starts_with("./")) folder.erase(0, 2);
        if (folder.empty() || folder.find(':') != std::string::npos) return false;
        try {
            const auto content = zip_.read(folder + "/content.xml");
            // The temporary document lives to the end of the whole expression, so the name is
            // still valid when it is compared.
            return content && xml::localName(xml::parse(*content).document_element()) == "math";
        } catch (const std::exception&) {
            // An object that cannot be read or parsed is counted as an ordinary one and does not
            // end the import.
            return false;
        }
    }

    std::optional<TextAttachment> picture(Element image) const {
        TextAttachment attachment;
        if (const auto href = xml::attr(image, "href")) {
            std::string path = *href;
            if (path.starts_with("./")) path.erase(0, 2);
            if (path.find(':') != std::string::npos || path.starts_with("/"))
                return std::nullopt; // outside the package
            std::optional<std::string> bytes;
            try {
                bytes = zip_.read(path);
            } catch (const std::exception&) {
                // A damaged entry costs only this picture; the frame can still use another one.
                return std::nullopt;
            }
            if (!bytes) return std::nullopt;
            attachment.fileContents = std::move(bytes);
            // "Pictures/a.png" gives "a.png". Without a slash rfind returns npos, which plus one
            // wraps to 0, so the whole path is the name.
            attachment.preferredFileName = path.substr(path.rfind('/') + 1);
            attachment.fileName = attachment.preferredFileName;
            return attachment;
        }
        const Element data = xml::child(image, "binary-data");
        if (!data) return std::nullopt;
        std::string base64;
        // Base64 inside XML is usually wrapped and indented, so white space is taken out before
        // decoding.
        for (const char c : xml::textContent(data))
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') base64 += c;
        auto bytes = Base64::decoded(base64);
        if (!bytes || bytes->empty()) return std::nullopt;
        return TextAttachment::embeddedPicture(std::move(*bytes));
    }
};

} // namespace

// The archive and both documents are locals that outlive the reader's run. They have to, since the
// reader refers to the archive and its elements are only handles into the documents.
AttributedText ODTReader::read(std::string_view package) {
    return RichTextReader::parsing([&] {
        const ZipArchive zip{std::string(package)};
        const auto content = zip.read("content.xml");
        if (!content) throw RichTextReader::ReadError("no content.xml");
        const pugi::xml_document contentDocument = xml::parse(*content);
        pugi::xml_document stylesDocument;
        // Without this entry the document stays empty and its root is null, which run() allows
        // for; a missing content.xml is an error instead.
        if (const auto styles = zip.read("styles.xml")) stylesDocument = xml::parse(*styles);
        return Reader(zip).run(contentDocument.document_element(), stylesDocument.document_element());
    });
}

} // namespace quillet
