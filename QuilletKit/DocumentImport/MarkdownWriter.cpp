// The document frame of the Markdown writer: front matter, the block sequence, lists, quotes,
// code fences, formulas, footnote definitions and the protection of line starts. Exactly one
// blank line separates blocks; nested lists are rendered at the left margin and moved right by
// their item's continuation indent, so no level counter exists.
#include "DocumentImport/MarkdownWriter.hpp"

#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {

namespace {

void appendSeparated(std::string& out, std::string_view piece, std::string_view separator) {
    if (!out.empty()) out += separator;
    out += piece;
}

// A line-break character other than the line feed that YAML also takes as the end of a line.
bool isYAMLBreak(std::string_view character) {
    return character == "\n" || character == "\r" || character == "\r\n" || character == "\v" ||
           character == "\f" || character == "\u0085" || character == "\u2028" || character == "\u2029";
}

bool isEscapedControl(unsigned char byte) {
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

bool needsQuotes(std::string_view value) {
    static constexpr std::string_view leading = "-?:,[]{}#&*!|>'\"%@`";
    if (value.empty()) return true;
    if (leading.find(value.front()) != std::string_view::npos) return true;
    if (value.find(": ") != std::string_view::npos || value.find(" #") != std::string_view::npos) return true;
    if (value.back() == ':') return true;
    return std::any_of(value.begin(), value.end(),
                       [](char c) { return isEscapedControl(static_cast<unsigned char>(c)); });
}

} // namespace

// MARK: - Document and front matter

std::string MarkdownWriter::markdown(const ImportedDocument& document, std::string_view assetDirectory) {
    return frontMatter(document.frontMatter, document.verbatim) + body(document, assetDirectory);
}

std::string MarkdownWriter::yamlValue(std::string_view value) {
    // Every character YAML reads as a line break becomes one space, so a title or author from
    // a web page can never start a key of its own; other control characters force quotes and
    // are written as escapes.
    std::string flat;
    flat.reserve(value.size());
    for (auto character : unicode::graphemes(value)) {
        if (isYAMLBreak(character))
            flat += ' ';
        else
            flat += character;
    }
    if (!needsQuotes(flat)) return flat;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    for (char c : flat) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            quoted += "\\\\";
        else if (c == '"')
            quoted += "\\\"";
        else if (isEscapedControl(byte)) {
            quoted += "\\x";
            quoted += hex[byte >> 4];
            quoted += hex[byte & 0x0F];
        } else
            quoted += c;
    }
    return quoted + "\"";
}

std::string MarkdownWriter::frontMatter(const std::vector<MetadataField>& fields,
                                        const std::optional<std::string>& verbatim) {
    if (fields.empty() || (verbatim && verbatim->starts_with("---"))) return {};
    std::string out = "---\n";
    for (const auto& field : fields)
        out += field.key + ": " + yamlValue(field.value) + "\n";
    return out + "---\n\n";
}

namespace {

// About twice the text, links and formulas the body will hold: enough for the markup of a
// usual document, so its body string grows at most once.
std::size_t expectedSize(const ImportedDocument& document) {
    std::size_t bytes = 0;
    document.forEachInline([&](const ImportInline& inline_) {
        if (const std::string* text = inline_.textValue()) bytes += text->size();
        if (const auto* math = std::get_if<ImportInline::Math>(&inline_.content)) bytes += math->tex.size();
        if (inline_.style.link) bytes += inline_.style.link->size();
        bytes += 2;
    });
    return 2 * bytes;
}

} // namespace

std::string MarkdownWriter::body(const ImportedDocument& document, std::string_view assetDirectory) {
    // A NUL character makes the whole note read as binary, so none is written, whichever
    // reader let one through.
    if (document.verbatim) {
        std::string text = *document.verbatim;
        std::erase(text, '\0');
        if (text.empty() || text.back() != '\n') text += '\n';
        return text;
    }
    const Writer writer{std::string(assetDirectory)};
    std::string out;
    // Growing a body of megabytes by doubling would hold the old copy and the new one at once
    // (and leave the old ones in the heap); capacity that is never written costs address space
    // only.
    out.reserve(expectedSize(document));
    writer.appendBlocks(document.blocks, out);
    std::string definitions;
    for (std::size_t k = 0; k < document.footnotes.size(); ++k) {
        std::string definition;
        const std::string rendered = writer.blocks(document.footnotes[k]);
        const auto lines = split(rendered, '\n');
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i == 0)
                definition += "[^" + std::to_string(k + 1) + "]: " + std::string(lines[i]);
            else
                definition += lines[i].empty() ? "\n" : "\n    " + std::string(lines[i]);
        }
        if (k > 0) definitions += '\n';
        definitions += definition;
    }
    if (!definitions.empty()) appendSeparated(out, definitions, "\n\n");
    if (!out.empty()) out += '\n';
    if (out.find('\0') != std::string::npos) std::erase(out, '\0');
    return out;
}

std::size_t MarkdownWriter::longestRun(char character, std::string_view text) {
    // Only ASCII characters are asked for; a byte equal to one is always a character of its
    // own except inside CR LF, which is neither of them.
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : text) {
        run = c == character ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// MARK: - Blocks

namespace {

using Marker = MarkdownWriter::Writer::Marker;

// The marker for `next` when `previous` (with its marker) was the block written just before it.
Marker markerAfter(const ImportBlock* previous, Marker previousMarker, const ImportBlock& next) {
    const auto* before = previous ? previous->as<ImportBlock::List>() : nullptr;
    const auto* after = next.as<ImportBlock::List>();
    if (!before || !after || before->list.ordered != after->list.ordered) return Marker::standard;
    return previousMarker == Marker::standard ? Marker::alternate : Marker::standard;
}

} // namespace

std::string MarkdownWriter::Writer::blocks(const std::vector<ImportBlock>& blocks) const {
    std::string out;
    appendBlocks(blocks, out);
    return out;
}

void MarkdownWriter::Writer::appendBlocks(const std::vector<ImportBlock>& blocks, std::string& out) const {
    const std::size_t start = out.size();
    const ImportBlock* previous = nullptr;
    Marker previousMarker = Marker::standard;
    for (const auto& b : blocks) {
        const Marker marker = markerAfter(previous, previousMarker, b);
        auto rendered = block(b, marker);
        if (!rendered || rendered->empty()) continue;
        if (out.size() > start) out += "\n\n";
        out += *rendered;
        previous = &b;
        previousMarker = marker;
    }
}

namespace {

std::string quoted(std::string_view nested) {
    std::string out;
    for (auto line : SplitPieces(nested, '\n')) {
        if (!out.empty()) out += '\n';
        if (line.empty())
            out += '>';
        else
            out += "> " + std::string(line);
    }
    return out;
}

std::string fencedCode(const ImportBlock::Code& code) {
    std::string_view text = code.text;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const std::string fence(std::max<std::size_t>(3, MarkdownWriter::longestRun('`', text) + 1), '`');
    // An info string holding a backtick opens no fence and a line break cuts it short; either
    // would spill the code into the text, so such a language is left out.
    std::string language = code.language.value_or("");
    if (std::any_of(language.begin(), language.end(),
                    [](char c) { return c == '`' || c == '\n' || c == '\r'; }))
        language.clear();
    return fence + language + "\n" + std::string(text) + "\n" + fence;
}

// A heading's text that ends in number signs would lose them as an optional closing sequence.
std::string protectClosingHashes(std::string text) {
    const std::size_t end = text.find_last_not_of(' ');
    if (end == std::string::npos || text[end] != '#') return text;
    const std::size_t run = text.find_last_not_of('#', end);
    text.insert(run == std::string::npos ? 0 : run + 1, "\\");
    return text;
}

ImportInlines headingInlines(const ImportInlines& inlines) {
    ImportInlines out;
    for (auto inline_ : trimmed(inlines)) {
        inline_.style.flags.remove(InlineStyle::Flags::bold);
        if (inline_.isLineBreak()) inline_.content = ImportInline::Text{" "};
        out.push_back(std::move(inline_));
    }
    return out;
}

} // namespace

std::optional<std::string> MarkdownWriter::Writer::block(const ImportBlock& block, Marker marker) const {
    if (auto* heading = block.as<ImportBlock::Heading>()) {
        const std::string text = render(headingInlines(heading->inlines), Cell::outside);
        if (text.empty()) return std::nullopt;
        const auto level = std::clamp<std::int64_t>(heading->level, 1, 6);
        return std::string(static_cast<std::size_t>(level), '#') + " " + protectClosingHashes(text);
    }
    if (auto* paragraph = block.as<ImportBlock::Paragraph>()) {
        const std::string text = isTrimmed(paragraph->inlines)
                                     ? render(paragraph->inlines, Cell::outside)
                                     : render(trimmed(paragraph->inlines), Cell::outside);
        if (text.empty()) return std::nullopt;
        return escapeLineStarts(text);
    }
    if (auto* l = block.as<ImportBlock::List>()) return list(l->list, marker);
    if (auto* quote = block.as<ImportBlock::Quote>()) {
        const std::string nested = blocks(quote->blocks);
        if (nested.empty()) return std::nullopt;
        return quoted(nested);
    }
    if (auto* code = block.as<ImportBlock::Code>()) return fencedCode(*code);
    if (auto* t = block.as<ImportBlock::Table>()) return table(t->table);
    if (auto* math = block.as<ImportBlock::Math>()) {
        const auto source = unicode::trimmed(math->tex);
        if (source.empty()) return std::nullopt;
        return "$$\n" + closedToHTML(std::string(source)) + "\n$$";
    }
    return std::string("---");
}

// MARK: - Lists

namespace {

// A list written right after a paragraph line is read as part of that paragraph when it is
// numbered from anything but 1 or its first line is a bare marker, so it needs a blank line.
bool cannotInterruptParagraph(const ImportBlock& previous, const ImportBlock& nested,
                              std::string_view rendered) {
    const auto* list = nested.as<ImportBlock::List>();
    if (!list) return false;
    if (previous.is<ImportBlock::Code>() || previous.is<ImportBlock::Heading>() ||
        previous.is<ImportBlock::Rule>())
        return false;
    const std::string_view firstLine = rendered.substr(0, rendered.find('\n'));
    return (list->list.ordered && list->list.start != 1) || firstLine.find(' ') == std::string_view::npos;
}

struct RenderedBlock {
    const ImportBlock* block;
    Marker marker;
    std::string text;
};

} // namespace

std::optional<std::string> MarkdownWriter::Writer::list(const ImportList& list, Marker marker) const {
    if (list.items.empty()) return std::nullopt;
    // Items are rendered first: whether the list is loose depends on what they hold.
    std::vector<std::vector<RenderedBlock>> items;
    bool loose = false;
    for (const auto& item : list.items) {
        std::vector<RenderedBlock> rendered;
        for (std::size_t n = 0; n < item.blocks.size(); ++n) {
            const auto& b = item.blocks[n];
            if (n > 0 && !b.is<ImportBlock::List>()) loose = true;
            const Marker nestedMarker = rendered.empty()
                                            ? Marker::standard
                                            : markerAfter(rendered.back().block, rendered.back().marker, b);
            auto text = block(b, nestedMarker);
            if (!text || text->empty()) continue;
            if (!rendered.empty() && cannotInterruptParagraph(*rendered.back().block, b, *text)) loose = true;
            rendered.push_back({&b, nestedMarker, std::move(*text)});
        }
        items.push_back(std::move(rendered));
    }
    std::string out;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const auto& item = list.items[i];
        const bool alternate = marker == Marker::alternate;
        std::string itemMarker =
            list.ordered ? std::to_string(list.start + static_cast<std::int64_t>(i)) + (alternate ? ")" : ".")
                         : std::string(alternate ? "*" : "-");
        const std::string indent(itemMarker.size() + 1, ' ');
        if (item.checked) itemMarker += *item.checked ? " [x]" : " [ ]";

        std::string body;
        for (std::size_t n = 0; n < items[i].size(); ++n) {
            if (n > 0) body += (!loose && items[i][n].block->is<ImportBlock::List>()) ? "\n" : "\n\n";
            body += items[i][n].text;
        }
        std::string entry;
        const auto lines = split(body, '\n');
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (n == 0)
                entry = lines[n].empty() ? itemMarker : itemMarker + " " + std::string(lines[n]);
            else
                entry += lines[n].empty() ? "\n" : "\n" + indent + std::string(lines[n]);
        }
        if (i > 0) out += loose ? "\n\n" : "\n";
        out += entry;
    }
    return out;
}

// MARK: - Line starts

std::string MarkdownWriter::Writer::escapeLineStarts(std::string_view paragraph) {
    std::string out;
    bool firstLine = true;
    for (auto line : SplitPieces(paragraph, '\n')) {
        if (!firstLine) out += '\n';
        firstLine = false;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty()) continue;

        auto endsMarker = [&](std::size_t at) { return at == line.size() || line[at] == ' '; };
        std::size_t hashes = 0;
        while (hashes < line.size() && line[hashes] == '#')
            ++hashes;
        std::size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
            ++digits;

        if (hashes >= 1 && hashes <= 6 && endsMarker(hashes)) {
            out += '\\';
        } else if (line.front() == '>') {
            out += '\\';
        } else if ((line.front() == '-' || line.front() == '+') && endsMarker(1)) {
            out += '\\';
        } else if (line.front() == '-' && line.find_first_not_of("- ") == std::string_view::npos) {
            out += '\\';
        } else if (line.front() == '=' && line.find_first_not_of("= ") == std::string_view::npos) {
            // A line of "=" after another line of the paragraph would underline it as a heading.
            out += '\\';
        } else if (line.find('-') != std::string_view::npos &&
                   line.find_first_not_of("|:- ") == std::string_view::npos) {
            // Such a line under another would make the two a table header and its delimiter row.
            out += '\\';
        } else if (digits >= 1 && digits <= 9 && digits < line.size() &&
                   (line[digits] == '.' || line[digits] == ')') && endsMarker(digits + 1)) {
            out += line.substr(0, digits);
            out += '\\';
            line.remove_prefix(digits);
        }
        out += line;
    }
    return out;
}

} // namespace quillet
