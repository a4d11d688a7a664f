// The body of a Word document: block sequences (body, cells, notes, text boxes, content
// controls), paragraphs as headings, code lines, quotes, list and task items, and runs with
// their formatting, complex fields, breaks, symbols, note references, math and drawings.
#include "DocumentImport/LinkSchemes.hpp"
#include "DocumentImport/Word/DocxReader.hpp"
#include "DocumentImport/Word/OMMLReader.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

namespace quillet {

namespace {

bool isSpaceOrTab(char32_t c) {
    return c == ' ' || c == '\t';
}

// Both empty boxes mean an open task. The ticked boxes, the crossed box and the bare tick marks
// all mean a finished one, so "☒" counts as done.
const std::map<char32_t, bool>& checkboxes() {
    static const std::map<char32_t, bool> table = {{U'☐', false}, {U'□', false}, {U'☑', true},
                                                   {U'☒', true},  {U'✓', true},  {U'✔', true}};
    return table;
}

template <typename T> bool anyStyle(const std::vector<const DocxReader::Style*>& chain, T predicate) {
    return std::any_of(chain.begin(), chain.end(), [&](const DocxReader::Style* s) { return predicate(*s); });
}

std::optional<std::int64_t> integerValue(xml::Element element) {
    const auto value = xml::attr(element, "val");
    return value ? parseInteger(*value) : std::nullopt;
}

// Strips a leading check box (and the spaces after it) off the first inline; its state.
std::optional<bool> takeTaskMarker(ImportInlines& inlines) {
    // A box counts just when it is the very first character of the first inline, so the caller
    // trims the text beforehand. An inline that is not text, such as a picture, ends the search
    // with no state.
    if (inlines.empty() || !inlines.front().isText()) return std::nullopt;
    std::string& text = std::get<ImportInline::Text>(inlines.front().content).text;
    std::size_t index = 0;
    const char32_t first = unicode::nextCodePoint(text, index);
    const auto found = checkboxes().find(first);
    if (found == checkboxes().end()) return std::nullopt;
    // Ordinary and no-break spaces after the box go with it, while a tab or any other character
    // stops the loop. "☑  买牛奶" leaves "买牛奶" and returns true.
    while (index < text.size()) {
        std::size_t next = index;
        const char32_t c = unicode::nextCodePoint(text, next);
        if (c != U' ' && c != U'\u00A0') break;
        index = next;
    }
    text.erase(0, index);
    // An inline that held nothing but the box is removed, so the caller's test for empty text
    // still works and no blank text inline is left behind.
    if (text.empty()) inlines.erase(inlines.begin());
    return found->second;
}

} // namespace

// Neighbouring texts of equal style become one inline, so a word that the document splits over two
// runs, "Hel" and "lo", comes out as "Hello". The comparison is made against the growing result,
// so it also joins pieces within the appended content. The extra blocks keep their order.
void DocxReader::Content::append(Content&& other) {
    for (ImportInline& inline_ : other.inlines) {
        if (!inlines.empty() && inlines.back().isText() && inline_.isText() &&
            inlines.back().style == inline_.style) {
            std::get<ImportInline::Text>(inlines.back().content).text += *inline_.textValue();
            continue;
        }
        inlines.push_back(std::move(inline_));
    }
    extra.insert(extra.end(), std::make_move_iterator(other.extra.begin()),
                 std::make_move_iterator(other.extra.end()));
}

// MARK: - Static helpers

std::optional<std::string> DocxReader::hyperlink(std::string_view instruction) {
    instruction = unicode::trimmed(instruction, isSpaceOrTab);
    constexpr std::string_view keyword = "HYPERLINK";
    if (instruction.size() < keyword.size() ||
        unicode::asciiLowercased(instruction.substr(0, keyword.size())) != "hyperlink")
        return std::nullopt;
    const std::size_t open = instruction.find('"');
    const std::size_t close = open == std::string_view::npos ? open : instruction.find('"', open + 1);
    if (close != std::string_view::npos) {
        // With \l before the quoted text the field points at a bookmark inside the document, which
        // is no address to keep.
        if (instruction.substr(0, open).ends_with("\\l ")) return std::nullopt;
        return std::string(instruction.substr(open + 1, close - open - 1));
    }
    // Without a closed pair of quotes the target is the first word after the keyword. If a switch
    // comes first, or nothing does, there is no target.
    const std::string_view rest = unicode::trimmed(instruction.substr(keyword.size()), isSpaceOrTab);
    if (rest.empty() || rest.front() == '\\') return std::nullopt;
    return std::string(rest.substr(0, rest.find(' ')));
}

std::optional<std::pair<std::string, std::int64_t>>
DocxReader::numberingReference(xml::Element properties, const std::vector<const Style*>& chain) {
    // Numbering set on the paragraph itself wins over its styles. The id "0" switches numbering
    // off, and returning here keeps a numbered style from bringing it back.
    if (const xml::Element numPr = xml::child(properties, "numPr")) {
        const auto id = xml::attr(xml::child(numPr, "numId"), "val");
        if (!id || *id == "0") return std::nullopt;
        return std::pair(*id, integerValue(xml::child(numPr, "ilvl")).value_or(0));
    }
    // The chain runs from the paragraph's own style to its ancestors, so the nearest style with a
    // numbering id decides, and an id of "0" there also stops the search. A missing level means
    // the outermost, 0.
    for (const Style* style : chain) {
        if (!style->numberingID) continue;
        if (*style->numberingID == "0") return std::nullopt;
        return std::pair(*style->numberingID, style->numberingLevel.value_or(0));
    }
    return std::nullopt;
}

// Turns the flat items into final blocks by joining unbroken runs of one kind: list entries into
// lists, code lines into one code block, quoted paragraphs into one quote. A plain block in
// between ends the run, so two code lines with a table between them give two code blocks.
std::vector<ImportBlock> DocxReader::assemble(std::vector<Item> items) {
    std::vector<ImportBlock> out;
    std::size_t i = 0;
    // The pointer argument is there just to name the kind and is never read. The item at i already
    // has that kind when this is called, so the end lies past i and the outer loop moves forward.
    const auto runOf = [&]<typename Kind>(Kind*) {
        std::size_t end = i;
        while (end < items.size() && std::holds_alternative<Kind>(items[end].value))
            ++end;
        return end;
    };
    while (i < items.size()) {
        auto& value = items[i].value;
        if (std::holds_alternative<ListEntry>(value)) {
            const std::size_t end = runOf(static_cast<ListEntry*>(nullptr));
            std::vector<ListEntry> entries;
            for (; i < end; ++i)
                entries.push_back(std::move(std::get<ListEntry>(items[i].value)));
            auto lists = ListEntry::build(entries);
            out.insert(out.end(), std::make_move_iterator(lists.begin()),
                       std::make_move_iterator(lists.end()));
        } else if (std::holds_alternative<Item::Code>(value)) {
            const std::size_t end = runOf(static_cast<Item::Code*>(nullptr));
            std::string text;
            // Lines are joined with a newline between them and none at the end. The items "a", ""
            // and "b" give "a", a blank line and "b".
            for (std::size_t first = i; i < end; ++i)
                text += (i > first ? "\n" : "") + std::get<Item::Code>(items[i].value).line;
            out.push_back(ImportBlock::code(std::nullopt, std::move(text)));
        } else if (std::holds_alternative<Item::Quote>(value)) {
            const std::size_t end = runOf(static_cast<Item::Quote*>(nullptr));
            std::vector<ImportBlock> quoted;
            for (; i < end; ++i)
                quoted.push_back(std::move(std::get<Item::Quote>(items[i].value).block));
            out.push_back(ImportBlock::quote(std::move(quoted)));
        } else {
            out.push_back(std::move(std::get<Item::Block>(value).block));
            ++i;
        }
    }
    return out;
}

// MARK: - Blocks

std::vector<ImportBlock> DocxReader::plainBlocks(xml::Element element) const {
    // The fallback for elements nested too deeply: the text of all "t" descendants is strung
    // together without separators or formatting, as a single paragraph, or as nothing if it is
    // only white space.
    std::string text;
    for (xml::Element t : xml::descendants(element, "t"))
        text += t.text().get();
    if (unicode::trimmed(text).empty()) return {};
    return {ImportBlock::paragraph({ImportInline::text(text)})};
}

std::vector<ImportBlock> DocxReader::blocks(const std::vector<xml::Element>& elements) {
    // blocks() and inlines() put their guards on the same depth_, so nested block containers and
    // nested inline containers count together towards the limit that tooDeep() tests.
    NestingDepth descent(depth_);
    std::vector<Item> items;
    const auto addBlocks = [&](std::vector<ImportBlock> blocks) {
        for (ImportBlock& block : blocks)
            items.push_back(Item{Item::Block{std::move(block)}});
    };
    // A drop cap is a frame of its own holding the first letters of the next paragraph; its
    // text is held back and put in front of that paragraph's, so the word stays whole.
    ImportInlines dropCap;
    // Gives a held drop cap a paragraph of its own when no following paragraph can take it. The
    // exchange empties the held text, so a second call adds nothing.
    const auto flushDropCap = [&] {
        if (!dropCap.empty())
            items.push_back(Item{Item::Block{ImportBlock::paragraph(std::exchange(dropCap, {}))}});
    };
    for (xml::Element element : elements) {
        if (tooDeep()) {
            addBlocks(plainBlocks(element));
            continue;
        }
        const std::string_view name = xml::localName(element);
        if (name == "p") {
            auto paragraphItems = paragraph(element);
            // A paragraph that yields nothing is passed over before the drop cap is looked at, so
            // a held cap waits through blank paragraphs for the next one with content.
            if (paragraphItems.empty()) continue;
            const auto frame = xml::attr(xml::child(element, {"pPr", "framePr"}), "dropCap");
            auto* const block = std::get_if<Item::Block>(&paragraphItems.front().value);
            auto* const text = block ? block->block.as<ImportBlock::Paragraph>() : nullptr;
            // The cap is held back only if the frame gave a single plain paragraph. If text boxes
            // or formulas came with it, it is added like any other paragraph so that they are not
            // lost.
            if (text && (frame == "drop" || frame == "margin") && paragraphItems.size() == 1) {
                flushDropCap();
                dropCap = std::move(text->inlines);
                continue;
            }
            // A plain paragraph takes the held letters at its front: "O" before "nce upon a time"
            // reads "Once upon a time". A heading, list item, quote or code line cannot take them,
            // so the cap goes in front as its own paragraph.
            if (!dropCap.empty()) {
                if (text)
                    text->inlines.insert(text->inlines.begin(), std::make_move_iterator(dropCap.begin()),
                                         std::make_move_iterator(dropCap.end()));
                else
                    flushDropCap();
                // Moving the inlines out leaves hollow elements in the vector. Without this they
                // would be put in front of the next paragraph as well.
                dropCap.clear();
            }
            items.insert(items.end(), std::make_move_iterator(paragraphItems.begin()),
                         std::make_move_iterator(paragraphItems.end()));
            continue;
        }
        // Anything but a paragraph ends the wait for the cap's paragraph. Flushing first keeps the
        // cap ahead of the table or content that follows it.
        flushDropCap();
        if (name == "tbl") {
            items.push_back(Item{Item::Block{table(element)}});
        } else if (name == "sdt") {
            // A generated table of contents is left out whole, as are paragraphs in a contents
            // style in paragraph().
            if (xml::attr(xml::child(element, {"sdtPr", "docPartObj", "docPartGallery"}), "val") ==
                "Table of Contents")
                continue;
            // The nested call assembles its own items and hands back finished blocks. List items
            // or code lines inside the control therefore do not join with those just before or
            // after it.
            if (const xml::Element content = xml::child(element, "sdtContent"))
                addBlocks(blocks(xml::elements(content)));
        } else if (name == "customXml" || name == "ins" || name == "moveTo") {
            addBlocks(blocks(xml::elements(element)));
        } else if (name == "altChunk") {
            warn("文档里嵌入的另一份文档没有带过来");
        }
    }
    flushDropCap();
    return assemble(std::move(items));
}

// Gives the paragraph's own item first and then the blocks found inside it, such as text boxes and
// display formulas. An empty result means that the paragraph leaves no trace. Reading it also
// changes shared state: open fields, note numbers and list counters move on, so paragraphs must be
// read once and in document order.
std::vector<DocxReader::Item> DocxReader::paragraph(xml::Element p) {
    const xml::Element pPr = xml::child(p, "pPr");
    std::optional<std::string> styleID = xml::attr(xml::child(pPr, "pStyle"), "val");
    if (!styleID) styleID = defaultParagraphStyle_;
    const auto chain = styleChain(styleID);
    if (anyStyle(chain, [](const Style& s) { return s.isTOC; })) return {};
    const bool isCode = anyStyle(chain, [](const Style& s) { return s.isCode; });
    const auto heading = headingLevel(chain, pPr);

    // Headings, titles, quotes and code take their look from the block, not from the
    // style's character formatting; only the defaults and the runs' own formatting count.
    RunProperties base = defaultRun_;
    // Styles are applied from the most distant ancestor to the paragraph's own, so that the nearer
    // one has the last word.
    if (!isCode && !anyStyle(chain, [](const Style& s) { return s.isTitle || s.isQuote || s.headingLevel; }))
        for (auto style = chain.rbegin(); style != chain.rend(); ++style)
            base.apply((*style)->run);
    Content content = inlines(xml::elements(p), base, std::nullopt);

    std::vector<Item> items;
    // This moves the items out, so it must be the last thing done before returning.
    const auto extras = [&] {
        for (ImportBlock& block : content.extra)
            items.push_back(Item{Item::Block{std::move(block)}});
        return std::move(items);
    };
    // Code is taken before any trimming or test for emptiness. Indentation survives, and an empty
    // code paragraph stays as a blank line in the block that assemble() builds.
    if (isCode) {
        items.push_back(Item{Item::Code{plainText(content.inlines)}});
        return extras();
    }
    // A paragraph that shows nothing but its extra blocks, for instance a display formula, becomes
    // just those blocks. It makes no empty heading or list item and does not advance the
    // numbering.
    if (trimmed(content.inlines).empty() && !content.extra.empty()) return extras();

    const auto reference = numberingReference(pPr, chain);
    if (heading) {
        // A heading is not a list item, so its number is written into the text: the label "1.2"
        // puts "1.2 " before the title. The counter has to advance here for later headings to
        // number correctly.
        if (reference) {
            const auto label = numbering_.advance(reference->first, reference->second);
            if (label && !label->empty())
                content.inlines.insert(content.inlines.begin(), ImportInline::text(*label + " "));
        }
        ImportInlines text = trimmed(std::move(content.inlines));
        // No extra blocks can be lost here, because a blank paragraph that had some has already
        // returned above.
        if (text.empty()) return {};
        items.push_back(Item{Item::Block{ImportBlock::heading(*heading, std::move(text))}});
        return extras();
    }

    ImportInlines text = trimmed(std::move(content.inlines));
    const std::optional<bool> checked = takeTaskMarker(text);
    // Moves the text out, so it may be called once, and each branch that calls it returns
    // afterwards. Empty text gives no block, which leaves a list entry without content.
    const auto ownBlocks = [&] {
        std::vector<ImportBlock> blocks;
        if (!text.empty()) blocks.push_back(ImportBlock::paragraph(std::move(text)));
        return blocks;
    };
    // A numbered paragraph holding nothing but pictures is the pictures, not a list item,
    // and does not count.
    const bool picturesOnly =
        !text.empty() && std::all_of(text.begin(), text.end(), [](const ImportInline& i) {
            return std::holds_alternative<ImportInline::Image>(i.content);
        });
    if (reference && !picturesOnly) {
        const auto instance = numbering_.instances.find(reference->first);
        // If the numbering instance or level is not defined, or its format is "none", the
        // paragraph falls through to the ordinary cases and no counter moves.
        if (instance != numbering_.instances.end()) {
            const auto level = instance->second.levels.find(reference->second);
            if (level != instance->second.levels.end() && level->second.format != "none") {
                const bool ordered = level->second.format != "bullet";
                std::int64_t start = 1;
                // The counter is read after advancing, so it is this item's own number: the third
                // item of a list that starts at 1 gets 3. Without a label from advance() the start
                // stays 1.
                if (numbering_.advance(reference->first, reference->second))
                    start = numbering_.counter(reference->first, reference->second).value_or(1);
                ListEntry entry{reference->second, ordered, start, ownBlocks(), checked};
                // The extra blocks go inside the entry. Placed after it as separate items, they
                // would break the list in two when assemble() groups the entries.
                for (ImportBlock& block : content.extra)
                    entry.blocks.push_back(std::move(block));
                items.push_back(Item{std::move(entry)});
                return items;
            }
        }
    }
    // A check box makes a task item even without numbering. Its extra blocks follow it as separate
    // items.
    if (checked) {
        items.push_back(Item{ListEntry{.blocks = ownBlocks(), .checked = checked}});
        return extras();
    }
    if (text.empty()) return {};
    if (anyStyle(chain, [](const Style& s) { return s.isQuote; }))
        items.push_back(Item{Item::Quote{ImportBlock::paragraph(std::move(text))}});
    else
        items.push_back(Item{Item::Block{ImportBlock::paragraph(std::move(text))}});
    return extras();
}

// MARK: - Inlines

DocxReader::Content DocxReader::inlines(const std::vector<xml::Element>& elements, const RunProperties& base,
                                        const std::optional<std::string>& link) {
    NestingDepth descent(depth_);
    Content out;
    for (xml::Element element : elements) {
        if (tooDeep()) {
            // plainBlocks() makes nothing but paragraphs, so the pointer is never null. The text
            // comes in without style or link.
            for (ImportBlock& block : plainBlocks(element))
                out.append(Content{std::move(block.as<ImportBlock::Paragraph>()->inlines), {}});
            continue;
        }
        const std::string_view name = xml::localName(element);
        if (name == "r") {
            out.append(runContent(element, base, link));
        } else if (name == "hyperlink") {
            // The link of the surroundings stays in force unless the relationship id is present
            // and known, so a jump to a bookmark with no id leaves its text as it was.
            std::optional<std::string> target = link;
            if (const auto id = xml::attrPrefixed(element, "r:id"))
                if (const auto found = relationships_.find(*id); found != relationships_.end())
                    target = found->second.target;
            out.append(inlines(xml::elements(element), base, target));
        } else if (name == "fldSimple") {
            const auto target = hyperlink(xml::attr(element, "instr").value_or(""));
            out.append(inlines(xml::elements(element), base, target ? target : link));
        } else if (name == "ins" || name == "moveTo" || name == "smartTag" || name == "customXml" ||
                   name == "bdo" || name == "dir") {
            out.append(inlines(xml::elements(element), base, link));
        } else if (name == "sdt") {
            if (const xml::Element content = xml::child(element, "sdtContent"))
                out.append(inlines(xml::elements(content), base, link));
        } else if (name == "oMath") {
            const std::string tex = OMMLReader::convert(element, OMMLReader::Alignment::off);
            out.inlines.push_back(
                ImportInline(ImportInline::Math{std::string(unicode::trimmed(tex, isSpaceOrTab))}));
        } else if (name == "oMathPara") {
            // Each formula of a display group becomes a block of its own. paragraph() places these
            // after the text, whatever their position within it.
            for (xml::Element math : xml::children(element, "oMath")) {
                const std::string tex = OMMLReader::convert(math, OMMLReader::Alignment::off);
                out.extra.push_back(ImportBlock::math(std::string(unicode::trimmed(tex, isSpaceOrTab))));
            }
        }
    }
    return out;
}

// True while any open field, at whatever depth, is still in its instruction part. For a page
// field, " PAGE " is hidden and the "3" after the separator is shown. A field nested in another's
// instruction stays hidden even when it reaches its own result. The fields are kept in the reader
// because one may span several runs or paragraphs.
bool DocxReader::gated() const {
    return std::any_of(fields_.begin(), fields_.end(), [](const Field& f) { return !f.showingResult; });
}

// The innermost showing field that is a link: a page number or date field inside a link's
// result stays part of the link text.
std::optional<std::string> DocxReader::fieldLink() const {
    for (auto field = fields_.rbegin(); field != fields_.rend(); ++field)
        if (field->showingResult)
            if (auto target = hyperlink(field->instruction)) return target;
    return std::nullopt;
}

void DocxReader::text(std::string_view text, ImportInlines& inlines, InlineStyle::Flags flags,
                      const std::optional<std::string>& link) const {
    if (gated() || text.empty()) return;
    if (!inlines.empty() && inlines.back().isText() && inlines.back().style == InlineStyle(flags, link)) {
        std::get<ImportInline::Text>(inlines.back().content).text += text;
        return;
    }
    inlines.push_back(ImportInline::text(std::string(text), flags, link));
}

DocxReader::Content DocxReader::runContent(xml::Element r, const RunProperties& base,
                                           const std::optional<std::string>& link) {
    // Formatting is layered from weak to strong: the paragraph's base, the character style with
    // its ancestors first, then the run's own properties.
    RunProperties properties = base;
    const xml::Element rPr = xml::child(r, "rPr");
    if (const auto characterStyle = xml::attr(xml::child(rPr, "rStyle"), "val")) {
        const auto chain = styleChain(characterStyle);
        for (auto style = chain.rbegin(); style != chain.rend(); ++style)
            properties.apply((*style)->run);
    }
    if (rPr) properties.apply(RunProperties(rPr));
    InlineStyle::Flags flags = properties.flags();
    const std::optional<std::string> target = link ? link : fieldLink();
    // Word underlines every link through its character style: that underline is the link's.
    if (target) flags.remove(InlineStyle::Flags::underline);
    // The underline is judged by the target before this filter, so it is taken off even if the
    // link itself is not kept.
    const std::optional<std::string> runLink = LinkSchemes::keptLink(target);

    Content out;
    for (xml::Element element : xml::elements(r)) {
        const std::string_view name = xml::localName(element);
        if (name == "t") {
            text(element.text().get(), out.inlines, flags, runLink);
        } else if (name == "tab" || name == "ptab") {
            text(" ", out.inlines, flags, runLink);
        } else if (name == "noBreakHyphen") {
            text("-", out.inlines, flags, runLink);
        } else if (name == "br" || name == "cr") {
            const auto type = xml::attr(element, "type");
            // Only line breaks are kept, and a break without a type is one; page and column breaks
            // vanish. The field test is needed because this push does not go through text().
            if (!gated() && (name == "cr" || !type || *type == "textWrapping"))
                out.inlines.push_back(ImportInline::lineBreak(InlineStyle(flags, runLink)));
        } else if (name == "sym") {
            const auto font = xml::attr(element, "font");
            // Symbol and Wingdings fonts give codes their own pictures, so the code would come out
            // as the wrong character. A symbol without a font is skipped too.
            if (!font || font->find("Symbol") != std::string::npos ||
                font->find("Wingdings") != std::string::npos)
                continue;
            const std::string code = xml::attr(element, "char").value_or("");
            std::uint32_t scalar = 0;
            // The code is hexadecimal: "2611" becomes "☑", which takeTaskMarker() can then read as
            // a finished task. The whole string must be digits, and values that are no Unicode
            // scalar, such as surrogates, are skipped.
            const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), scalar, 16);
            if (error != std::errc() || end != code.data() + code.size() || code.empty()) continue;
            if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) continue;
            text(unicode::fromCodePoint(static_cast<char32_t>(scalar)), out.inlines, flags, runLink);
        } else if (name == "fldChar") {
            const auto type = xml::attr(element, "fldCharType");
            // Fields nest, so they form a stack and each mark acts on the innermost one. A
            // separator or end without an open field is ignored, which can happen when the
            // beginning lay in a contents paragraph that paragraph() skipped.
            if (type == "begin")
                fields_.push_back(Field{});
            else if (type == "separate" && !fields_.empty())
                fields_.back().showingResult = true;
            else if (type == "end" && !fields_.empty())
                fields_.pop_back();
        } else if (name == "instrText") {
            // An instruction may be split over several runs, so the pieces are collected until the
            // separator.
            if (!fields_.empty()) fields_.back().instruction += element.text().get();
        } else if (name == "footnoteReference" || name == "endnoteReference") {
            if (gated()) continue;
            // Footnotes and endnotes may use the same ids, so the kind is part of the key:
            // "footnotes2" and "endnotes2" are different notes.
            const std::string key = (name == "footnoteReference" ? "footnotes" : "endnotes") +
                                    xml::attr(element, "id").value_or("");
            // A reference to a note that was not read is dropped before it can use up a number.
            if (!notes_.contains(key)) continue;
            // Both kinds of note share one count, in order of first reference. With two notes
            // numbered, a new one gets 3, while a repeated reference gets its old number again and
            // is not added to the order.
            auto [number, inserted] =
                noteNumbers_.try_emplace(key, static_cast<std::int64_t>(noteNumbers_.size()) + 1);
            if (inserted) noteOrder_.push_back(key);
            out.inlines.push_back(ImportInline(ImportInline::Footnote{number->second}));
        } else if (name == "drawing" || name == "pict" || name == "AlternateContent" || name == "object") {
            if (gated()) continue;
            Graphics found = graphics(element);
            // Pictures stay in the line and carry the link but no text formatting. Text boxes are
            // blocks and go to the extras, after the paragraph.
            for (ImportInline::Content& image : found.images)
                out.inlines.push_back(ImportInline(std::move(image), InlineStyle({}, runLink)));
            out.extra.insert(out.extra.end(), std::make_move_iterator(found.textBoxes.begin()),
                             std::make_move_iterator(found.textBoxes.end()));
        }
    }
    return out;
}

} // namespace quillet
