// Writes thousands of generated documents and parses the Markdown back with cmark-gfm (tables,
// strikethrough and task lists on): the block structure, list depths, task states, table shapes
// and the plain text of every paragraph, heading and cell must survive. The texts are dense in
// characters Markdown gives meaning to, so escaping faults that no table of cases foresees
// show up as a changed structure or a changed text.
#include "DocumentImport/MarkdownWriter.hpp"
#include "ImportBuilders.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

using namespace quillet;
using namespace quillet::testing;

namespace {

// MARK: - Generator

class Generator {
public:
    // The seed is the only source of randomness, so one seed replays the same sequence of
    // documents with the same standard library. Adding, removing or reordering any draw changes
    // every document after it.
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    // Top-level blocks start at depth 0; block() and list() pass larger depths down to bound the
    // nesting.
    ImportedDocument document() {
        std::vector<ImportBlock> blocks;
        const int count = uniform(1, 6);
        for (int i = 0; i < count; ++i)
            blocks.push_back(block(0));
        return doc(std::move(blocks));
    }

private:
    std::mt19937 random_;

    // Both ends are inclusive: uniform(0, 9) has ten outcomes.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    // The list must not be empty, or the range would be 0 to -1, which the distribution does not
    // allow. The result refers into the list, so a temporary list must outlive its use.
    template <typename T> const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(uniform(0, static_cast<int>(items.size()) - 1))];
    }

    // About four joins in ten have no space, so tokens fuse into new markup: "*" next to "*" reads
    // as "**", and "1." may touch a word or stand apart from it. Tokens that end in a space can
    // also produce double spaces.
    std::string words() {
        static const std::vector<std::string> tokens = {
            "foo",  "bar",   "x1",    "snake_case", "_lead", "trail_", "中文", "加粗",  "测试", "。",
            "，",   "「",    "」",    "(",          ")",     "!",      "?",    ".",     "-",    "+",
            "#",    ">",     "*",     "_",          "[",     "]",      "<",    "&",     "~",    "=",
            "$",    "|",     "`",     "\\",         "1.",    "2)",     "10.",  "&amp;", "AT&T", "x<y",
            "a~~b", "==",    "**",    "---",        "- ",    "+ ",     "# ",   "> ",    "<div", "</p>",
            "&#1;", "(bar)", "\"q\"", "'",          "9",     "42.",    "é",    "ü",     "x^2",  "~~x~~"};
        std::string out;
        const int n = uniform(1, 5);
        for (int i = 0; i < n; ++i) {
            if (i > 0 && chance(0.6)) out += ' ';
            out += pick(tokens);
        }
        return out;
    }

    // Each flag is drawn on its own, so combinations such as bold with code occur, and
    // neighbouring runs often differ in style, which makes emphasis open and close in the middle
    // of words.
    InlineStyle::Flags flags() {
        Flags f;
        if (chance(0.25)) f.insert(Flags::bold);
        if (chance(0.25)) f.insert(Flags::italic);
        if (chance(0.15)) f.insert(Flags::strikethrough);
        if (chance(0.15)) f.insert(Flags::code);
        if (chance(0.05)) f.insert(Flags::underline);
        if (chance(0.05)) f.insert(Flags::superscript);
        return f;
    }

    // With breaks false, or for the first inline, kind 0 falls through to ordinary text. Kinds 1
    // and 2 give math and images, one draw in twenty each, and all the rest is text.
    ImportInlines inlines(bool breaks) {
        static const std::vector<std::string> links = {"https://e.example/a", "https://e.example/b c(d)",
                                                       "rel/p.md"};
        ImportInlines out;
        const int n = uniform(1, 6);
        for (int i = 0; i < n; ++i) {
            const int kind = uniform(0, 19);
            std::optional<std::string> link;
            if (chance(0.15)) link = pick(links);
            if (kind == 0 && breaks && i > 0)
                // A break may carry the emphasis of the text around it, as a word processor's does.
                out.push_back(br(chance(0.5) ? flags() : Flags()));
            else if (kind == 1)
                out.push_back(math(pick(std::vector<std::string>{"x^2", "a+b", " y "})));
            else if (kind == 2)
                out.push_back(urlImage("https://e.example/i (1).png", words()));
            else
                out.push_back(text(words(), flags(), link));
            // Text already received the link when it was built; this line matters for breaks, math
            // and images, which are made without one.
            if (!out.empty() && link) out.back().style.link = link;
        }
        // Paragraphs that render nothing would be dropped; keep one visible letter.
        if (trimmed(out).empty()) out.push_back(text("z"));
        return out;
    }

    // The parser does not recognise task items inside block quotes, so none are made there.
    ImportBlock list(int depth, bool inQuote) {
        // Every item opens with a paragraph, so a marker always has text beside it. Further
        // paragraphs, a nested list and code follow at random, giving both tight and loose lists.
        const bool ordered = chance(0.5);
        std::vector<ImportListItem> items;
        const int n = uniform(1, 3);
        // Drawn once per list: either all items have a checkbox or none has, and only the state
        // varies from item to item.
        const bool task = !inQuote && chance(0.3);
        for (int i = 0; i < n; ++i) {
            ImportListItem it;
            it.blocks.push_back(para(inlines(true)));
            if (chance(0.2)) it.blocks.push_back(para(inlines(true)));
            // Recursion stops at depth 3, so a list begun at depth 0 nests at most four levels.
            if (depth < 3 && chance(0.3)) it.blocks.push_back(list(depth + 1, inQuote));
            if (chance(0.1)) it.blocks.push_back(code());
            if (task) it.checked = chance(0.5);
            items.push_back(std::move(it));
        }
        // Ordered lists start anywhere from 0 to 12. Any start other than 1 matters to the
        // looseness rule in expectedBlock.
        return ImportBlock::list(ImportList(ordered, ordered ? uniform(0, 12) : 1, std::move(items)));
    }

    // The lines include backtick and tilde fences, so a fence that is too short would close early
    // and spill the rest out as other blocks. Zero lines gives an empty block; otherwise the text
    // ends in a newline.
    ImportBlock code() {
        static const std::vector<std::string> lines = {
            "let a = 1", "```", "````` five", "~~~", "    indented", "", "# not", "- x", "$$", "<div>"};
        std::string text;
        const int n = uniform(0, 4);
        for (int i = 0; i < n; ++i)
            text += pick(lines) + "\n";
        return ImportBlock::code(chance(0.5) ? std::optional<std::string>("cpp") : std::nullopt, text);
    }

    // The first row has the full width and later rows may be shorter, which exercises padding.
    // Some cells have no blocks at all.
    ImportBlock tableBlock() {
        const int rows = uniform(1, 4);
        const int columns = uniform(1, 3);
        std::vector<std::vector<ImportCell>> cells;
        for (int r = 0; r < rows; ++r) {
            std::vector<ImportCell> row;
            const int width = r == 0 ? columns : uniform(1, columns);
            for (int c = 0; c < width; ++c)
                row.push_back(chance(0.15) ? ImportCell{} : cell({para(inlines(true))}));
            cells.push_back(std::move(row));
        }
        return table(std::move(cells));
    }

    // Lists and quotes are made only below depth 2; deeper draws become paragraphs, so the
    // recursion ends. Once inside a quote, inQuote stays true for everything nested there.
    ImportBlock block(int depth, bool inQuote = false) {
        switch (uniform(0, 9)) {
        case 0:
            // Levels 0, 7 and 8 lie outside Markdown's range on purpose of the draw: expectedBlock
            // clamps them to 1, 6 and 6.
            return ImportBlock::heading(uniform(0, 8), inlines(true));
        case 1:
            return depth < 2 ? list(depth, inQuote) : para(inlines(true));
        case 2: {
            if (depth >= 2) return para(inlines(false));
            std::vector<ImportBlock> nested;
            const int n = uniform(1, 3);
            for (int i = 0; i < n; ++i)
                nested.push_back(block(depth + 1, true));
            return ImportBlock::quote(std::move(nested));
        }
        case 3:
            return code();
        case 4:
            return tableBlock();
        case 5:
            return ImportBlock::rule();
        default:
            return para(inlines(true));
        }
    }
};

// MARK: - Expected and parsed shapes

// Spaces next to a line break and at either end carry no meaning after parsing.
std::string normalized(std::string text) {
    // Inner runs of spaces keep their length; only those at an edge or beside a newline go. For
    // example "a  b \n c " becomes "a  b\nc". Both sides of the comparison pass through here, so
    // the rule must stay the same for both.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            std::size_t end = text.find_first_not_of(' ', i);
            const bool atEdge =
                out.empty() || out.back() == '\n' || end == std::string::npos || text[end] == '\n';
            if (!atEdge) out.append(end - i, ' ');
            // Stops one short of the next character because the loop adds one. When only spaces
            // remain, this ends the loop.
            i = (end == std::string::npos ? text.size() : end) - 1;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Styles and links add nothing to the result, matching inlineText, so the comparison covers text
// and not emphasis. A newline inside a text run counts as a space in a paragraph, while a line
// break inline counts as a newline.
std::string expectedText(const ImportInlines& inlines, bool inTable) {
    std::string out;
    for (const auto& i : trimmed(inlines)) {
        if (auto* t = i.textValue()) {
            for (char c : *t)
                out += c == '\n' ? (inTable ? '\x01' : ' ') : c;
        } else if (auto* m = std::get_if<ImportInline::Math>(&i.content)) {
            // Outer spaces are dropped, so " y " is expected as "$y$". The dollars stay because
            // the parser has no math syntax and returns them as plain text.
            std::string source(m->tex);
            source.erase(0, source.find_first_not_of(' '));
            source.erase(source.find_last_not_of(' ') + 1);
            out += "$" + source + "$";
        } else if (auto* image = std::get_if<ImportInline::Image>(&i.content)) {
            out += image->alt;
        } else if (i.isLineBreak()) {
            out += inTable ? '\x01' : '\n';
        }
    }
    // In a cell a break is "<br>", raw HTML that carries no text of its own.
    std::erase(out, '\x01');
    return normalized(out);
}

// Expected and parsed documents are both flattened to one tagged notation, such as "P:foo" for a
// paragraph or "I[x]" for a ticked item, and compared as strings. A change to a tag here must be
// made in parsedBlocks too. Declared early because lists and quotes recurse through it.
void expectedBlocks(const std::vector<ImportBlock>& blocks, std::string& out);

void expectedBlock(const ImportBlock& block, std::string& out) {
    // A heading is one line in the notation, so each break becomes a space before the text is
    // built.
    if (auto* h = block.as<ImportBlock::Heading>()) {
        ImportInlines flat;
        for (auto i : h->inlines)
            flat.push_back(i.isLineBreak() ? text(" ") : i);
        out += "H" + std::to_string(std::clamp<std::int64_t>(h->level, 1, 6)) + ":" +
               expectedText(flat, false) + "\n";
    } else if (auto* p = block.as<ImportBlock::Paragraph>()) {
        out += "P:" + expectedText(p->inlines, false) + "\n";
    } else if (auto* l = block.as<ImportBlock::List>()) {
        // A numbered list from other than 1 cannot follow a paragraph line directly, so the
        // writer parts them with a blank line and the list becomes loose.
        const bool loose =
            std::any_of(l->list.items.begin(), l->list.items.end(), [](const ImportListItem& it) {
                // One such item makes the whole list loose. A paragraph followed by a nested list
                // starting at 1 stays tight; the same with a start of 3, or with a second
                // paragraph, is loose. An item with a single block never triggers it.
                for (std::size_t n = 1; n < it.blocks.size(); ++n) {
                    const auto* nested = it.blocks[n].as<ImportBlock::List>();
                    if (!nested) return true;
                    if (nested->list.ordered && nested->list.start != 1 &&
                        !it.blocks[n - 1].is<ImportBlock::Code>())
                        return true;
                }
                return false;
            });
        out += std::string("L") + (l->list.ordered ? "1 start " + std::to_string(l->list.start) : "-") +
               (loose ? " loose" : " tight") + "\n";
        for (const auto& item : l->list.items) {
            out += std::string("I") + (item.checked ? (*item.checked ? "[x]" : "[ ]") : "") + "\n";
            expectedBlocks(item.blocks, out);
        }
        out += "/L\n";
    } else if (auto* q = block.as<ImportBlock::Quote>()) {
        out += "Q\n";
        expectedBlocks(q->blocks, out);
        out += "/Q\n";
    } else if (auto* c = block.as<ImportBlock::Code>()) {
        std::string text = c->text;
        // The parser's literal ends in a newline and parsedBlocks adds another, hence the two
        // below after removing one here. "a\n" gives "C:a" plus two newlines; an empty text and a
        // lone newline are both expected as one blank line.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        out += "C" + c->language.value_or("") + ":" + text + "\n\n";
    } else if (auto* t = block.as<ImportBlock::Table>()) {
        // Rows are padded to the widest one, as the parser fills short rows with empty cells. With
        // three columns, a row holding only "a" becomes "R|a||".
        std::size_t columns = 0;
        for (const auto& row : t->table.rows)
            columns = std::max(columns, row.size());
        out += "T\n";
        for (const auto& row : t->table.rows) {
            out += "R";
            for (std::size_t c = 0; c < columns; ++c) {
                // Only a cell's first block is read, and only if it is a paragraph, which covers
                // what tableBlock makes. Missing and empty cells both give empty text.
                const auto* p = c < row.size() && !row[c].blocks.empty()
                                    ? row[c].blocks[0].as<ImportBlock::Paragraph>()
                                    : nullptr;
                out += "|" + (p ? expectedText(p->inlines, true) : std::string());
            }
            out += "\n";
        }
        out += "/T\n";
    } else if (block.is<ImportBlock::Rule>()) {
        out += "HR\n";
    }
}

void expectedBlocks(const std::vector<ImportBlock>& blocks, std::string& out) {
    for (const auto& b : blocks)
        expectedBlock(b, out);
}

// Names are compared instead of enum constants because the table and task item types come from
// extensions that register them at run time.
std::string type(cmark_node* node) {
    return cmark_node_get_type_string(node);
}

// Emphasis, links, strikethrough and images are entered through the default case, so an image
// yields its alt text. Soft and hard breaks both count as a newline.
void inlineText(cmark_node* node, std::string& out) {
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
            out += cmark_node_get_literal(child);
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            out += '\n';
            break;
        // Skipping raw HTML makes "<br>" in cells vanish, as expectedText assumes. It also means
        // that text wrongly taken for a tag goes missing and shows up as a difference.
        case CMARK_NODE_HTML_INLINE:
            break;
        default:
            inlineText(child, out);
        }
    }
}

std::string parsedText(cmark_node* node) {
    std::string out;
    inlineText(node, out);
    return normalized(out);
}

void parsedBlocks(cmark_node* parent, std::string& out) {
    for (cmark_node* node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
        const std::string kind = type(node);
        if (kind == "paragraph")
            out += "P:" + parsedText(node) + "\n";
        else if (kind == "heading")
            out += "H" + std::to_string(cmark_node_get_heading_level(node)) + ":" + parsedText(node) + "\n";
        else if (kind == "list") {
            const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            out += std::string("L") +
                   (ordered ? "1 start " + std::to_string(cmark_node_get_list_start(node)) : "-") +
                   (cmark_node_get_list_tight(node) ? " tight" : " loose") + "\n";
            for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
                // With the extension attached, an item with a checkbox has the type "tasklist"
                // instead of the plain item type, so a lost or invented checkbox changes this
                // line.
                out += "I";
                if (type(item) == "tasklist")
                    out += cmark_gfm_extensions_get_tasklist_item_checked(item) ? "[x]" : "[ ]";
                out += "\n";
                parsedBlocks(item, out);
            }
            out += "/L\n";
        } else if (kind == "block_quote") {
            out += "Q\n";
            parsedBlocks(node, out);
            out += "/Q\n";
        } else if (kind == "code_block") {
            out += "C" + std::string(cmark_node_get_fence_info(node)) + ":" + cmark_node_get_literal(node) +
                   "\n";
        } else if (kind == "table") {
            out += "T\n";
            for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
                out += "R";
                for (cmark_node* c = cmark_node_first_child(row); c; c = cmark_node_next(c))
                    out += "|" + parsedText(c);
                out += "\n";
            }
            out += "/T\n";
        } else if (kind == "thematic_break") {
            out += "HR\n";
        } else {
            // expectedBlock writes no "?" tag, so an unforeseen block, such as an HTML block, is
            // reported by name as a mismatch.
            out += "?" + kind + "\n";
        }
    }
}

std::string parsedShape(const std::string& markdown) {
    // Must come before the lookups below, which find only registered extensions. The extensions in
    // turn must be attached before any text is fed.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* document = cmark_parser_finish(parser);
    std::string out;
    // The literals read here belong to the tree, so the shape is copied out before the tree is
    // freed. Finishing the parse hands the tree to the caller, which is why it is freed apart from
    // the parser.
    parsedBlocks(document, out);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return out;
}

// Shows the first differing line of each string. For "P:a\nP:b\n" against "P:a\nP:c\n" the
// mismatch is at 6 and the line starts at 4, giving "P:b" and "P:c".
std::string firstDifference(const std::string& expected, const std::string& parsed) {
    std::size_t at = 0;
    while (at < expected.size() && at < parsed.size() && expected[at] == parsed[at])
        ++at;
    // Searching from at - 1 keeps a mismatch on a newline within the line it ends. Everything
    // before the mismatch is equal, so the start found in one string holds for both, even if one
    // ends there.
    const std::size_t line = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    return "\n  expected: " + expected.substr(start, expected.find('\n', at) - start) +
           "\n  parsed:   " + parsed.substr(start, parsed.find('\n', at) - start);
}

} // namespace

TEST(MarkdownRoundTrip, GeneratedDocumentsParseBackToWhatWasWritten) {
    const char* seedText = std::getenv("QUILLET_ROUND_TRIP_SEED");
    const char* countText = std::getenv("QUILLET_ROUND_TRIP_COUNT");
    // Both variables must be numeric, since the conversions throw otherwise. One generator serves
    // the whole run, so replaying document n needs the same seed and a count above n.
    Generator generator(seedText ? static_cast<std::uint32_t>(std::stoul(seedText)) : 20240611u);
    const int count = countText ? std::stoi(countText) : 3000;
    int failures = 0;
    // Stops after five failures, as each one prints the full document and both shapes.
    for (int n = 0; n < count && failures < 5; ++n) {
        const ImportedDocument document = generator.document();
        std::string expected;
        expectedBlocks(document.blocks, expected);
        const std::string markdown = MarkdownWriter::markdown(document, "");
        const std::string parsed = parsedShape(markdown);
        if (parsed != expected) {
            // ADD_FAILURE does not end the test, so later documents are still checked.
            ++failures;
            ADD_FAILURE() << "document " << n << ", first difference: " << firstDifference(expected, parsed)
                          << "\n--- markdown ---\n"
                          << markdown << "--- expected ---\n"
                          << expected << "--- parsed ---\n"
                          << parsed;
        }
    }
}
