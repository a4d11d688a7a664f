/*
 * Drives a pass over the syntax tree by turning each node's kind into a virtual call. `visit`
 * picks the call, whose default body calls `descendInto`, which in turn calls `visit` for each
 * child. An override that does not call `descendInto` therefore ends the walk at that node. The
 * recursion uses stack in proportion to the depth of the tree, which the document bounds when it
 * is built.
 */
#include "MarkdownRendering/Syntax/MarkdownWalker.hpp"

namespace quillet {

void MarkdownWalker::visit(const MarkdownNode& node) {
    // Each kind needs its own case: one without a case would match nothing here, and its whole
    // subtree would be passed over silently.
    switch (node.kind()) {
    case MarkdownNodeKind::document:
        visitDocument(node);
        return;
    case MarkdownNodeKind::blockQuote:
        visitBlockQuote(node);
        return;
    case MarkdownNodeKind::orderedList:
        visitOrderedList(node);
        return;
    case MarkdownNodeKind::unorderedList:
        visitUnorderedList(node);
        return;
    case MarkdownNodeKind::listItem:
        visitListItem(node);
        return;
    case MarkdownNodeKind::codeBlock:
        visitCodeBlock(node);
        return;
    case MarkdownNodeKind::htmlBlock:
        visitHTMLBlock(node);
        return;
    case MarkdownNodeKind::customBlock:
        visitCustomBlock(node);
        return;
    case MarkdownNodeKind::paragraph:
        visitParagraph(node);
        return;
    case MarkdownNodeKind::heading:
        visitHeading(node);
        return;
    case MarkdownNodeKind::thematicBreak:
        visitThematicBreak(node);
        return;
    case MarkdownNodeKind::table:
        visitTable(node);
        return;
    case MarkdownNodeKind::tableHead:
        visitTableHead(node);
        return;
    case MarkdownNodeKind::tableBody:
        visitTableBody(node);
        return;
    case MarkdownNodeKind::tableRow:
        visitTableRow(node);
        return;
    case MarkdownNodeKind::tableCell:
        visitTableCell(node);
        return;
    case MarkdownNodeKind::text:
        visitText(node);
        return;
    case MarkdownNodeKind::softBreak:
        visitSoftBreak(node);
        return;
    case MarkdownNodeKind::lineBreak:
        visitLineBreak(node);
        return;
    case MarkdownNodeKind::inlineCode:
        visitInlineCode(node);
        return;
    case MarkdownNodeKind::inlineHTML:
        visitInlineHTML(node);
        return;
    case MarkdownNodeKind::customInline:
        visitCustomInline(node);
        return;
    case MarkdownNodeKind::emphasis:
        visitEmphasis(node);
        return;
    case MarkdownNodeKind::strong:
        visitStrong(node);
        return;
    case MarkdownNodeKind::strikethrough:
        visitStrikethrough(node);
        return;
    case MarkdownNodeKind::link:
        visitLink(node);
        return;
    case MarkdownNodeKind::image:
        visitImage(node);
        return;
    }
}

// Starts at the children, not at the node itself, so an override can call it with its own node.
// Calling `visit` there instead would dispatch to the same override again without end. For a leaf
// the loop does not run.
void MarkdownWalker::descendInto(const MarkdownNode& node) {
    for (const MarkdownNode& child : node.children())
        visit(child);
}

} // namespace quillet
