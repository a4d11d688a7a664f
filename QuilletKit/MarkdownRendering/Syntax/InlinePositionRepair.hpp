// Puts the parser's inline source positions where the text really is. The parser counts the
// columns of a paragraph's inlines within the paragraph's content, which has lost each
// continuation line's indentation and container markers; it does not count the line that a
// backslash break ends; it gives code spans the range of their content only, without the
// backtick runs; and it ends a code span or raw HTML that spans lines at a column without the
// paragraph's own offset. The live editor maps every caret through these positions, so the
// typed tree carries the repaired ones. The repair rebuilds the paragraph's content lines from
// the source (container prefixes matched the way the parser matches them) and maps each
// reported position through them; single-line content only has its code spans widened.
#pragma once

#include <string_view>

namespace quillet {

class MarkdownNode;

class InlinePositionRepair {
public:
    InlinePositionRepair() = delete;

    enum class Scope {
        everything,  // every inline position and block start (the live editor maps carets)
        blockStarts, // only the starts of blocks (a page that shows no carets reads no more)
    };

    // `text` is exactly the text that was parsed into `root`.
    static void repair(MarkdownNode& root, std::string_view text, Scope scope = Scope::everything);
};

} // namespace quillet
