// Word tables with their column and row spans, and drawings: modern and VML pictures,
// embedded objects, charts, text boxes and alternate content. Pictures stored in the package
// become assets once per file; linked ones keep their address.
#include "DocumentImport/LinkSchemes.hpp"
#include "DocumentImport/Word/DocxReader.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace quillet {

namespace {

// Cell positions are sums of spans taken from the file, and overflow of a signed integer is
// undefined in C++. The clamp goes to the upper end only, which fits the one use here: a column
// that starts at 0 plus a span of at least 1.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

// A table nested in a cell, as one paragraph: a line per row, " | " between cells.
ImportBlock flattenedTable(const ImportTable& table) {
    // Rows "A", "B" and then "C" give "A | B", a line break and "C". Several blocks in one cell
    // are joined by a single space, so a line break between rows stays distinct from a paragraph
    // break inside a cell.
    std::string text;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        if (r > 0) text += '\n';
        for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
            if (c > 0) text += " | ";
            const auto& blocks = table.rows[r][c].blocks;
            for (std::size_t b = 0; b < blocks.size(); ++b)
                text += (b > 0 ? " " : "") + blocks[b].plainText();
        }
    }
    return ImportBlock::paragraph({ImportInline::text(std::move(text))});
}

// Descendants of the element in document order, not looking inside text boxes: what a text
// box holds is read with the box's own content (reading it here too would show each of its
// pictures twice, and nested boxes would be read once per enclosing box).
std::vector<xml::Element> outsideTextBoxes(xml::Element element, std::string_view name) {
    std::vector<xml::Element> out;
    std::vector<xml::Element> stack;
    // Children go on the stack last to first, so that popping returns them in document order. The
    // starting element itself is not tested against the name.
    for (xml::Element child = element.last_child(); child; child = child.previous_sibling())
        if (child.type() == pugi::node_element) stack.push_back(child);
    while (!stack.empty()) {
        const xml::Element node = stack.back();
        stack.pop_back();
        const std::string_view local = xml::localName(node);
        // The name is compared before the walk stops at a text box, so a search for "txbxContent"
        // itself finds the outermost boxes and leaves out those nested in them.
        if (local == name) out.push_back(node);
        if (local == "txbxContent") continue;
        for (xml::Element child = node.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element) stack.push_back(child);
    }
    return out;
}

// True for eight or more characters that are all ASCII capitals or digits: "A1B2C3D4" is cleared,
// while "DIAGRAM" (seven) and "Figure 12" (lower case and a space) stay. Any byte of a Chinese
// description fails the test too.
bool isMachineAlt(std::string_view alt) {
    return alt.size() > 7 && std::all_of(alt.begin(), alt.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

bool isAnyOf(std::string_view text, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

} // namespace

// MARK: - Tables

std::vector<xml::Element> DocxReader::tableCells(xml::Element row) const {
    std::vector<xml::Element> cells;
    // Content controls and custom XML may wrap cells at any depth; walked with a stack.
    std::vector<xml::Element> stack;
    // Reversed for the same reason as in outsideTextBoxes: the cells must come out left to right,
    // because table() derives the grid column from their order.
    const auto pushChildren = [&](xml::Element parent) {
        const auto children = xml::elements(parent);
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back(*child);
    };
    pushChildren(row);
    while (!stack.empty()) {
        const xml::Element element = stack.back();
        stack.pop_back();
        const std::string_view name = xml::localName(element);
        // A cell is collected but not entered, so the cells of a table nested in it do not end up
        // in this row.
        if (name == "tc") {
            cells.push_back(element);
        } else if (name == "sdt" || name == "customXml") {
            // A content control keeps its cells one level down in sdtContent; custom XML holds
            // them directly, hence the fallback to the element itself.
            const xml::Element content = xml::child(element, "sdtContent");
            pushChildren(content ? content : element);
        }
    }
    return cells;
}

ImportBlock DocxReader::table(xml::Element tbl) {
    // The level has to be counted before tooDeep() looks at depth_. Past the limit the table is
    // replaced by its plain blocks; as one block is all this method can return, the first stands
    // for the table, or an empty table if there are none.
    NestingDepth descent(depth_);
    if (tooDeep()) {
        auto blocks = plainBlocks(tbl);
        return blocks.empty() ? ImportBlock::table({}) : std::move(blocks.front());
    }
    ImportTable result;
    // An entry lasts across rows until a cell without a vertical merge starts at the same column,
    // or a new merge overwrites it. It holds indices rather than pointers, since result.rows may
    // reallocate as it grows.
    std::map<std::int64_t, std::pair<std::size_t, std::size_t>> openMerges; // grid column -> row, cell
    for (xml::Element tr : xml::children(tbl, "tr")) {
        std::int64_t column = 0;
        std::vector<ImportCell> cells;
        for (xml::Element tc : tableCells(tr)) {
            // A missing gridSpan and one that is not a number both count as 1.
            const auto spanText = xml::attr(xml::child(tc, {"tcPr", "gridSpan"}), "val");
            // Word never writes a span below 1; a file that does gets 1, as the writer needs.
            const std::int64_t span =
                std::max<std::int64_t>(1, spanText ? parseInteger(*spanText).value_or(1) : 1);
            const xml::Element merge = xml::child(tc, {"tcPr", "vMerge"});
            // A vMerge without a value means "continue" in the format, so everything but an
            // explicit "restart" is taken as a continuation.
            const bool continues = merge && xml::attr(merge, "val") != "restart";
            if (continues) {
                // Merges are matched by the grid column a cell starts at. A continuation with
                // nothing open above it falls through and is read as an ordinary cell, which then
                // opens a merge of its own.
                if (const auto open = openMerges.find(column); open != openMerges.end()) {
                    // The cell that began the merge grows by a row and the continuation is left
                    // out, contents included. A restart in row 0 followed by two continuations
                    // ends with rowspan 3, and rows 1 and 2 each hold one cell less. The column
                    // still has to advance, or the cells to the right would be matched to the
                    // wrong merges.
                    ++result.rows[open->second.first][open->second.second].rowspan;
                    column = saturatingAdd(column, span);
                    continue;
                }
            }
            std::vector<ImportBlock> blocks = this->blocks(xml::elements(tc));
            // The replacement paragraph is complete before it is assigned, so the table that
            // nested points into is still there while its text is collected.
            for (ImportBlock& block : blocks)
                if (const auto* nested = block.as<ImportBlock::Table>())
                    block = flattenedTable(nested->table);
            cells.push_back(ImportCell{std::move(blocks), span, 1});
            // result.rows.size() is the index this row will have once it is pushed after the loop,
            // and cells.size() - 1 is the cell just added.
            if (merge)
                openMerges[column] = {result.rows.size(), cells.size() - 1};
            else
                openMerges.erase(column);
            column = saturatingAdd(column, span);
        }
        // A row made up of continuations alone is pushed too, empty, because the rowspans and the
        // indices in openMerges count it.
        result.rows.push_back(std::move(cells));
    }
    return ImportBlock::table(std::move(result));
}

// MARK: - Drawings

DocxReader::Graphics DocxReader::graphics(xml::Element element) {
    // Alternate content calls this method again for its children and text boxes go on into
    // blocks(), so each call counts a level. Past the limit the drawing contributes nothing.
    NestingDepth descent(depth_);
    Graphics out;
    if (tooDeep()) return out;
    if (xml::localName(element) == "AlternateContent") {
        // The candidates are renderings of the same thing, so only one may be used: each Choice in
        // order, then the Fallback.
        std::vector<xml::Element> candidates = xml::children(element, "Choice");
        for (xml::Element fallback : xml::children(element, "Fallback"))
            candidates.push_back(fallback);
        for (xml::Element candidate : candidates) {
            for (xml::Element child : xml::elements(candidate)) {
                Graphics found = graphics(child);
                std::move(found.images.begin(), found.images.end(), std::back_inserter(out.images));
                std::move(found.textBoxes.begin(), found.textBoxes.end(), std::back_inserter(out.textBoxes));
            }
            // A candidate that gives neither picture nor text, for example because its image is
            // missing from the package, lets the next one try. Until then out is empty, so two
            // renderings never mix.
            if (!out.images.empty() || !out.textBoxes.empty()) return out;
        }
        return out;
    }

    // The first docPr speaks for all pictures found in the element. Its description comes first,
    // and the title is used when that is missing or empty.
    std::string alt;
    if (const auto docPr = outsideTextBoxes(element, "docPr"); !docPr.empty()) {
        alt = xml::attr(docPr.front(), "descr").value_or("");
        if (alt.empty()) alt = xml::attr(docPr.front(), "title").value_or("");
    }
    if (isMachineAlt(alt)) alt.clear(); // a generated identifier, not a description

    // Collected before any lookup because the check for embedded objects below needs to know
    // whether a picture was referenced at all, not whether it could be read. When a blip is both
    // embedded and linked, the stored copy wins.
    std::vector<std::string> ids;
    for (xml::Element blip : outsideTextBoxes(element, "blip")) {
        auto id = xml::attrPrefixed(blip, "r:embed");
        if (!id) id = xml::attrPrefixed(blip, "r:link");
        if (id) ids.push_back(*id);
    }
    for (xml::Element imagedata : outsideTextBoxes(element, "imagedata"))
        if (auto id = xml::attrPrefixed(imagedata, "r:id")) ids.push_back(*id);
    for (const std::string& id : ids)
        if (auto found = image(id, alt)) out.images.push_back(std::move(*found));

    // An object that refers to a preview picture is represented by that picture, and a metafile
    // preview is counted in droppedImages_ instead. Only an object without such a reference counts
    // here.
    if (xml::localName(element) == "object" && ids.empty()) ++droppedEmbeds_;
    // Several charts in one element count once. Only a chart element with an r:id refers to a
    // chart part.
    const auto charts = outsideTextBoxes(element, "chart");
    if (std::any_of(charts.begin(), charts.end(),
                    [](xml::Element c) { return xml::attrPrefixed(c, "r:id"); }))
        ++droppedEmbeds_;
    for (xml::Element box : outsideTextBoxes(element, "txbxContent")) {
        auto blocks = this->blocks(xml::elements(box));
        std::move(blocks.begin(), blocks.end(), std::back_inserter(out.textBoxes));
    }
    return out;
}

// None means the picture is left out: an unknown relationship, an external address that
// isWebPicture turns down, a part that is absent or unreadable, or a format not listed below. The
// caller skips it and carries on.
std::optional<ImportInline::Content> DocxReader::image(const std::string& relationship,
                                                       const std::string& alt) {
    const auto rel = relationships_.find(relationship);
    if (rel == relationships_.end()) return std::nullopt;
    if (rel->second.isExternal) {
        if (!LinkSchemes::isWebPicture(rel->second.target)) return std::nullopt;
        return ImportInline::Image{ImportInline::ImageSource::url(rel->second.target), alt};
    }
    // Internal targets are relative to the folder of the main part: "media/image1.png" beside
    // "word/document.xml" becomes "word/media/image1.png".
    const std::string path = resolve(rel->second.target, directory(mainPart_));
    // The lookup goes by resolved path, not by relationship, so two relationships to one file
    // share an asset while each use keeps its own alt text.
    if (const auto stored = imageNames_.find(path); stored != imageNames_.end())
        return ImportInline::Image{ImportInline::ImageSource::asset(stored->second), alt};

    // A dot before the last slash belongs to a folder name: "word/v1.2/image" has no extension.
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                      ? std::string()
                                      : unicode::asciiLowercased(path.substr(dot + 1));
    if (isAnyOf(extension, {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "svg", "webp", "heic"})) {
        std::optional<std::string> data;
        try {
            data = zip_.read(path);
        } catch (const ZipArchive::ZipError&) {
            return std::nullopt; // an unreadable picture is a missing one
        }
        if (!data) return std::nullopt;
        // The number counts the pictures stored so far, so one that could not be read uses none
        // up. If the first is "photo.jpeg", the proposal is "图1.jpg".
        const std::string proposed = "图" + std::to_string(imageNames_.size() + 1) + "." +
                                     (extension == "jpeg" ? std::string("jpg") : extension);
        // The name addAsset returns is the one to remember and refer to; the one passed in is only
        // a proposal.
        const std::string name = document_.addAsset(proposed, std::move(*data));
        imageNames_[path] = name;
        return ImportInline::Image{ImportInline::ImageSource::asset(name), alt};
    }
    // Metafiles are not entered in imageNames_, so each use of the same file adds to the count in
    // the warning.
    if (isAnyOf(extension, {"emf", "wmf", "emz", "wmz"})) ++droppedImages_;
    return std::nullopt;
}

} // namespace quillet
