// Operations shared by every reader and the writer: unique asset names, plain text (used for
// coverage checks, page text counts and clip hashes, so its line structure is fixed), trimming
// of inline runs, and the depth-first inline rewrite and walk.
#include "DocumentImport/ImportedDocument.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <atomic>

namespace quillet {

// Comparing vectors of blocks needs the complete ImportBlock, which the header defines only after
// the list and table types, so these comparisons live here.
bool ImportListItem::operator==(const ImportListItem& other) const {
    return blocks == other.blocks && checked == other.checked;
}
ImportList::ImportList(const ImportList&) = default;
ImportList::ImportList(ImportList&&) noexcept = default;
ImportList& ImportList::operator=(const ImportList&) = default;
ImportList& ImportList::operator=(ImportList&&) noexcept = default;
ImportList::~ImportList() = default;
bool ImportList::operator==(const ImportList& other) const {
    return ordered == other.ordered && start == other.start && items == other.items;
}
bool ImportCell::operator==(const ImportCell& other) const {
    return blocks == other.blocks && colspan == other.colspan && rowspan == other.rowspan;
}
bool ImportTable::operator==(const ImportTable& other) const {
    return rows == other.rows;
}
bool ImportBlock::Quote::operator==(const Quote& other) const {
    return blocks == other.blocks;
}

// MARK: - Link targets

struct InlineStyle::Link::Shared {
    // Starts at one for the Link that allocates it. Each copy adds one and each destroyed holder
    // takes one away.
    std::atomic<std::size_t> holders{1};
    // Const, so links on different threads can read the same text without a lock.
    const std::string target;
};

// An empty string is still a target here: the link then has a value. Only a null pointer means no
// link.
InlineStyle::Link::Link(std::string target) : shared_(new Shared{{1}, std::move(target)}) {}

// An absent target allocates nothing and leaves the same null state as a default Link.
InlineStyle::Link::Link(std::optional<std::string> target)
    : shared_(target ? new Shared{{1}, std::move(*target)} : nullptr) {}

InlineStyle::Link::Link(const Link& other) noexcept : shared_(other.shared_) {
    // Relaxed order is enough, because `other` already holds the target and so the count cannot
    // fall to zero during the copy.
    if (shared_) shared_->holders.fetch_add(1, std::memory_order_relaxed);
}

InlineStyle::Link& InlineStyle::Link::operator=(const Link& other) noexcept {
    // The old target is released when `copy` goes out of scope, after the new one is already held.
    // Assigning a link to itself therefore only raises the count and lowers it again.
    Link copy(other);
    std::swap(shared_, copy.shared_);
    return *this;
}

InlineStyle::Link& InlineStyle::Link::operator=(Link&& other) noexcept {
    // Emptying `other` first makes a self-move harmless: `taken` holds the pointer and the swap
    // puts it back.
    Link taken(std::move(other));
    std::swap(shared_, taken.shared_);
    return *this;
}

InlineStyle::Link::~Link() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
    // acquire and release order makes every other thread's use of the text finish before the
    // delete.
    if (shared_ && shared_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared_;
}

// Dereferences without a check, so the caller must test has_value first. The reference lasts as
// long as some Link still holds this target.
const std::string& InlineStyle::Link::operator*() const {
    return shared_->target;
}

InlineStyle::Link::operator std::optional<std::string>() const {
    if (!shared_) return std::nullopt;
    return shared_->target;
}

bool operator==(const InlineStyle::Link& a, const InlineStyle::Link& b) {
    // The pointer test settles two links without a target as well as copies of one link, and saves
    // the text comparison. Targets allocated separately are still equal when their text is.
    if (a.shared_ == b.shared_) return true;
    return a.shared_ && b.shared_ && a.shared_->target == b.shared_->target;
}

// MARK: - Asset names

namespace {

bool hasAsset(const std::vector<ImportAsset>& assets, const std::string& name) {
    return std::any_of(assets.begin(), assets.end(), [&](const ImportAsset& a) { return a.name == name; });
}

} // namespace

// With "photo.png" taken, the next one is stored as "photo 2.png" and then "photo 3.png".
// References in the document must use the returned name, since it can differ from the one asked
// for.
std::string ImportedDocument::addAsset(const std::string& name, std::string data) {
    // The extension is the text after the last dot; a name without a dot is all base.
    std::string base = name;
    std::string extension;
    if (auto dot = name.rfind('.'); dot != std::string::npos) {
        // Only the last dot counts, so "a.tar.gz" splits into "a.tar" and "gz", and a second copy
        // becomes "a.tar 2.gz".
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    std::string candidate = name;
    // Tests the plain name first and numbers it only on a clash. Every round scans all assets, and
    // the loop ends because the list is finite while each number gives a new name.
    for (std::int64_t counter = 2; hasAsset(assets, candidate); ++counter) {
        candidate = base + " " + std::to_string(counter);
        if (!extension.empty()) candidate += "." + extension;
    }
    assets.push_back(ImportAsset{candidate, std::move(data)});
    return candidate;
}

// MARK: - Plain text

std::string plainText(std::span<const ImportInline> inlines) {
    std::string out;
    for (const auto& inline_ : inlines) {
        if (auto* text = std::get_if<ImportInline::Text>(&inline_.content))
            out += text->text;
        else if (auto* math = std::get_if<ImportInline::Math>(&inline_.content))
            out += math->tex;
        else if (inline_.isLineBreak())
            out += '\n';
    }
    return out;
}

namespace {

// The separator depends on `first` and not on whether `out` is empty, so an empty piece still
// takes up a line: "a", "" and "b" give "a\n\nb". Callers keep one flag for the whole join.
void appendJoined(std::string& out, bool& first, const std::string& piece) {
    if (!first) out += '\n';
    out += piece;
    first = false;
}

std::string joinedPlainText(const std::vector<ImportBlock>& blocks) {
    std::string out;
    bool first = true;
    for (const auto& block : blocks)
        appendJoined(out, first, block.plainText());
    return out;
}

} // namespace

std::string ImportBlock::plainText() const {
    struct Visitor {
        std::string operator()(const Heading& h) const { return quillet::plainText(h.inlines); }
        std::string operator()(const Paragraph& p) const { return quillet::plainText(p.inlines); }
        // One flag runs across all items, so an item without blocks adds no line. Markers, numbers
        // and check states are left out of the text.
        std::string operator()(const List& l) const {
            std::string out;
            bool first = true;
            for (const auto& item : l.list.items)
                for (const auto& block : item.blocks)
                    appendJoined(out, first, block.plainText());
            return out;
        }
        std::string operator()(const Quote& q) const { return joinedPlainText(q.blocks); }
        std::string operator()(const Code& c) const { return c.text; }
        // Each block of each cell gets its own line, row by row, with nothing to mark where a cell
        // or row ends.
        std::string operator()(const Table& t) const {
            std::string out;
            bool first = true;
            for (const auto& row : t.table.rows)
                for (const auto& cell : row)
                    for (const auto& block : cell.blocks)
                        appendJoined(out, first, block.plainText());
            return out;
        }
        std::string operator()(const Math& m) const { return m.tex; }
        // The empty result still counts as a piece when the parent joins its blocks, so a rule
        // shows up as an empty line.
        std::string operator()(const Rule&) const { return {}; }
    };
    return std::visit(Visitor{}, content);
}

// Footnotes continue the same join, so a document with footnotes alone does not start with a line
// feed. The `verbatim` body is not part of this text.
std::string ImportedDocument::plainText() const {
    std::string out;
    bool first = true;
    for (const auto& block : blocks)
        appendJoined(out, first, block.plainText());
    for (const auto& footnote : footnotes)
        for (const auto& block : footnote)
            appendJoined(out, first, block.plainText());
    return out;
}

// MARK: - Trimming

namespace {

std::size_t leadingWhitespaceBytes(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        // Decoding advances a copy, so `index` stays in front of the first scalar that is not
        // white. Text that is all white returns its full size.
        std::size_t next = index;
        if (!unicode::isWhitespace(unicode::nextCodePoint(text, next))) break;
        index = next;
    }
    return index;
}

std::size_t trailingWhitespaceStart(std::string_view text) {
    // Walk forwards remembering where the last non-white scalar ended; UTF-8 cannot be
    // decoded backwards safely when it may be invalid.
    std::size_t index = 0;
    // Stays 0 when the text is all white, so that erasing from here empties it. For "a b  " it
    // moves to 1, then to 3, and the last two spaces leave it there.
    std::size_t end = 0;
    while (index < text.size()) {
        char32_t scalar = unicode::nextCodePoint(text, index);
        if (!unicode::isWhitespace(scalar)) end = index;
    }
    return end;
}

} // namespace

// Looks only at the two ends, since trimming never touches the middle. An empty text at an end
// counts as untrimmed because trimmed would drop it.
bool isTrimmed(std::span<const ImportInline> inlines) {
    if (inlines.empty()) return true;
    const ImportInline& front = inlines.front();
    const ImportInline& back = inlines.back();
    if (front.isLineBreak() || back.isLineBreak()) return false;
    if (const std::string* text = front.textValue())
        if (text->empty() || leadingWhitespaceBytes(*text) > 0) return false;
    if (const std::string* text = back.textValue())
        if (text->empty() || trailingWhitespaceStart(*text) < text->size()) return false;
    return true;
}

ImportInlines trimmed(ImportInlines inlines) {
    return trimmedTaking(inlines);
}

// Narrows the window [first, last) from both ends and edits the end texts in the caller's span.
// For " ", "  a " and "b  " the first is dropped and the result is "a " and "b"; the space inside
// the run stays.
ImportInlines trimmedTaking(std::span<ImportInline> inlines) {
    std::size_t first = 0;
    std::size_t last = inlines.size(); // one past the last kept inline
    while (first < last) {
        auto* text = std::get_if<ImportInline::Text>(&inlines[first].content);
        if (!text) break;
        text->text.erase(0, leadingWhitespaceBytes(text->text));
        if (!text->text.empty()) break;
        ++first;
    }
    while (first < last && inlines[first].isLineBreak())
        ++first;
    // When the front scan has dropped everything, `first` equals `last`, the back loops do not run
    // and the result is empty.
    while (first < last) {
        auto* text = std::get_if<ImportInline::Text>(&inlines[last - 1].content);
        if (!text) break;
        text->text.erase(trailingWhitespaceStart(text->text));
        if (!text->text.empty()) break;
        --last;
    }
    while (first < last && inlines[last - 1].isLineBreak())
        --last;
    // The kept inlines are left moved-from in the span, so the caller must not read them
    // afterwards.
    return ImportInlines(std::make_move_iterator(inlines.begin() + static_cast<std::ptrdiff_t>(first)),
                         std::make_move_iterator(inlines.begin() + static_cast<std::ptrdiff_t>(last)));
}

// MARK: - Rewriting and walking

namespace {

using Transform = std::function<ImportInline(const ImportInline&)>;

// Rewrites in place, so that only the inlines are built anew, never the blocks around them.
void mapInPlace(std::vector<ImportBlock>& blocks, const Transform& transform);

// The transform sees the old inline by reference and its result then overwrites it, so it must not
// keep that reference. One inline always becomes exactly one.
void mapInPlace(ImportInlines& inlines, const Transform& transform) {
    for (auto& inline_ : inlines)
        inline_ = transform(inline_);
}

// Lists, quotes and tables recurse through the vector overload, so the stack grows with the
// nesting of the blocks. Code, math and rule blocks hold no inlines and match no branch.
void mapInPlace(ImportBlock& block, const Transform& transform) {
    if (auto* h = block.as<ImportBlock::Heading>()) {
        mapInPlace(h->inlines, transform);
    } else if (auto* p = block.as<ImportBlock::Paragraph>()) {
        mapInPlace(p->inlines, transform);
    } else if (auto* l = block.as<ImportBlock::List>()) {
        for (auto& item : l->list.items)
            mapInPlace(item.blocks, transform);
    } else if (auto* q = block.as<ImportBlock::Quote>()) {
        mapInPlace(q->blocks, transform);
    } else if (auto* t = block.as<ImportBlock::Table>()) {
        for (auto& row : t->table.rows)
            for (auto& cell : row)
                mapInPlace(cell.blocks, transform);
    }
}

void mapInPlace(std::vector<ImportBlock>& blocks, const Transform& transform) {
    for (auto& block : blocks)
        mapInPlace(block, transform);
}

void visitBlocks(const std::vector<ImportBlock>& blocks,
                 const std::function<void(const ImportInline&)>& visit);

// Must take the same branches in the same order as mapInPlace, because callers may match visited
// inlines to rewritten ones by position. A new block kind with inlines has to be added to both.
void visitBlock(const ImportBlock& block, const std::function<void(const ImportInline&)>& visit) {
    if (auto* h = block.as<ImportBlock::Heading>()) {
        for (const auto& i : h->inlines)
            visit(i);
    } else if (auto* p = block.as<ImportBlock::Paragraph>()) {
        for (const auto& i : p->inlines)
            visit(i);
    } else if (auto* l = block.as<ImportBlock::List>()) {
        for (const auto& item : l->list.items)
            visitBlocks(item.blocks, visit);
    } else if (auto* q = block.as<ImportBlock::Quote>()) {
        visitBlocks(q->blocks, visit);
    } else if (auto* t = block.as<ImportBlock::Table>()) {
        for (const auto& row : t->table.rows)
            for (const auto& cell : row)
                visitBlocks(cell.blocks, visit);
    }
}

void visitBlocks(const std::vector<ImportBlock>& blocks,
                 const std::function<void(const ImportInline&)>& visit) {
    for (const auto& block : blocks)
        visitBlock(block, visit);
}

} // namespace

ImportBlock ImportBlock::mapInlines(const Transform& transform) const {
    // The whole block is copied first, which leaves the original untouched for callers that still
    // hold it.
    ImportBlock copy = *this;
    mapInPlace(copy, transform);
    return copy;
}

// Works on the document itself, without the copy that the block version makes. A `verbatim` body
// is not rewritten.
void ImportedDocument::mapInlines(const Transform& transform) {
    mapInPlace(blocks, transform);
    for (auto& footnote : footnotes)
        mapInPlace(footnote, transform);
}

void ImportedDocument::forEachInline(const std::function<void(const ImportInline&)>& visit) const {
    visitBlocks(blocks, visit);
    for (const auto& footnote : footnotes)
        visitBlocks(footnote, visit);
}

} // namespace quillet
