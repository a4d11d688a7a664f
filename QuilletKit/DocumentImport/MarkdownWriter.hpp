// Turns an ImportedDocument into the text of one Markdown note: YAML front matter, the body
// blocks, then the footnote definitions. Pure and synchronous: it reads only its arguments,
// writes no file, never fails, and may run on any number of threads at once. What it emits is
// CommonMark with tables, task items, strikethrough, footnotes, "==" highlight, "$" math and
// inline HTML where Markdown has no form (underline, super- and subscript, emphasis that
// markers cannot delimit, tables with spans or rich cells). Assets are referred to by name
// only; warnings never reach the note.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class MarkdownWriter {
public:
    // `assetDirectory` is the relative folder that asset images are referred to in (empty: none).
    static std::string markdown(const ImportedDocument& document, std::string_view assetDirectory);

    // The YAML block for the fields, or nothing when there are none or the verbatim body
    // already opens with its own front matter.
    static std::string frontMatter(const std::vector<MetadataField>& fields,
                                   const std::optional<std::string>& verbatim);
    // One front-matter value as written after "key: ".
    static std::string yamlValue(std::string_view value);
    static std::string body(const ImportedDocument& document, std::string_view assetDirectory);
    // The length of the longest run of `character` in the text, counted in characters.
    static std::size_t longestRun(char character, std::string_view text);

    // The block and inline rendering; one per call, holding only the asset folder.
    struct Writer {
        std::string assetDirectory;

        // The character just before or after a slice, absent at the ends of the enclosing text.
        using Neighbour = std::optional<std::string_view>;
        enum class Cell { outside, inTable };
        // A list right after another list of its kind takes the other marker ("*" or ")"), or the
        // parser would join the two into one.
        enum class Marker { standard, alternate };

        std::string blocks(const std::vector<ImportBlock>& blocks) const;
        // The blocks rendered and appended to `out`, which may hold text already.
        void appendBlocks(const std::vector<ImportBlock>& blocks, std::string& out) const;
        std::optional<std::string> block(const ImportBlock& block, Marker marker = Marker::standard) const;
        std::optional<std::string> list(const ImportList& list, Marker marker = Marker::standard) const;
        static std::string escapeLineStarts(std::string_view paragraph);

        // Inline rendering: a slice of inlines at a style level 0...9 (0 the link, 9 no style left).
        std::string render(const ImportInline* first, const ImportInline* last, int level, Neighbour before,
                           Neighbour after, Cell cell) const;
        std::string render(const ImportInlines& inlines, Cell cell) const;
        // Italic inside a bold run that opened with italic: a "*" between two letters could also
        // close the enclosing "**".
        enum class Enclosure { none, bold };
        static std::string wrap(std::string_view text, std::optional<InlineStyle::Flags> flag,
                                std::string_view link, Neighbour before, Neighbour after,
                                Enclosure enclosure = Enclosure::none);
        std::string codeSpan(const ImportInline* first, const ImportInline* last, Cell cell) const;
        std::string leaf(const ImportInline& inline_, Cell cell) const;
        static std::string escape(std::string_view text, Cell cell);
        // Escapes the first `count` characters of the list onto `out`; the ones after them are
        // only looked at, and `before` is the character before the first.
        static void escapeCharacters(const std::vector<std::string_view>& characters, std::size_t count,
                                     Neighbour before, Cell cell, std::string& out);
        // TeX between dollar signs is still read for raw HTML by a Markdown reader that knows
        // no formulas: a "<" that could open a tag is followed by a space, which TeX ignores.
        static std::string closedToHTML(std::string tex);
        static bool looksLikeEntity(const std::vector<std::string_view>& characters, std::size_t ampersand);
        std::string imagePath(const ImportInline::ImageSource& source) const;

        // Tables: a pipe table when every cell is one plain paragraph, else an HTML table.
        std::optional<std::string> table(const ImportTable& table) const;
        std::string gfmTable(const std::vector<const std::vector<ImportCell>*>& rows) const;
        std::string htmlTable(const std::vector<const std::vector<ImportCell>*>& rows) const;
        std::string cellHTML(const std::vector<ImportBlock>& blocks) const;
    };
};

} // namespace quillet
