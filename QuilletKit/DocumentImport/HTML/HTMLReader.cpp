// The tree walk: blocks gather runs of inline content into paragraphs; inline content carries
// the style of its ancestors; lists, tables, code and formulas have their own readers.
// GCC 12 reports moves of the inline content variant as reads of uninitialised members once
// they are inlined into the walk (a known false positive of its variant analysis).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "DocumentImport/HTML/HTMLReader.hpp"

#include "DocumentImport/HTML/HTMLParser.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>

namespace quillet {

namespace {

using Flags = InlineStyle::Flags;

// Elements left out with everything inside them: block() returns nothing for them and
// appendInlines() passes over them. An "input" is dropped here as well, so the check box of a task
// item leaves no trace in the text, while ownCheckbox() still finds it because it walks the nodes
// themselves.
const std::unordered_set<std::string_view>& skippedTags() {
    static const std::unordered_set<std::string_view> tags = {
        "script", "style",    "template", "iframe", "svg",   "canvas", "button", "input",
        "select", "textarea", "form",     "nav",    "aside", "footer", "head",   "title",
        "meta",   "link",     "object",   "embed",  "audio", "video",  "dialog", "map"};
    return tags;
}

// Elements with no block of their own. They reach the last branch of block(), which reads their
// children as blocks in place, so a "div" around two paragraphs gives just the two paragraphs.
const std::unordered_set<std::string_view>& containerTags() {
    static const std::unordered_set<std::string_view> tags = {
        "div",     "section",  "article", "main",   "header",  "body", "html", "#root",   "center",
        "address", "fieldset", "hgroup",  "figure", "details", "dl",   "dd",   "picture", "font"};
    return tags;
}

// Elements whose whole content becomes one paragraph. block() gathers their children as inline
// content, so a block nested in one of them does not become a block of its own but is set off by a
// line break in appendInlines().
const std::unordered_set<std::string_view>& paragraphTags() {
    static const std::unordered_set<std::string_view> tags = {"p",  "figcaption", "summary",
                                                              "dt", "caption",    "legend"};
    return tags;
}

// Elements that block() gives a branch of their own, apart from "li": list() reads the children of
// a list itself, so an "li" that reaches block() stands outside a list and is read like a
// container.
const std::unordered_set<std::string_view>& structuralTags() {
    static const std::unordered_set<std::string_view> tags = {
        "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "blockquote", "pre", "table", "hr"};
    return tags;
}

bool isSkipped(const HTMLNode& node) {
    return skippedTags().contains(node.name());
}

// A block by its own tag, without looking at its children.
bool isBlockByTag(const HTMLNode& node) {
    // A skipped element counts as a block. In blocks() it therefore ends the current run of inline
    // content although it adds nothing itself; code that wants to pass over skipped elements has
    // to test isSkipped() first, as isBlock() does for children.
    if (isSkipped(node) || containerTags().contains(node.name()) || paragraphTags().contains(node.name()))
        return true;
    // A formula is a block only with display="block". Otherwise it stays in the run of inline
    // content, where appendInlines() turns it into inline math.
    if (node.name() == "math") return node.attributes.value("display") == "block";
    return structuralTags().contains(node.name());
}

// Keeps the walk within the depth the parser builds; deeper content is read as plain text.
class DepthGuard {
public:
    // The count goes up before tooDeep() is asked, so with a maximum of 512 the 512th nested guard
    // still passes and the 513th is the first that is too deep. The guards share the reader's one
    // counter, so block(), appendInlines(), list() and collectRows() add to the same depth. A
    // guard must be a named local that lives as long as the recursion it covers.
    explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    // A copy would lower the counter a second time when destroyed.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool tooDeep() const { return depth_ > HTMLParser::maximumOpenElements; }

private:
    std::size_t& depth_;
};

// A whole decimal integer with an optional sign.
std::optional<std::int64_t> integer(std::string_view text) {
    // from_chars takes a minus sign but no plus sign, so "+5" loses its sign here and gives 5.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text == "-") return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text: "12px" stops at "p" and gives nothing, and so do
    // a leading space and a value too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A span of one node, for the walk operations that take a sequence.
std::span<const HTMLNodePtr> one(const HTMLNodePtr& node) {
    // The span points at the caller's own pointer, so it is valid only while that pointer stays
    // where it is.
    return std::span<const HTMLNodePtr>(&node, 1);
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The declarations of a style attribute, lower case, later ones winning.
std::unordered_map<std::string, std::string> declarations(std::string_view styleAttribute) {
    std::unordered_map<std::string, std::string> map;
    // Names and values are both lowered here, which is what lets style() and isHighlight() compare
    // against lower-case words. The pieces below are views into this local string, so the map has
    // to hold copies.
    const std::string text = unicode::lowercased(styleAttribute);
    for (const std::string_view piece : SplitPieces(text, ';', EmptyPieces::dropped)) {
        const std::size_t colon = piece.find(':');
        // Pieces with no colon, no name or no value are ignored. The first colon divides the
        // piece, so later colons belong to the value.
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == piece.size()) continue;
        map[std::string(unicode::trimmedSpacesAndTabs(piece.substr(0, colon)))] =
            std::string(unicode::trimmedSpacesAndTabs(piece.substr(colon + 1)));
    }
    return map;
}

// Gives null when the property is absent. The pointer refers into the map and must not outlive it.
const std::string* lookup(const std::unordered_map<std::string, std::string>& map, const char* key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

bool endsWithSpace(const ImportInline& inline_) {
    const std::string* text = inline_.textValue();
    return text && !text->empty() && text->back() == ' ';
}

bool isImage(const ImportInline& inline_) {
    return std::holds_alternative<ImportInline::Image>(inline_.content);
}

// The check box of a list item, not one of a list nested in it: a task's own box is outside
// its sub-lists, whose items carry theirs.
const HTMLNode* ownCheckbox(const HTMLNode& item) {
    std::vector<const HTMLNode*> pending;
    // Children are pushed last to first so that they are popped in document order; the first check
    // box in the item is the one that counts.
    for (auto child = item.children.rbegin(); child != item.children.rend(); ++child)
        pending.push_back(child->get());
    while (!pending.empty()) {
        const HTMLNode* node = pending.back();
        pending.pop_back();
        if (node->name() == "input" && unicode::lowercased(node->attributes.value("type")) == "checkbox")
            return node;
        // Not descending here is what keeps the box of a nested item from marking the outer item
        // as a task.
        if (node->name() == "ul" || node->name() == "ol") continue;
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back(child->get());
    }
    return nullptr;
}

} // namespace

HTMLReader::HTMLReader(std::optional<Url> base, Resources resources)
    : base(std::move(base)), resources(std::move(resources)),
      localFiles_(this->base && this->base->schemeName() == "file" ? LocalFiles::readable
                                                                   : LocalFiles::refused) {}

ImportedDocument HTMLReader::read(std::string_view html, const std::optional<Url>& base,
                                  Resources resources) {
    // With no explicit choice, the constructor's rule stands: local files are readable only when
    // the base is a "file" URL.
    return read(html, base, std::move(resources), std::nullopt);
}

ImportedDocument HTMLReader::read(std::string_view html, const std::optional<Url>& base, Resources resources,
                                  std::optional<LocalFiles> localFiles) {
    HTMLReader reader(base, std::move(resources));
    // An explicit choice overrides the one derived from the base, in either direction.
    if (localFiles) reader.localFiles_ = *localFiles;
    // Only the content's children are kept; the rest of the tree goes before the walk, and the
    // walk lets go of each child once read, so the tree shrinks while the document grows.
    std::vector<HTMLNodePtr> nodes;
    {
        const HTMLNodePtr root = HTMLParser::parse(html);
        // Text without a "body" element is read from the root. Within the body a single "article"
        // is taken as the content; with none or several, the choice falls to "main" and then to
        // the whole body, so a page listing many articles is not cut down to one of them.
        HTMLNodePtr body = root->first("body");
        if (!body) body = root;
        HTMLNodePtr content;
        const std::vector<HTMLNodePtr> articles = body->all("article");
        if (articles.size() == 1) content = articles.front();
        if (!content) content = body->first("main");
        if (!content) content = body;
        // Moving the children out keeps them alive when the tree is released at the end of this
        // scope.
        nodes = std::move(content->children);
    }
    // The same vector is passed as the sequence to read and as its owner. That works because
    // blocks() only empties slots and never resizes the vector, so the span stays valid.
    reader.document.blocks = reader.blocks(nodes, InlineStyle(), &nodes);
    // The document is a member of a local object, which a plain return would copy; the explicit
    // move avoids that.
    return std::move(reader.document);
}

// For nested levels: without an owner the nodes are left in place, since they still belong to
// their parent element.
std::vector<ImportBlock> HTMLReader::blocks(std::span<const HTMLNodePtr> nodes, const InlineStyle& style) {
    return blocks(nodes, style, nullptr);
}

std::vector<ImportBlock> HTMLReader::blocks(std::span<const HTMLNodePtr> nodes, const InlineStyle& style,
                                            std::vector<HTMLNodePtr>* owner) {
    std::vector<ImportBlock> out;
    if (owner) {
        // The document's own list of blocks is the one long list of the walk: grown by doubling
        // it would be copied at every step and leave its old copies behind. Elements give about
        // one block each, containers a few; capacity never written costs address space only.
        const auto elements = std::count_if(nodes.begin(), nodes.end(),
                                            [](const HTMLNodePtr& node) { return !node->isText(); });
        out.reserve(2 * static_cast<std::size_t>(elements));
    }
    ImportInlines run;
    // Turns the pending run into a paragraph. White space between two blocks collapses to " ",
    // which normalising removes at the start of a run, so it gives no empty paragraph. The clear
    // is needed because normalizedTaking() leaves moved-from inlines behind.
    const auto flush = [&] {
        ImportInlines paragraph = normalizedTaking(run);
        if (!paragraph.empty()) out.push_back(ImportBlock::paragraph(std::move(paragraph)));
        run.clear();
    };
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const HTMLNodePtr& node = nodes[k];
        if (node->isText() || !isBlock(*node)) {
            appendInlines(one(node), style, run);
        } else {
            // The pending text comes before this block in the document, so it must be written out
            // first.
            flush();
            std::vector<ImportBlock> more = block(*node, style);
            std::move(more.begin(), more.end(), std::back_inserter(out));
        }
        // This releases the child when the list holds the last reference to it. "node" refers to
        // this very slot, so nothing after this line in the loop body may use it.
        if (owner) (*owner)[k].reset();
    }
    // Inline content after the last block is still pending here.
    flush();
    return out;
}

// Only "span" and "a" are judged by their content; other elements go by tag alone. A "b" around a
// "div" is therefore inline, and appendInlines() marks the end of the "div" with a line break. The
// search uses its own stack, so deep nesting of spans costs no recursion.
bool HTMLReader::isBlock(const HTMLNode& node) {
    if (node.name() != "span" && node.name() != "a") return isBlockByTag(node);
    // A span or link is a block when it holds one, directly or through nested spans and links.
    std::vector<const HTMLNode*> pending{&node};
    while (!pending.empty()) {
        const HTMLNode* current = pending.back();
        pending.pop_back();
        for (const HTMLNodePtr& child : current->children) {
            // Skipped elements count as blocks by tag, so without this test a link holding nothing
            // but a "script" would be taken for a block.
            if (child->isText() || isSkipped(*child)) continue;
            if (child->name() == "span" || child->name() == "a")
                pending.push_back(child.get());
            else if (isBlockByTag(*child))
                return true;
        }
    }
    return false;
}

std::vector<ImportBlock> HTMLReader::block(const HTMLNode& node, const InlineStyle& outer) {
    const DepthGuard guard(depth_);
    const InlineStyle s = style(node, outer);
    const std::string_view name = node.name();
    std::vector<ImportBlock> out;
    if (isSkipped(node)) return out;
    // Past the limit the subtree is flattened to one paragraph of its text, in the style reached
    // so far, instead of being walked further.
    if (guard.tooDeep()) {
        ImportInlines text = normalized({ImportInline(ImportInline::Text{collapse(node.textContent())}, s)});
        if (!text.empty()) out.push_back(ImportBlock::paragraph(std::move(text)));
        return out;
    }
    // The range test on the second character keeps "hr" out of this branch. The level is that
    // digit: "h3" gives '3' - '0' = 3.
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        ImportInlines text = gatheredInlines(node.children, s);
        if (!text.empty()) out.push_back(ImportBlock::heading(name[1] - '0', std::move(text)));
    } else if (paragraphTags().contains(name)) {
        ImportInlines text = gatheredInlines(node.children, s);
        if (!text.empty()) out.push_back(ImportBlock::paragraph(std::move(text)));
    } else if (name == "ul" || name == "ol") {
        out.push_back(list(node, s));
    } else if (name == "blockquote") {
        std::vector<ImportBlock> quoted = blocks(node.children, s);
        // A quote with nothing readable in it is dropped, as empty headings and paragraphs are;
        // lists, tables and code blocks are added even when empty.
        if (!quoted.empty()) out.push_back(ImportBlock::quote(std::move(quoted)));
    } else if (name == "pre") {
        // Code ignores the surrounding style and keeps its white space, because preformatted()
        // reads the nodes directly and does not go through collapse().
        out.push_back(ImportBlock::code(codeLanguage(node), preformatted(node)));
    } else if (name == "table") {
        out.push_back(table(node, s));
    } else if (name == "hr") {
        out.push_back(ImportBlock::rule());
    } else if (name == "math") {
        if (std::optional<std::string> formula = tex(node))
            out.push_back(ImportBlock::math(std::move(*formula)));
    } else { // containers, an "li" outside a list, a span or link holding blocks, unknown tags
        out = blocks(node.children, s);
    }
    return out;
}

// Inline content never holds blocks, so one gathering buffer serves every heading and
// paragraph of the walk and keeps its capacity from one to the next.
ImportInlines HTMLReader::gatheredInlines(std::span<const HTMLNodePtr> nodes, const InlineStyle& style) {
    gathering_.clear();
    appendInlines(nodes, style, gathering_);
    // The result is a separate list, so the buffer can be cleared and used again. This relies on
    // appendInlines() not coming back here while the buffer is being filled.
    ImportInlines out = normalizedTaking(gathering_);
    gathering_.clear();
    return out;
}

ImportInlines HTMLReader::inlines(std::span<const HTMLNodePtr> nodes, const InlineStyle& style) {
    ImportInlines out;
    appendInlines(nodes, style, out);
    return out;
}

// Appends in place rather than returning lists to splice: pages hold hundreds of thousands of
// inline nodes. `out` may already hold what an enclosing level appended before these nodes.
void HTMLReader::appendInlines(std::span<const HTMLNodePtr> nodes, const InlineStyle& style,
                               ImportInlines& out) {
    // Marks where this call began to append. A "noscript" may replace only an image after this
    // mark; what "out" held on entry stays untouched.
    const std::size_t levelStart = out.size();
    // Images take over the link around them but no text flags such as bold or highlight.
    const InlineStyle imageStyle(Flags(), style.link);
    for (const HTMLNodePtr& node : nodes) {
        if (node->isText()) {
            std::string text = collapse(node->text());
            // Text that is only white space is kept as " " because it may part two words, as
            // between "</b>" and "<i>". Whether it is needed is decided later, in
            // normalizedTaking(), where the neighbours are known.
            if (!text.empty()) out.emplace_back(ImportInline::Text{std::move(text)}, style);
            continue;
        }
        const std::string_view name = node->name();
        if (isSkipped(*node)) continue;
        if (name == "br") {
            out.push_back(ImportInline::lineBreak(style));
        } else if (name == "img") {
            if (std::optional<ImportInline::Content> content = image(*node))
                out.emplace_back(std::move(*content), imageStyle);
        } else if (name == "noscript") {
            ImportInlines images = noscriptImages(*node);
            // With no usable image in the "noscript", the placeholder already in "out" is kept.
            if (images.empty()) continue;
            // The real image of a lazy-loading page replaces its placeholder.
            if (out.size() > levelStart && isImage(out.back())) out.pop_back();
            for (ImportInline& image : images)
                out.emplace_back(std::move(image.content), imageStyle);
        } else if (name == "sup" && contains(node->attributes.value("class"), "footnote")) {
            // A "sup" whose class contains "footnote", such as "footnote-ref", passes its children
            // on in the surrounding style, without the superscript flag that style() would set for
            // the tag.
            const DepthGuard guard(depth_);
            if (guard.tooDeep()) continue;
            appendInlines(node->children, style, out);
        } else if (name == "math") {
            // A formula with display="block" also ends up here when it sits inside a heading, a
            // paragraph or another inline element, and becomes inline math.
            if (std::optional<std::string> formula = tex(*node))
                out.emplace_back(ImportInline::Math{std::move(*formula)}, style);
        } else {
            const DepthGuard guard(depth_);
            const InlineStyle inner = this->style(*node, style);
            // Remembered to tell whether the element added anything; an empty one must not leave a
            // line break behind.
            const std::size_t before = out.size();
            if (guard.tooDeep()) {
                std::string text = collapse(node->textContent());
                if (!text.empty()) out.emplace_back(ImportInline::Text{std::move(text)}, inner);
            } else {
                appendInlines(node->children, inner, out);
            }
            // Keeps blocks inside inline content apart: in "<b><p>one</p><p>two</p></b>" the
            // result is "one", a break, "two", a break. The break takes the surrounding style, not
            // that of the block.
            if (out.size() > before && isBlock(*node)) out.push_back(ImportInline::lineBreak(style));
        }
    }
}

ImportInlines HTMLReader::noscriptImages(const HTMLNode& noscript) {
    ImportInlines images;
    // The content is read as text and parsed again as markup of its own. Only the images in it are
    // used; the style they are given here is replaced by the caller with one that carries the
    // link.
    const HTMLNodePtr markup = HTMLParser::parse(noscript.textContent());
    for (const HTMLNodePtr& img : markup->all("img"))
        if (std::optional<ImportInline::Content> content = image(*img))
            images.emplace_back(std::move(*content));
    return images;
}

// Starts from the style of the ancestors, adds what the tag means and then applies the style
// attribute. The attribute comes last so that it can undo the tag: "<b style='font-weight:
// normal'>" is not bold.
InlineStyle HTMLReader::style(const HTMLNode& node, const InlineStyle& base) const {
    InlineStyle s = base;
    const std::string_view name = node.name();
    if (name == "b" || name == "strong")
        s.flags.insert(Flags::bold);
    else if (name == "i" || name == "em" || name == "cite" || name == "dfn" || name == "var")
        s.flags.insert(Flags::italic);
    else if (name == "u" || name == "ins")
        s.flags.insert(Flags::underline);
    else if (name == "s" || name == "del" || name == "strike")
        s.flags.insert(Flags::strikethrough);
    else if (name == "mark")
        s.flags.insert(Flags::highlight);
    else if (name == "code" || name == "kbd" || name == "samp" || name == "tt")
        s.flags.insert(Flags::code);
    else if (name == "sup")
        s.flags.insert(Flags::superscript);
    else if (name == "sub")
        s.flags.insert(Flags::subscript);
    else if (name == "a")
        if (const std::string* href = node.attributes.find("href"))
            if (std::optional<std::string> target = link(*href)) s.link = std::move(target);

    const std::string* styleAttribute = node.attributes.find("style");
    if (!styleAttribute) return s;
    const auto properties = declarations(*styleAttribute);

    if (const std::string* weight = lookup(properties, "font-weight")) {
        const std::optional<std::int64_t> number = integer(*weight);
        // "bold" and "bolder" match by text and numbers from 600 up by value. A lower number such
        // as 500 removes bold, while a word like "lighter" changes nothing.
        if (contains(*weight, "bold") || (number && *number > 599))
            s.flags.insert(Flags::bold);
        else if (*weight == "normal" || number)
            s.flags.remove(Flags::bold);
    }
    if (const std::string* fontStyle = lookup(properties, "font-style")) {
        if (contains(*fontStyle, "italic"))
            s.flags.insert(Flags::italic);
        else if (*fontStyle == "normal")
            s.flags.remove(Flags::italic);
    }
    const std::string* decoration = lookup(properties, "text-decoration");
    const std::string* decorationLine = lookup(properties, "text-decoration-line");
    // Both properties are searched as one text; the space keeps the end of one from joining the
    // start of the other. Decorations are only added, so "none" does not remove an inherited
    // underline.
    const std::string decorations =
        (decoration ? *decoration : std::string()) + " " + (decorationLine ? *decorationLine : std::string());
    if (contains(decorations, "underline")) s.flags.insert(Flags::underline);
    if (contains(decorations, "line-through")) s.flags.insert(Flags::strikethrough);
    // Only a "span" can mark text as highlighted by its background; on other elements the colour
    // is ignored. The shorthand "background" counts only when "background-color" is absent.
    if (name == "span") {
        const std::string* background = lookup(properties, "background-color");
        if (!background) background = lookup(properties, "background");
        if (background && isHighlight(*background)) s.flags.insert(Flags::highlight);
    }
    if (const std::string* align = lookup(properties, "vertical-align")) {
        if (*align == "super") s.flags.insert(Flags::superscript);
        if (*align == "sub") s.flags.insert(Flags::subscript);
    }
    if (const std::string* family = lookup(properties, "font-family")) {
        static constexpr std::array<std::string_view, 5> monospaced = {"monospace", "courier", "consolas",
                                                                       "menlo", "monaco"};
        // A match anywhere in the list of families is enough, so "courier new" and "ui-monospace"
        // both count as code.
        if (std::any_of(monospaced.begin(), monospaced.end(),
                        [&](std::string_view f) { return contains(*family, f); }))
            s.flags.insert(Flags::code);
    }
    return s;
}

// Expects lower-case input, which declarations() provides. Spaces are removed first so that
// "rgb(255, 255, 255)" equals its entry in the table. A value that is not empty, not an image and
// not in the table counts as a highlight.
bool HTMLReader::isHighlight(std::string_view color) {
    std::string value;
    for (const char c : color)
        if (c != ' ') value += c;
    if (value.empty() || value.starts_with("url(")) return false;
    static constexpr std::array<std::string_view, 9> plain = {
        "transparent",   "white",   "#fff",    "#ffffff", "rgb(255,255,255)",
        "rgba(0,0,0,0)", "inherit", "initial", "none"};
    return std::find(plain.begin(), plain.end(), value) == plain.end();
}

// Each run of white space becomes one space, also at the ends: " a \n b" gives " a b". Trimming is
// left to normalizedTaking(), since a space at the end of one node may be needed before the next.
std::string HTMLReader::collapse(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Space and the control characters from tab to carriage return are the ASCII white
            // space; other control characters are copied as they are.
            if (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) {
                if (!inRun) out += ' ';
                inRun = true;
                ++i;
                continue;
            }
            // A run of ASCII that is no white space is copied as one piece.
            std::size_t end = i + 1;
            // Starting at i + 1 means at least one byte is copied, so the loop advances even on a
            // control character that stops this scan at once.
            while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ' &&
                   static_cast<unsigned char>(text[end]) < 0x80)
                ++end;
            out.append(text.substr(i, end - i));
            inRun = false;
            i = end;
            continue;
        }
        const std::size_t start = i;
        // Moves i past the character, so the bytes from start to i are exactly that character and
        // can be copied unchanged.
        const char32_t scalar = unicode::nextCodePoint(text, i);
        // The no-break space is kept as a character of its own, and so it also ends a run of white
        // space.
        if (scalar != 0xA0 && unicode::isWhitespace(scalar)) {
            if (!inRun) out += ' ';
            inRun = true;
        } else {
            out.append(text.substr(start, i - start));
            inRun = false;
        }
    }
    return out;
}

ImportInlines HTMLReader::normalized(ImportInlines inlines) {
    return normalizedTaking(inlines);
}

// The inlines are moved out of `inlines`, which keeps its capacity for the caller to reuse.
// Kept inlines are gathered at the front of `inlines` itself, so the result is allocated once,
// at its final size.
ImportInlines HTMLReader::normalizedTaking(ImportInlines& inlines) {
    std::size_t kept = 0;
    const auto keep = [&](ImportInline& inline_) {
        // The kept slot is never ahead of the inline being read, so nothing unread is overwritten.
        // The test avoids moving an inline onto itself while nothing has been dropped yet.
        if (&inlines[kept] != &inline_) inlines[kept] = std::move(inline_);
        ++kept;
    };
    for (ImportInline& inline_ : inlines) {
        ImportInline* previous = kept > 0 ? &inlines[kept - 1] : nullptr;
        if (auto* text = std::get_if<ImportInline::Text>(&inline_.content)) {
            // Leading spaces go at the start, after a line break and after text that ends with a
            // space: "a " followed by " b" becomes "a " and "b". When the text is all spaces the
            // search finds nothing, and the minimum turns that into the full length, so the whole
            // text is erased.
            if (!previous || previous->isLineBreak() || endsWithSpace(*previous))
                text->text.erase(0, std::min(text->text.find_first_not_of(' '), text->text.size()));
            if (!text->text.empty()) keep(inline_);
        } else if (inline_.isLineBreak()) {
            // A space just before a line break is removed from the text already kept: "a ", break
            // becomes "a", break.
            if (previous && endsWithSpace(*previous))
                std::get<ImportInline::Text>(previous->content).text.pop_back();
            keep(inline_);
        } else {
            keep(inline_);
        }
    }
    // Only the kept part at the front is passed on; the slots behind it are leftovers.
    return trimmedTaking(std::span<ImportInline>(inlines.data(), kept));
}

ImportBlock HTMLReader::list(const HTMLNode& node, const InlineStyle& style) {
    ImportList list;
    list.ordered = node.name() == "ol";
    // A missing or malformed start gives 1; zero and negative numbers are taken as written.
    list.start = integer(node.attributes.value("start")).value_or(1);
    for (const HTMLNodePtr& child : node.children) {
        // Text directly inside a list, usually the white space between its items, is dropped.
        if (child->isText()) continue;
        if (child->name() == "ul" || child->name() == "ol") {
            // A list placed directly in a list, not in an item, belongs to the item before it.
            // When it comes first, an empty item is made to hold it.
            if (list.items.empty()) list.items.emplace_back();
            const DepthGuard guard(depth_);
            if (!guard.tooDeep()) list.items.back().blocks.push_back(this->list(*child, style));
            continue;
        }
        ImportListItem item;
        {
            const DepthGuard guard(depth_);
            // Past the depth limit the item stays in the list without content, so the count of
            // items is unchanged.
            if (!guard.tooDeep()) item.blocks = blocks(child->children, style);
        }
        // The mark is set only for an item with a check box of its own; whether it is ticked
        // depends on the attribute being there, not on its value.
        if (const HTMLNode* checkbox = ownCheckbox(*child))
            item.checked = checkbox->attributes.contains("checked");
        list.items.push_back(std::move(item));
    }
    return ImportBlock::list(std::move(list));
}

ImportBlock HTMLReader::table(const HTMLNode& node, const InlineStyle& style) {
    ImportTable table;
    collectRows(node, style, table.rows);
    return ImportBlock::table(std::move(table));
}

void HTMLReader::collectRows(const HTMLNode& section, const InlineStyle& style,
                             std::vector<std::vector<ImportCell>>& rows) {
    const DepthGuard guard(depth_);
    if (guard.tooDeep()) return;
    // Spans that are missing, malformed, zero or negative become 1, so a cell covers at least one
    // column and one row; "0" gives max(1, 0) = 1.
    const auto span = [](const HTMLNode& cell, std::string_view attribute) {
        return std::max<std::int64_t>(1, integer(cell.attributes.value(attribute)).value_or(1));
    };
    for (const HTMLNodePtr& child : section.children) {
        if (child->name() == "thead" || child->name() == "tbody" || child->name() == "tfoot") {
            // Rows from the sections go into the same list in document order, so a "tfoot" written
            // before the "tbody" keeps its place ahead of it.
            collectRows(*child, style, rows);
        } else if (child->name() == "tr") {
            std::vector<ImportCell> row;
            for (const HTMLNodePtr& cell : child->children) {
                // White space and stray elements between the cells are passed over. A row without
                // cells is still added below, as an empty row.
                if (cell->name() != "td" && cell->name() != "th") continue;
                ImportCell imported;
                imported.blocks = blocks(cell->children, style);
                imported.colspan = span(*cell, "colspan");
                imported.rowspan = span(*cell, "rowspan");
                row.push_back(std::move(imported));
            }
            rows.push_back(std::move(row));
        }
    }
}

std::string HTMLReader::preformatted(const HTMLNode& node) {
    static constexpr std::array<std::string_view, 7> gutters = {
        "line-number", "linenumber",    "line-numbers-rows", "hljs-ln-numbers",
        "gutter",      "code-line-num", "pre-numbering"};
    // Recognises columns of line numbers by class, by substring and in any case, so that the
    // numbers do not end up in the code.
    const auto isGutter = [](const HTMLNode& element) {
        const std::string* classes = element.attributes.find("class");
        if (!classes) return false;
        const std::string lower = unicode::lowercased(*classes);
        return std::any_of(gutters.begin(), gutters.end(),
                           [&](std::string_view g) { return contains(lower, g); });
    };
    // An explicit stack: the text of every element is its children's texts in order, and a "div"
    // or "p" ends with a line feed once all its children are done.
    struct Frame {
        const HTMLNode* node;
        std::size_t next = 0;
        std::size_t start = 0;
    };
    std::string out;
    std::vector<Frame> stack;
    const auto enter = [&](const HTMLNode& n) {
        if (n.isText())
            out += n.text();
        else if (n.name() == "br")
            out += '\n';
        else if (!isGutter(n))
            stack.push_back(Frame{&n, 0, out.size()});
    };
    enter(node);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.node->children.size()) {
            // The index is advanced before enter() is called, because enter() may grow the stack
            // and leave "frame" dangling. Nothing may use "frame" after that call.
            const HTMLNode& child = *frame.node->children[frame.next++];
            enter(child);
            continue;
        }
        // Adds a line feed unless the element's own text already ends with one, so nested "div"
        // elements do not double it. An empty one still counts as a blank line: "a", empty and "b"
        // in three "div" elements give "a\n\nb\n". The length test comes first, so back() is not
        // called on an empty output.
        if ((frame.node->name() == "div" || frame.node->name() == "p") &&
            (out.size() == frame.start || out.back() != '\n'))
            out += '\n';
        stack.pop_back();
    }
    return out;
}

// The "pre" is asked before the "code" inside it, and on each the data attributes come before the
// class names. "code" holds its node for as long as the plain pointer to it is used.
std::optional<std::string> HTMLReader::codeLanguage(const HTMLNode& pre) {
    const HTMLNodePtr code = pre.first("code");
    for (const HTMLNode* candidate : std::array<const HTMLNode*, 2>{&pre, code.get()}) {
        if (!candidate) continue;
        const std::string* dataLang = candidate->attributes.find("data-lang");
        if (!dataLang) dataLang = candidate->attributes.find("data-language");
        if (dataLang && !dataLang->empty()) return unicode::lowercased(*dataLang);

        const std::vector<std::string> classes = candidate->classNames();
        for (const std::string& name : classes) {
            if (!name.starts_with("language-") && !name.starts_with("lang-")) continue;
            // The first hyphen ends the prefix, so a name with a hyphen of its own survives:
            // "language-objective-c" gives "objective-c".
            const std::size_t hyphen = name.find('-');
            const std::string after = name.substr(hyphen + 1);
            return unicode::lowercased(after.empty() ? name.substr(0, hyphen) : after);
        }
        const auto hljs = std::find(classes.begin(), classes.end(), "hljs");
        // The class right after "hljs" is taken as the language: "hljs python" gives "python".
        if (hljs != classes.end() && hljs + 1 != classes.end()) return unicode::lowercased(*(hljs + 1));

        const std::string_view classAttribute = candidate->attributes.value("class");
        const std::size_t brush = classAttribute.find("brush:");
        if (brush != std::string_view::npos) {
            // The offset 6 is the length of "brush:". For "brush: js; toolbar: false" the rest is
            // "js; toolbar: false", and cutting at the first ";" or space leaves "js".
            std::string_view rest = unicode::trimmedSpacesAndTabs(classAttribute.substr(brush + 6));
            const std::size_t begin = rest.find_first_not_of("; ");
            if (begin == std::string_view::npos) return std::nullopt;
            rest.remove_prefix(begin);
            return unicode::lowercased(rest.substr(0, rest.find_first_of("; ")));
        }
    }
    return std::nullopt;
}

// The formula's TeX source comes from the first annotation marked as such, or else from the
// "alttext" attribute. A formula with neither, or with only white space, gives nothing and is left
// out by the callers.
std::optional<std::string> HTMLReader::tex(const HTMLNode& node) {
    std::optional<std::string> text;
    for (const HTMLNodePtr& annotation : node.all("annotation"))
        if (annotation->attributes.value("encoding") == "application/x-tex") {
            text = annotation->textContent();
            break;
        }
    if (!text)
        if (const std::string* alt = node.attributes.find("alttext")) text = *alt;
    if (!text) return std::nullopt;
    const std::string_view trimmed = unicode::trimmed(*text);
    if (trimmed.empty()) return std::nullopt;
    // "trimmed" is a view into the local text, so it has to be copied before returning.
    return std::string(trimmed);
}

// Gives the absolute address for a link worth keeping, or nothing, in which case the text stays
// and only the link is lost. Relative addresses are resolved against the base; one that ends up
// without a scheme is dropped.
std::optional<std::string> HTMLReader::link(std::string_view href) const {
    const std::string_view value = unicode::trimmedSpacesAndTabs(href);
    if (value.empty() || value.front() == '#') return std::nullopt;
    const std::optional<Url> url = Url::parse(value, base ? &*base : nullptr);
    if (!url || !url->scheme) return std::nullopt;
    // A link to a place in the page itself has no target in the imported document. The comparison
    // catches those written with the page's address in front of the "#", which the first test lets
    // through.
    if (url->fragment && base && withoutFragment(*url) == withoutFragment(*base)) return std::nullopt;
    const std::string scheme = url->schemeName();
    // Only these three schemes pass; "javascript" and "file" links, for instance, are dropped.
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
    return url->string();
}

std::string HTMLReader::withoutFragment(const Url& url) {
    return url.withoutFragment();
}

// Picks the candidate with the greatest number in its descriptor: "a.jpg 320w, b.jpg 640w" gives
// "b.jpg". The unit is not looked at, so widths and densities are compared as plain numbers.
std::optional<std::string> HTMLReader::largest(std::optional<std::string_view> srcset) {
    if (!srcset || srcset->empty()) return std::nullopt;
    std::optional<std::string> best;
    double bestWeight = 0;
    for (const std::string_view candidate : SplitPieces(*srcset, ',')) {
        const std::string_view piece = unicode::trimmedSpacesAndTabs(candidate);
        std::vector<std::string_view> parts;
        // Splits the candidate at runs of spaces and tabs: the first loop finds the end of a part,
        // the second skips to the next. parts[0] is the address and parts[1] the descriptor.
        for (std::size_t i = 0; i < piece.size();) {
            std::size_t end = i;
            while (end < piece.size()) {
                std::size_t next = end;
                if (unicode::isSpaceOrTab(unicode::nextCodePoint(piece, next))) break;
                end = next;
            }
            if (end > i) parts.push_back(piece.substr(i, end - i));
            i = end;
            while (i < piece.size()) {
                std::size_t next = i;
                if (!unicode::isSpaceOrTab(unicode::nextCodePoint(piece, next))) break;
                i = next;
            }
        }
        if (parts.empty()) continue;
        const std::string_view descriptor = parts.size() > 1 ? parts[1] : std::string_view("1x");
        // Cuts off the unit, so "640w" gives "640". Parts are never empty, so the subtraction
        // cannot go below zero.
        const std::string_view number = descriptor.substr(0, descriptor.size() - 1);
        double weight = 1;
        // from_chars would also take forms such as "inf", "nan", "-1" or "1e5"; only digits and
        // points are let through to it. Anything else, or a number it does not read to the end
        // such as "1.2.3", keeps the weight 1.
        const bool plainNumber = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '.';
        });
        if (plainNumber) {
            double parsed = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
            if (error == std::errc() && end == number.data() + number.size()) weight = parsed;
        }
        // The first candidate is taken whatever its weight, even 0. Later ones must be strictly
        // greater, so the earlier of two equals wins.
        if (!best || weight > bestWeight) {
            best = std::string(parts[0]);
            bestWeight = weight;
        }
    }
    return best;
}

} // namespace quillet
