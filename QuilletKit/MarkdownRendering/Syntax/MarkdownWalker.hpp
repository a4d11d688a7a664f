// The walker over the syntax tree: one visit per node kind, each of which by default visits
// the node's children in order. A pass overrides the visits it cares about and calls
// `descendInto` where it wants the children walked. `forEachNode` is the plain pre-order walk
// for passes that only collect.
#pragma once

#include "MarkdownRendering/Syntax/MarkdownNode.hpp"

#include <vector>

namespace quillet {

class MarkdownWalker {
public:
    virtual ~MarkdownWalker() = default;

    // Dispatches to the visit of the node's kind.
    void visit(const MarkdownNode& node);
    // Visits the node's children in order.
    void descendInto(const MarkdownNode& node);

protected:
    MarkdownWalker() = default;
    MarkdownWalker(const MarkdownWalker&) = default;
    MarkdownWalker& operator=(const MarkdownWalker&) = default;

    virtual void visitDocument(const MarkdownNode& node) { descendInto(node); }
    virtual void visitBlockQuote(const MarkdownNode& node) { descendInto(node); }
    virtual void visitOrderedList(const MarkdownNode& node) { descendInto(node); }
    virtual void visitUnorderedList(const MarkdownNode& node) { descendInto(node); }
    virtual void visitListItem(const MarkdownNode& node) { descendInto(node); }
    virtual void visitCodeBlock(const MarkdownNode& node) { descendInto(node); }
    virtual void visitHTMLBlock(const MarkdownNode& node) { descendInto(node); }
    virtual void visitCustomBlock(const MarkdownNode& node) { descendInto(node); }
    virtual void visitParagraph(const MarkdownNode& node) { descendInto(node); }
    virtual void visitHeading(const MarkdownNode& node) { descendInto(node); }
    virtual void visitThematicBreak(const MarkdownNode& node) { descendInto(node); }
    virtual void visitTable(const MarkdownNode& node) { descendInto(node); }
    virtual void visitTableHead(const MarkdownNode& node) { descendInto(node); }
    virtual void visitTableBody(const MarkdownNode& node) { descendInto(node); }
    virtual void visitTableRow(const MarkdownNode& node) { descendInto(node); }
    virtual void visitTableCell(const MarkdownNode& node) { descendInto(node); }
    virtual void visitText(const MarkdownNode& node) { descendInto(node); }
    virtual void visitSoftBreak(const MarkdownNode& node) { descendInto(node); }
    virtual void visitLineBreak(const MarkdownNode& node) { descendInto(node); }
    virtual void visitInlineCode(const MarkdownNode& node) { descendInto(node); }
    virtual void visitInlineHTML(const MarkdownNode& node) { descendInto(node); }
    virtual void visitCustomInline(const MarkdownNode& node) { descendInto(node); }
    virtual void visitEmphasis(const MarkdownNode& node) { descendInto(node); }
    virtual void visitStrong(const MarkdownNode& node) { descendInto(node); }
    virtual void visitStrikethrough(const MarkdownNode& node) { descendInto(node); }
    virtual void visitLink(const MarkdownNode& node) { descendInto(node); }
    virtual void visitImage(const MarkdownNode& node) { descendInto(node); }
};

// Calls `function(node)` for the node and every descendant, in document order. Returning
// false from the function skips that node's children.
template <typename Function> void forEachNode(const MarkdownNode& root, Function&& function) {
    std::vector<const MarkdownNode*> pending{&root};
    while (!pending.empty()) {
        const MarkdownNode* node = pending.back();
        pending.pop_back();
        if (!function(*node)) continue;
        for (const MarkdownNode* child = node->lastChild(); child; child = child->previousSibling()) {
            pending.push_back(child);
        }
    }
}

} // namespace quillet
