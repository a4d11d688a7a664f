/*
 * Gives a node kind its name and gathers the text a reader sees from a subtree. `plainText` starts
 * an empty string and hands it to `appendPlainText`, which asks `ownPlainText` at each node
 * whether that node supplies text itself or leaves it to its children.
 */
#include "MarkdownRendering/Syntax/MarkdownNode.hpp"

#include <vector>

namespace quillet {

// The switch has no default, so a compiler that checks enum switches can report a kind added
// without a name. The results are string literals, which callers must not free.
const char* markdownNodeKindName(MarkdownNodeKind kind) {
    switch (kind) {
    case MarkdownNodeKind::document:
        return "document";
    case MarkdownNodeKind::blockQuote:
        return "blockQuote";
    case MarkdownNodeKind::orderedList:
        return "orderedList";
    case MarkdownNodeKind::unorderedList:
        return "unorderedList";
    case MarkdownNodeKind::listItem:
        return "listItem";
    case MarkdownNodeKind::codeBlock:
        return "codeBlock";
    case MarkdownNodeKind::htmlBlock:
        return "htmlBlock";
    case MarkdownNodeKind::customBlock:
        return "customBlock";
    case MarkdownNodeKind::paragraph:
        return "paragraph";
    case MarkdownNodeKind::heading:
        return "heading";
    case MarkdownNodeKind::thematicBreak:
        return "thematicBreak";
    case MarkdownNodeKind::table:
        return "table";
    case MarkdownNodeKind::tableHead:
        return "tableHead";
    case MarkdownNodeKind::tableBody:
        return "tableBody";
    case MarkdownNodeKind::tableRow:
        return "tableRow";
    case MarkdownNodeKind::tableCell:
        return "tableCell";
    case MarkdownNodeKind::text:
        return "text";
    case MarkdownNodeKind::softBreak:
        return "softBreak";
    case MarkdownNodeKind::lineBreak:
        return "lineBreak";
    case MarkdownNodeKind::inlineCode:
        return "inlineCode";
    case MarkdownNodeKind::inlineHTML:
        return "inlineHTML";
    case MarkdownNodeKind::customInline:
        return "customInline";
    case MarkdownNodeKind::emphasis:
        return "emphasis";
    case MarkdownNodeKind::strong:
        return "strong";
    case MarkdownNodeKind::strikethrough:
        return "strikethrough";
    case MarkdownNodeKind::link:
        return "link";
    case MarkdownNodeKind::image:
        return "image";
    }
    // Reached only for a value that matches none of the cases above.
    return "unknown";
}

const std::vector<std::optional<ColumnAlignment>>& MarkdownNode::noColumnAlignments() {
    // One empty list, built on first use and living until the program ends, so `columnAlignments`
    // can return a reference for nodes whose `alignments_` is null.
    static const std::vector<std::optional<ColumnAlignment>> none;
    return none;
}

std::string MarkdownNode::plainText() const {
    std::string out;
    appendPlainText(out);
    return out;
}

// Iterative, like every walk over a whole subtree, so that nesting depth costs no stack.
void MarkdownNode::appendPlainText(std::string& out) const {
    std::vector<const MarkdownNode*> pending{this};
    while (!pending.empty()) {
        const MarkdownNode* node = pending.back();
        pending.pop_back();
        // An engaged but empty view, such as that of an empty code block, still counts as the
        // node's own text and ends the descent here.
        if (const std::optional<std::string_view> own = node->ownPlainText()) {
            out += *own;
            continue;
        }
        // Children are pushed last to first because the stack pops the newest entry. For text "a",
        // a soft break and text "b", the pops run a, break, b and append "a b".
        for (const MarkdownNode* child = node->lastChild_; child; child = child->previous_)
            pending.push_back(child);
    }
}

std::optional<std::string_view> MarkdownNode::ownPlainText() const {
    // The kinds are listed instead of testing `literal_` for content, because links and images
    // keep their title in that field. They fall to the default, so their children are read and the
    // title stays out of the plain text.
    switch (kind_) {
    case MarkdownNodeKind::text:
    case MarkdownNodeKind::inlineCode:
    case MarkdownNodeKind::inlineHTML:
    case MarkdownNodeKind::codeBlock:
    case MarkdownNodeKind::htmlBlock:
        return literal_;
    case MarkdownNodeKind::softBreak:
        return " ";
    case MarkdownNodeKind::lineBreak:
        return "\n";
    default:
        return std::nullopt;
    }
}

} // namespace quillet
