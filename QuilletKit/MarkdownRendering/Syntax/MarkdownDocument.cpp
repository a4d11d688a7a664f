// Builds the typed tree from cmark-gfm's nodes in one iterative walk, then frees the parser's
// tree. Containers nested deeper than `maximumDepth` get no node of their own: their content
// joins the deepest container kept, so recursive passes over the tree have a bounded depth.
// Tables are reshaped on the way: the head row becomes a `tableHead` holding its cells, and
// the other rows are gathered under one `tableBody`.
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"

#include "MarkdownRendering/Syntax/InlinePositionRepair.hpp"
#include "MarkdownRendering/Syntax/ParserArena.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmark-gfm/node.h>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace quillet {

namespace {

constexpr int parseOptions = CMARK_OPT_SOURCEPOS;
constexpr const char* extensionNames[] = {"table", "strikethrough", "tasklist"};

// The table extension appends each cell of a row by walking the row's cells so far, so a row
// costs the square of its cells: one line of 50,000 "|" takes seconds. No real table comes
// near this many columns; a text with such a line is parsed without tables.
constexpr std::size_t maximumPipesPerLine = 2000;

bool everyLineFitsATable(std::string_view text) {
    // Most text holds few pipes: they are found by a byte search, not counted byte by byte.
    std::size_t total = 0;
    for (std::size_t at = text.find('|'); at != std::string_view::npos && total <= maximumPipesPerLine;
         at = text.find('|', at + 1))
        ++total;
    if (total <= maximumPipesPerLine) return true;
    // A line's count starts again where a newline lies between two pipes; only the bytes
    // between pipes are searched for one.
    std::size_t pipes = 0;
    for (std::size_t at = text.find('|'), after = 0; at != std::string_view::npos;
         after = at + 1, at = text.find('|', after)) {
        if (std::memchr(text.data() + after, '\n', at - after) != nullptr) pipes = 0;
        if (++pipes > maximumPipesPerLine) return false;
    }
    return true;
}

// Whether the parser must replace ill-formed UTF-8 in the text: any byte sequence that is not
// well-formed UTF-8 (overlong forms, surrogates and scalars past U+10FFFF included) or a NUL.
// The parser's own check costs about a dozen instructions per byte of every line; text that
// passes this one (nearly all of it) is parsed unchecked, and comes out the same, because the
// check changes nothing in well-formed text.
bool needsUTF8Repair(std::string_view text) {
    return !text.empty() &&
           (std::memchr(text.data(), 0, text.size()) != nullptr || !unicode::isValidUTF8(text));
}

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// The parser keeps the extensions' inline trigger characters ("~" of strikethrough) in one
// process-wide table that every parse switches on when it starts and off again when it
// finishes; two parses at once would switch them off under each other and "~~a~~" would
// come out as plain text. So parses take turns; building the typed tree does not.
std::mutex parseMutex;

cmark_node* parseWithCmark(std::string_view text, cmark_mem* memory) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    const int options = parseOptions | (needsUTF8Repair(text) ? CMARK_OPT_VALIDATE_UTF8 : 0);
    const bool tables = everyLineFitsATable(text);
    std::lock_guard lock(parseMutex);
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new_with_mem(options, memory));
    for (const char* name : extensionNames) {
        if (!tables && std::string_view(name) == "table") continue;
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser.get(), extension);
        }
    }
    cmark_parser_feed(parser.get(), text.data(), text.size());
    return cmark_parser_finish(parser.get());
}

std::optional<SourceRange> rangeOf(const cmark_node* node) {
    const int startLine = node->start_line;
    const int startColumn = node->start_column;
    if (startLine <= 0 || startColumn <= 0) return std::nullopt;
    int endLine = node->end_line;
    int endColumn = node->end_column;
    if (endLine < startLine) {
        endLine = startLine;
        endColumn = startColumn - 1;
    }
    // The parser's end column is inclusive; ours is one past it.
    return SourceRange{{startLine, startColumn}, {endLine, endColumn + 1}};
}

// A node's text as the parser holds it. The accessors of the parser's interface hand out
// NUL-terminated copies, allocating one per node; the node layout comes from the header
// installed with the very library linked, and the view is copied while the tree lives.
std::string_view chunkText(const cmark_chunk& chunk) {
    if (chunk.data == nullptr || chunk.len <= 0) return {};
    return {reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.len)};
}

} // namespace

namespace {

// The blocks of the documents this thread let go, for its next parses. A document that goes
// away leaves room for twice its own blocks (at least `minimumKept`, at most `maximumKept`):
// rendering the same large document again reuses its memory, and after a small one the pool
// shrinks back, so a thread does not hold a huge document's memory for good.
class BlockPool {
public:
    static constexpr std::size_t minimumKept = 128;  // 4 MB
    static constexpr std::size_t maximumKept = 4096; // 128 MB

    MarkdownDocument::Block take() {
        if (free_.empty()) return std::make_unique_for_overwrite<std::byte[]>(MarkdownDocument::blockBytes);
        MarkdownDocument::Block block = std::move(free_.back());
        free_.pop_back();
        return block;
    }
    void give(std::vector<MarkdownDocument::Block>& first, std::vector<MarkdownDocument::Block>& second) {
        const std::size_t kept = std::clamp(2 * (first.size() + second.size()), minimumKept, maximumKept);
        for (auto* blocks : {&first, &second})
            for (MarkdownDocument::Block& block : *blocks)
                if (free_.size() < kept) free_.push_back(std::move(block));
        if (free_.size() > kept) free_.resize(kept);
        first.clear();
        second.clear();
    }

private:
    std::vector<MarkdownDocument::Block> free_;
};

// Set once this thread's pool is gone (at thread exit): documents destroyed after it, static
// ones included, free their blocks directly.
thread_local bool blockPoolGone = false;

struct ThreadBlockPool : BlockPool {
    ~ThreadBlockPool() { blockPoolGone = true; }
};

BlockPool* blockPool() {
    if (blockPoolGone) return nullptr;
    thread_local ThreadBlockPool pool;
    return &pool;
}

MarkdownDocument::Block takeBlock() {
    if (BlockPool* pool = blockPool()) return pool->take();
    return std::make_unique_for_overwrite<std::byte[]>(MarkdownDocument::blockBytes);
}

void giveBlocks(std::vector<MarkdownDocument::Block>& first, std::vector<MarkdownDocument::Block>& second) {
    if (BlockPool* pool = blockPool()) pool->give(first, second);
    first.clear();
    second.clear();
}

} // namespace

MarkdownDocument::MarkdownDocument(MarkdownDocument&& other) noexcept
    : nodeBlocks_(std::move(other.nodeBlocks_)), count_(std::exchange(other.count_, 0)),
      textBlocks_(std::move(other.textBlocks_)), largeTexts_(std::move(other.largeTexts_)),
      tableAlignments_(std::move(other.tableAlignments_)), textFree_(std::exchange(other.textFree_, 0)),
      textNext_(std::exchange(other.textNext_, nullptr)) {
    other.nodeBlocks_.clear();
    other.textBlocks_.clear();
    other.largeTexts_.clear();
    other.tableAlignments_.clear();
}

MarkdownDocument& MarkdownDocument::operator=(MarkdownDocument&& other) noexcept {
    if (this == &other) return *this;
    release();
    nodeBlocks_ = std::move(other.nodeBlocks_);
    count_ = std::exchange(other.count_, 0);
    textBlocks_ = std::move(other.textBlocks_);
    largeTexts_ = std::move(other.largeTexts_);
    tableAlignments_ = std::move(other.tableAlignments_);
    textFree_ = std::exchange(other.textFree_, 0);
    textNext_ = std::exchange(other.textNext_, nullptr);
    other.nodeBlocks_.clear();
    other.textBlocks_.clear();
    other.largeTexts_.clear();
    other.tableAlignments_.clear();
    return *this;
}

MarkdownDocument::~MarkdownDocument() {
    release();
}

// Nodes own nothing, so their memory is handed on without a pass over them: a large
// document's nodes are far more than the caches hold, and such a pass would read them all
// once more only to find nothing to do.
static_assert(std::is_trivially_destructible_v<MarkdownNode>);

void MarkdownDocument::release() {
    count_ = 0;
    tableAlignments_.clear();
    // A document may go away on another thread than the one that parsed it; its blocks then
    // serve that thread's parses.
    giveBlocks(nodeBlocks_, textBlocks_);
    largeTexts_.clear();
    textFree_ = 0;
    textNext_ = nullptr;
}

MarkdownNode& MarkdownDocument::newNode() {
    const std::size_t slot = count_ % nodesPerBlock;
    if (slot == 0) nodeBlocks_.push_back(takeBlock());
    MarkdownNode* node =
        new (reinterpret_cast<MarkdownNode*>(nodeBlocks_.back().get()) + slot) MarkdownNode();
    ++count_;
    return *node;
}

std::string_view MarkdownDocument::keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > blockBytes / 4) {
        largeTexts_.push_back(std::make_unique_for_overwrite<std::byte[]>(text.size()));
        char* start = reinterpret_cast<char*>(largeTexts_.back().get());
        std::copy(text.begin(), text.end(), start);
        return {start, text.size()};
    }
    if (text.size() > textFree_) {
        textBlocks_.push_back(takeBlock());
        textNext_ = textBlocks_.back().get();
        textFree_ = blockBytes;
    }
    char* start = reinterpret_cast<char*>(textNext_);
    std::copy(text.begin(), text.end(), start);
    textNext_ += text.size();
    textFree_ -= text.size();
    return {start, text.size()};
}

class MarkdownTreeBuilder {
public:
    static MarkdownDocument build(cmark_node* root) {
        MarkdownTreeBuilder builder;
        builder.convert(root);
        return std::move(builder.document_);
    }

private:
    MarkdownNode* allocate() { return &document_.newNode(); }

    std::string_view text(const cmark_chunk& chunk) { return document_.keep(chunkText(chunk)); }

    static void append(MarkdownNode* parent, MarkdownNode* child) {
        child->parent_ = parent;
        child->previous_ = parent->lastChild_;
        if (parent->lastChild_)
            parent->lastChild_->next_ = child;
        else
            parent->firstChild_ = child;
        parent->lastChild_ = child;
        ++parent->childCount_;
    }

    // A walk over the parser's nodes in document order by their links, as the parser's own
    // iterator walks them but without a call for every step: every node is entered, and a
    // container (see `isContainer`) is left once its children are done.
    void convert(cmark_node* root) {
        std::vector<MarkdownNode*> open;    // the parser's open containers; null for those left out
        std::vector<MarkdownNode*> parents; // the open containers that have a node
        auto leave = [&] {
            MarkdownNode* closed = open.back();
            open.pop_back();
            if (closed == nullptr) return;
            parents.pop_back();
            if (closed->kind_ == MarkdownNodeKind::table) finishTable(closed);
        };
        cmark_node* source = root;
        while (source != nullptr) {
            const bool container = isContainer(source);
            if (container && parents.size() > MarkdownDocument::maximumDepth) {
                open.push_back(nullptr); // its content goes to the deepest container kept
            } else {
                MarkdownNode* node = allocate();
                fill(node, source);
                if (!parents.empty()) append(parentFor(parents.back(), node), node);
                if (container) {
                    open.push_back(node);
                    parents.push_back(node);
                }
            }
            if (container && source->first_child != nullptr) {
                source = source->first_child;
                continue;
            }
            if (container) leave();
            // Up past the containers whose last child this was, leaving each.
            while (source != root && source->next == nullptr) {
                source = source->parent;
                leave();
            }
            source = source == root ? nullptr : source->next;
        }
    }

    // The parser's iterator sends an exit event for exactly these kinds.
    static bool isContainer(const cmark_node* node) {
        switch (static_cast<cmark_node_type>(node->type)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_THEMATIC_BREAK:
            return false;
        default:
            return true;
        }
    }

    // Body rows of a table go into the table's body node, made when the first one arrives.
    MarkdownNode* parentFor(MarkdownNode* parent, MarkdownNode* child) {
        if (parent->kind_ != MarkdownNodeKind::table || child->kind_ != MarkdownNodeKind::tableRow)
            return parent;
        MarkdownNode* body = parent->lastChild_;
        if (body == nullptr || body->kind_ != MarkdownNodeKind::tableBody) {
            body = allocate();
            body->kind_ = MarkdownNodeKind::tableBody;
            append(parent, body);
        }
        return body;
    }

    // Every table has a body, empty when the table has only its head row; the body's range
    // runs from its first row to its last.
    void finishTable(MarkdownNode* table) {
        MarkdownNode* body = table->lastChild_;
        if (body == nullptr || body->kind_ != MarkdownNodeKind::tableBody) {
            body = allocate();
            body->kind_ = MarkdownNodeKind::tableBody;
            append(table, body);
            return;
        }
        const auto& first = body->firstChild_->range_;
        const auto& last = body->lastChild_->range_;
        if (first && last) body->range_ = SourceRange{first->lowerBound, last->upperBound};
    }

    void fill(MarkdownNode* node, cmark_node* source) {
        node->range_ = rangeOf(source);
        const auto type = static_cast<cmark_node_type>(source->type);
        switch (type) {
        case CMARK_NODE_DOCUMENT:
            node->kind_ = MarkdownNodeKind::document;
            return;
        case CMARK_NODE_BLOCK_QUOTE:
            node->kind_ = MarkdownNodeKind::blockQuote;
            return;
        case CMARK_NODE_LIST:
            fillList(node, source);
            return;
        case CMARK_NODE_ITEM:
            node->kind_ = MarkdownNodeKind::listItem;
            if (std::string_view(cmark_node_get_type_string(source)) == "tasklist") {
                node->hasCheckbox_ = true;
                node->flag_ = cmark_gfm_extensions_get_tasklist_item_checked(source);
            }
            return;
        case CMARK_NODE_CODE_BLOCK:
            node->kind_ = MarkdownNodeKind::codeBlock;
            node->literal_ = text(source->as.code.literal);
            node->secondary_ = text(source->as.code.info);
            {
                int length = 0, offset = 0;
                char character = 0;
                node->flag_ = cmark_node_get_fenced(source, &length, &offset, &character) != 0;
            }
            return;
        case CMARK_NODE_HTML_BLOCK:
            node->kind_ = MarkdownNodeKind::htmlBlock;
            node->literal_ = text(source->as.literal);
            return;
        case CMARK_NODE_CUSTOM_BLOCK:
            node->kind_ = MarkdownNodeKind::customBlock;
            return;
        case CMARK_NODE_PARAGRAPH:
            node->kind_ = MarkdownNodeKind::paragraph;
            return;
        case CMARK_NODE_HEADING:
            node->kind_ = MarkdownNodeKind::heading;
            node->number_ = cmark_node_get_heading_level(source);
            return;
        case CMARK_NODE_THEMATIC_BREAK:
            node->kind_ = MarkdownNodeKind::thematicBreak;
            return;
        case CMARK_NODE_TEXT:
            node->kind_ = MarkdownNodeKind::text;
            node->literal_ = text(source->as.literal);
            return;
        case CMARK_NODE_SOFTBREAK:
            node->kind_ = MarkdownNodeKind::softBreak;
            return;
        case CMARK_NODE_LINEBREAK:
            node->kind_ = MarkdownNodeKind::lineBreak;
            return;
        case CMARK_NODE_CODE:
            node->kind_ = MarkdownNodeKind::inlineCode;
            node->literal_ = text(source->as.literal);
            return;
        case CMARK_NODE_HTML_INLINE:
            node->kind_ = MarkdownNodeKind::inlineHTML;
            node->literal_ = text(source->as.literal);
            return;
        case CMARK_NODE_CUSTOM_INLINE:
            node->kind_ = MarkdownNodeKind::customInline;
            return;
        case CMARK_NODE_EMPH:
            node->kind_ = MarkdownNodeKind::emphasis;
            return;
        case CMARK_NODE_STRONG:
            node->kind_ = MarkdownNodeKind::strong;
            return;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
            node->kind_ = type == CMARK_NODE_LINK ? MarkdownNodeKind::link : MarkdownNodeKind::image;
            node->secondary_ = text(source->as.link.url);
            node->literal_ = text(source->as.link.title);
            return;
        default:
            break;
        }
        if (type == CMARK_NODE_TABLE) {
            node->kind_ = MarkdownNodeKind::table;
            fillAlignments(node, source);
        } else if (type == CMARK_NODE_TABLE_ROW) {
            node->kind_ = cmark_gfm_extensions_get_table_row_is_header(source) ? MarkdownNodeKind::tableHead
                                                                               : MarkdownNodeKind::tableRow;
        } else if (type == CMARK_NODE_TABLE_CELL) {
            node->kind_ = MarkdownNodeKind::tableCell;
        } else if (type == CMARK_NODE_STRIKETHROUGH) {
            node->kind_ = MarkdownNodeKind::strikethrough;
        } else {
            // Kinds this tree does not know (footnotes are never switched on) keep their
            // children reachable as a custom node of the right level.
            node->kind_ = (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE
                              ? MarkdownNodeKind::customInline
                              : MarkdownNodeKind::customBlock;
        }
    }

    static void fillList(MarkdownNode* node, cmark_node* source) {
        bool ordered = cmark_node_get_list_type(source) == CMARK_ORDERED_LIST;
        node->kind_ = ordered ? MarkdownNodeKind::orderedList : MarkdownNodeKind::unorderedList;
        node->number_ = ordered ? cmark_node_get_list_start(source) : 0;
        node->flag_ = cmark_node_get_list_tight(source) != 0;
        switch (cmark_node_get_list_delim(source)) {
        case CMARK_PERIOD_DELIM:
            node->delimiter_ = ListDelimiter::period;
            break;
        case CMARK_PAREN_DELIM:
            node->delimiter_ = ListDelimiter::parenthesis;
            break;
        default:
            node->delimiter_ = ListDelimiter::none;
            break;
        }
    }

    void fillAlignments(MarkdownNode* node, cmark_node* source) {
        std::uint16_t columns = cmark_gfm_extensions_get_table_columns(source);
        const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(source);
        std::vector<std::optional<ColumnAlignment>>& kept = *document_.tableAlignments_.emplace_back(
            std::make_unique<std::vector<std::optional<ColumnAlignment>>>());
        node->alignments_ = &kept;
        kept.reserve(columns);
        for (std::uint16_t i = 0; i < columns; ++i) {
            std::optional<ColumnAlignment> alignment;
            switch (alignments ? alignments[i] : 0) {
            case 'l':
                alignment = ColumnAlignment::left;
                break;
            case 'c':
                alignment = ColumnAlignment::center;
                break;
            case 'r':
                alignment = ColumnAlignment::right;
                break;
            default:
                break;
            }
            kept.push_back(alignment);
        }
    }

    MarkdownDocument document_;
};

MarkdownDocument MarkdownDocument::parse(std::string_view text, bool inlinePositions) {
    MarkdownDocument document = convertedParse(text);
    if (document.count_ > 0)
        InlinePositionRepair::repair(document.node(0), text,
                                     inlinePositions ? InlinePositionRepair::Scope::everything
                                                     : InlinePositionRepair::Scope::blockStarts);
    return document;
}

// The parser and its tree live in this thread's arena, and go with it once the tree is
// converted. A parse that starts while another one on this thread is still being converted
// (none does today) uses the C library's allocator instead.
MarkdownDocument MarkdownDocument::convertedParse(std::string_view text) {
    thread_local bool arenaInUse = false;
    if (arenaInUse) {
        std::unique_ptr<cmark_node, NodeDeleter> root(
            parseWithCmark(text, cmark_get_default_mem_allocator()));
        return MarkdownTreeBuilder::build(root.get());
    }
    struct ArenaUse {
        bool& inUse;
        explicit ArenaUse(bool& flag) : inUse(flag) { inUse = true; }
        ~ArenaUse() {
            ParserArena::current().reset();
            inUse = false;
        }
    } use(arenaInUse);
    return MarkdownTreeBuilder::build(parseWithCmark(text, ParserArena::allocator()));
}

} // namespace quillet
