// The package side of the Word reader: the main part, styles with their heading, title,
// quote, code and contents rules, relationships, footnotes and endnotes, and the end warnings.
#include "DocumentImport/Word/DocxReader.hpp"

#include "DocumentImport/ImportError.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {

namespace {

// Bounds the walk along basedOn. Styles that are based on each other in a circle would otherwise
// be followed without end.
constexpr std::size_t maximumStyleChain = 12;

// Matches a fragment anywhere in the text, so a style called "my code block" counts as code.
// isAnyOf below wants the whole name.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](std::string_view f) { return text.find(f) != std::string_view::npos; });
}

bool isAnyOf(std::string_view text, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

std::optional<std::int64_t> integerValue(xml::Element element) {
    const auto value = xml::attr(element, "val");
    return value ? parseInteger(*value) : std::nullopt;
}

// "heading 2" or "标题2" give outline level 1; anything else, "heading 10" included, none.
std::optional<std::int64_t> levelFromName(std::string_view compact) {
    // Expects a name already lower-cased and free of spaces, as readStyle prepares it: "Heading 2"
    // arrives as "heading2", and the rest "2" gives 1. Since the rest must be digits only,
    // "heading2char" is no heading.
    for (std::string_view prefix : {std::string_view("heading"), std::string_view("标题")}) {
        if (!compact.starts_with(prefix)) continue;
        const std::string_view rest = compact.substr(prefix.size());
        if (rest.empty() ||
            !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const auto n = parseInteger(rest);
        if (n && *n >= 1 && *n <= 9) return *n - 1;
    }
    return std::nullopt;
}

DocxReader::Style readStyle(xml::Element element, const std::string& id) {
    DocxReader::Style style;
    const auto type = xml::attr(element, "type");
    // A style without a display name is judged by its id, so the name tests below still have
    // something to work on.
    style.name = unicode::lowercased(xml::attr(xml::child(element, "name"), "val").value_or(id));
    std::string compact = style.name;
    std::erase(compact, ' ');
    style.basedOn = xml::attr(xml::child(element, "basedOn"), "val");
    // The name gives a first answer, which an outline level from 0 to 8 then replaces. "heading 1"
    // with outline level 2 ends as 2; with level 9, which is out of range here, it keeps the 0
    // from its name.
    style.headingLevel = levelFromName(compact);
    // A negative level, which Word never writes, makes no heading style.
    if (const auto outline = integerValue(xml::child(element, {"pPr", "outlineLvl"}));
        outline && *outline < 9 && *outline >= 0)
        style.headingLevel = *outline;
    style.isTitle = compact == "title" || compact == "标题";
    style.isQuote = isAnyOf(compact, {"quote", "intensequote", "引用", "明显引用", "blocktext"});
    // Character styles are excluded because they cover part of a line: they set run.code further
    // down instead of making the whole paragraph a code block. A style without a type is treated
    // like a paragraph style.
    style.isCode = containsAny(compact, {"code", "代码", "sourcecode", "源代码", "htmlpreformatted",
                                         "html预设格式", "macrotext"}) &&
                   type != "character";
    // A prefix is enough, so that "toc 1" and "toc heading" are both recognised.
    style.isTOC = compact.starts_with("toc") || compact.starts_with("目录");
    if (const xml::Element numPr = xml::child(element, {"pPr", "numPr"})) {
        style.numberingID = xml::attr(xml::child(numPr, "numId"), "val");
        style.numberingLevel = integerValue(xml::child(numPr, "ilvl"));
    }
    style.run = RunProperties(xml::child(element, "rPr"));
    // This has to follow the assignment of style.run, which would otherwise overwrite the flag.
    if (type == "character" &&
        containsAny(compact, {"code", "代码", "htmlcode", "htmlkeyboard", "htmltypewriter"}))
        style.run.code = true;
    return style;
}

} // namespace

DocxReader::DocxReader(ZipArchive zip) : zip_(std::move(zip)) {}

// MARK: - Paths

std::string DocxReader::directory(std::string_view path) {
    // The result ends in a slash, or is empty for a file at the top, so a part name can be
    // appended directly: "word/document.xml" gives "word/", "document.xml" gives "",
    // "/document.xml" gives "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash)) + "/";
}

std::string DocxReader::resolve(std::string_view target, std::string_view base) {
    std::vector<std::string_view> pieces;
    // A target with a leading slash starts at the package root and ignores the base.
    // "../media/a.png" against "word/" gives "media/a.png", and "/word/a.png" gives "word/a.png",
    // without the leading slash.
    if (!target.starts_with('/')) pieces = split(base, '/', EmptyPieces::dropped);
    for (const std::string_view piece : split(target, '/', EmptyPieces::dropped)) {
        if (piece == ".") continue;
        if (piece == "..") {
            // A ".." at the root is ignored, so a path cannot climb above the package.
            if (!pieces.empty()) pieces.pop_back();
            continue;
        }
        pieces.push_back(piece);
    }
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += '/';
        out += pieces[i];
    }
    return out;
}

// MARK: - The read

ImportedDocument DocxReader::read() {
    // Must come first: the folder of mainPart_ is where styles, numbering, notes and comments are
    // looked for.
    findMainPart();
    // Has to stay in scope until the body is read, since root and body are only handles into the
    // tree this document owns.
    auto main = part(mainPart_);
    const xml::Element root = main ? main->document_element() : xml::Element();
    const xml::Element body = xml::child(root, "body");
    if (!body) throw ImportError(ImportError::Code::unreadable);
    loadStyles();
    loadNumbering();
    relationships_ = loadRelationships(mainPart_);
    loadNotes();
    // Needs the styles to recognise a title, and must run before blocks(), because headingLevel()
    // adds the shift to each heading as it is met.
    findTitleShift(body);
    document_.blocks = blocks(xml::elements(body));
    readNotes();
    // The warnings wait until the notes are read: notes go through the same blocks() as the body
    // and may add to the dropped counts.
    if (hasComments()) warn("批注没有带过来");
    if (droppedImages_ > 0) warn(std::to_string(droppedImages_) + " 张图片是 EMF/WMF 格式，无法转换");
    if (droppedEmbeds_ > 0) warn(std::to_string(droppedEmbeds_) + " 个嵌入对象（表格、图表等）没有带过来");
    // Returning a member does not move it by itself, so without std::move the whole document would
    // be copied. It leaves document_ emptied, one reason why a reader serves for one read.
    return std::move(document_);
}

// Only a comments part that holds a comment loses something: converters write an empty one
// into every package.
bool DocxReader::hasComments() {
    std::optional<pugi::xml_document> comments;
    // Comments are not imported anyway, so a damaged part costs a warning here and not the whole
    // import, unlike errors in the other parts.
    try {
        comments = part(directory(mainPart_) + "comments.xml");
    } catch (const std::exception&) {
        return true; // a part that cannot be read may well hold comments
    }
    return comments && xml::child(comments->document_element(), "comment");
}

void DocxReader::warn(std::string warning) {
    // The same text is recorded once, however often it is reported.
    if (std::find(document_.warnings.begin(), document_.warnings.end(), warning) == document_.warnings.end())
        document_.warnings.push_back(std::move(warning));
}

std::optional<pugi::xml_document> DocxReader::part(const std::string& path) {
    // Refused before it is inflated: its tree could not be built within bounds anyway.
    if (const auto entry = zip_.entries().find(path);
        entry != zip_.entries().end() && entry->second.uncompressedSize > xml::maximumPartSize)
        throw ImportError(ImportError::Code::tooLarge);
    auto bytes = zip_.read(path);
    // An absent part is not an error at this level. Styles, numbering, notes and relationships are
    // optional to their callers; read() alone insists on the main part.
    if (!bytes) return std::nullopt;
    return xml::parse(*bytes);
}

void DocxReader::findMainPart() {
    const auto rels = part("_rels/.rels");
    // Without package relationships, or without a matching one, mainPart_ keeps its default
    // "word/document.xml".
    if (!rels) return;
    for (xml::Element relationship : xml::children(rels->document_element(), "Relationship")) {
        // Only the end of the type is compared, because strict and transitional documents put
        // different prefixes before it.
        if (!xml::attr(relationship, "Type").value_or("").ends_with("/officeDocument")) continue;
        if (const auto target = xml::attr(relationship, "Target")) mainPart_ = resolve(*target, "");
        return;
    }
}

void DocxReader::loadStyles() {
    const auto styles = part(directory(mainPart_) + "styles.xml");
    if (!styles) return;
    const xml::Element root = styles->document_element();
    if (const xml::Element rPr = xml::child(root, {"docDefaults", "rPrDefault", "rPr"}))
        defaultRun_ = RunProperties(rPr);
    for (xml::Element element : xml::children(root, "style")) {
        const auto id = xml::attr(element, "styleId");
        if (!id) continue;
        // If an id occurs twice, the later definition replaces the earlier one.
        styles_.insert_or_assign(*id, readStyle(element, *id));
        if (xml::attr(element, "type") == "paragraph" && xml::attr(element, "default") == "1")
            defaultParagraphStyle_ = *id;
    }
}

void DocxReader::loadNumbering() {
    if (const auto numbering = part(directory(mainPart_) + "numbering.xml"))
        numbering_ = Numbering::load(numbering->document_element());
}

std::map<std::string, DocxReader::Relationship> DocxReader::loadRelationships(const std::string& path) {
    std::map<std::string, Relationship> out;
    // The relationships of a part lie in a _rels folder beside it: "word/document.xml" leads to
    // "word/_rels/document.xml.rels".
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto rels = part(directory(path) + "_rels/" + last + ".rels");
    if (!rels) return out;
    for (xml::Element element : xml::children(rels->document_element(), "Relationship")) {
        const auto id = xml::attr(element, "Id");
        const auto target = xml::attr(element, "Target");
        if (!id || !target) continue;
        // The target is stored as written because an external one is an address, which resolve()
        // would mangle. A missing TargetMode means internal.
        out.insert_or_assign(*id, Relationship{*target, xml::attr(element, "TargetMode") == "External"});
    }
    return out;
}

void DocxReader::loadNotes() {
    for (const std::string name : {"footnotes", "endnotes"}) {
        auto notes = part(directory(mainPart_) + name + ".xml");
        if (!notes) continue;
        // The document is moved into parts_ before any element is taken, so the handles put in
        // notes_ refer to the stored tree and not to a local one about to end.
        parts_.push_back(std::move(*notes));
        for (xml::Element note : xml::elements(parts_.back().document_element())) {
            const auto id = xml::attr(note, "id");
            if (!id) continue;
            // Separator lines are kept in these parts as notes with a type of their own. A note
            // without a type is a normal one.
            if (const auto type = xml::attr(note, "type"); type && *type != "normal") continue;
            // Footnotes and endnotes each have their own ids, so the part name goes into the key:
            // "footnotes2" and "endnotes2" are different notes.
            notes_[name + *id] = note;
        }
    }
}

void DocxReader::findTitleShift(xml::Element body) {
    // A title style counts only if a paragraph in the body uses it, directly or through a style
    // based on it; being defined in styles.xml is not enough.
    for (xml::Element pStyle : xml::descendants(body, "pStyle")) {
        const auto chain = styleChain(xml::attr(pStyle, "val"));
        if (std::any_of(chain.begin(), chain.end(), [](const Style* s) { return s->isTitle; })) {
            titleShift_ = 1;
            return;
        }
    }
}

// A note may itself refer to a note not met in the body; it is numbered then and read in
// turn here, so every reference has a note to point at.
void DocxReader::readNotes() {
    // The size is read again on every pass because blocks() may append to noteOrder_ while a note
    // is read. Iterators, as in a range-based loop, could be invalidated by that.
    for (std::size_t index = 0; index < noteOrder_.size(); ++index) {
        const auto note = notes_.find(noteOrder_[index]);
        // A reference to a note that does not exist still gets an empty entry. The position in
        // footnotes is the note's number, so skipping one would shift all later notes.
        auto blocks =
            note != notes_.end() ? this->blocks(xml::elements(note->second)) : std::vector<ImportBlock>();
        document_.footnotes.push_back(std::move(blocks));
    }
}

// MARK: - Styles

std::vector<const DocxReader::Style*> DocxReader::styleChain(const std::optional<std::string>& id) const {
    std::vector<const Style*> chain;
    std::optional<std::string> next = id;
    while (next && chain.size() < maximumStyleChain) {
        const auto found = styles_.find(*next);
        // An unknown id ends the chain, and no id at all gives an empty one, which callers read as
        // "no style".
        if (found == styles_.end()) break;
        // Points into styles_, so a chain is good only as long as its entries stay in that map.
        chain.push_back(&found->second);
        next = found->second.basedOn;
    }
    return chain;
}

std::optional<std::int64_t> DocxReader::headingLevel(const std::vector<const Style*>& chain,
                                                     xml::Element properties) const {
    // A title style anywhere in the chain decides before any outline level is looked at, even one
    // set on the paragraph itself.
    if (std::any_of(chain.begin(), chain.end(), [](const Style* s) { return s->isTitle; })) return 1;
    // The paragraph's own level stops the search through the styles even when it is 9, so a
    // paragraph in a heading style can be turned back into body text. Otherwise the nearest style
    // with a level decides.
    std::optional<std::int64_t> outline = integerValue(xml::child(properties, "outlineLvl"));
    if (!outline) {
        for (const Style* style : chain)
            if (style->headingLevel) {
                outline = style->headingLevel;
                break;
            }
    }
    // Word writes 9 for body text; a negative level is no heading either.
    if (!outline || *outline > 8 || *outline < 0) return std::nullopt;
    // Outline levels start at 0 and headings at 1. Level 0 gives heading 1, or 2 when a title has
    // taken the first place; level 7 with a title would be 9 and is held at 6.
    return std::min<std::int64_t>(*outline + 1 + titleShift_, 6);
}

} // namespace quillet
