// Tree walks keep their own stacks: outside HTML decides how deep a tree goes.
#include "DocumentImport/HTML/HTMLNode.hpp"

#include "DocumentImport/HTML/SimpleSelector.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace quillet {

namespace {

// Nodes (with their reference counts) are carved in order from slabs of their own, mapped
// straight from the system, so a tree costs no per-node allocation and, since a page's nodes
// are made and let go of in document order, the memory of a tree that is read and dropped part
// by part goes back to the system as it goes instead of lingering in the heap. Names and texts
// are carved from the same slabs, right after their node. A slab counts the blocks it holds,
// plus one while it is the one its thread carves from, and is unmapped by whichever thread
// brings that count to zero.
class NodeSlabs {
public:
    static constexpr std::size_t slabBytes = std::size_t(1) << 18;

    // `bytes` is a multiple of `alignment`, which is at most the alignment of any type.
    static void* allocate(std::size_t bytes, std::size_t alignment) {
        Cursor& cursor = current();
        if (!cursor.slab || bytes + alignment > static_cast<std::size_t>(cursor.end - cursor.next)) {
            if (cursor.slab) release(cursor.slab);
            cursor.slab = map();
            cursor.next = reinterpret_cast<char*>(cursor.slab) + header;
            cursor.end = reinterpret_cast<char*>(cursor.slab) + slabBytes;
        }
        cursor.next = reinterpret_cast<char*>(
            (reinterpret_cast<std::uintptr_t>(cursor.next) + alignment - 1) & ~(alignment - 1));
        cursor.slab->holds.fetch_add(1, std::memory_order_relaxed);
        void* block = cursor.next;
        cursor.next += bytes;
        return block;
    }

    static void deallocate(void* block) {
        release(reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(slabBytes - 1)));
    }

private:
    struct Slab {
        std::atomic<std::size_t> holds{1};
    };
    static constexpr std::size_t header =
        (sizeof(Slab) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

    struct Cursor {
        Slab* slab = nullptr;
        char* next = nullptr;
        char* end = nullptr;
        ~Cursor() {
            if (slab) release(slab);
        }
    };

    static Cursor& current() {
        thread_local Cursor cursor;
        return cursor;
    }

    // A slab aligned to its size, so that any node finds its slab from its own address.
    static Slab* map() {
        void* mapped =
            mmap(nullptr, 2 * slabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + slabBytes - 1) & ~(slabBytes - 1);
        if (aligned > start) munmap(mapped, aligned - start);
        const std::uintptr_t tail = aligned + slabBytes;
        if (start + 2 * slabBytes > tail) munmap(reinterpret_cast<void*>(tail), start + 2 * slabBytes - tail);
#ifdef MADV_POPULATE_WRITE
        // Every page of a slab is written soon: one call maps them all instead of one fault per
        // page. A kernel without it faults them in one by one as before.
        madvise(reinterpret_cast<void*>(aligned), slabBytes, MADV_POPULATE_WRITE);
#endif
        return new (reinterpret_cast<void*>(aligned)) Slab();
    }

    static void release(Slab* slab) {
        if (slab->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        slab->~Slab();
        munmap(slab, slabBytes);
    }
};

template <typename T> struct NodeAllocator {
    using value_type = T;

    NodeAllocator() = default;
    template <typename U> NodeAllocator(const NodeAllocator<U>&) {}

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        return static_cast<T*>(NodeSlabs::allocate(count * sizeof(T), alignof(T)));
    }
    void deallocate(T* block, std::size_t) { NodeSlabs::deallocate(block); }

    template <typename U> bool operator==(const NodeAllocator<U>&) const { return true; }
};

} // namespace

HTMLNode::Attributes::Attributes(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries)
        insert(entry.first, entry.second);
}

HTMLNode::Attributes::Attributes(const Attributes& other)
    : entries_(other.entries_ ? std::make_unique<std::vector<Entry>>(*other.entries_) : nullptr) {}

HTMLNode::Attributes& HTMLNode::Attributes::operator=(const Attributes& other) {
    if (this != &other)
        entries_ = other.entries_ ? std::make_unique<std::vector<Entry>>(*other.entries_) : nullptr;
    return *this;
}

const std::vector<HTMLNode::Attributes::Entry>& HTMLNode::Attributes::entries() const {
    static const std::vector<Entry> none;
    return entries_ ? *entries_ : none;
}

const std::string* HTMLNode::Attributes::find(std::string_view name) const {
    for (const Entry& entry : entries())
        if (entry.first == name) return &entry.second;
    return nullptr;
}

std::string_view HTMLNode::Attributes::value(std::string_view name) const {
    const std::string* found = find(name);
    return found ? std::string_view(*found) : std::string_view();
}

bool HTMLNode::Attributes::insert(std::string name, std::string value) {
    if (contains(name)) return false;
    if (!entries_) entries_ = std::make_unique<std::vector<Entry>>();
    entries_->emplace_back(std::move(name), std::move(value));
    return true;
}

void HTMLNode::Attributes::set(std::string name, std::string value) {
    if (!entries_) entries_ = std::make_unique<std::vector<Entry>>();
    for (Entry& entry : *entries_)
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    entries_->emplace_back(std::move(name), std::move(value));
}

bool HTMLNode::Attributes::erase(std::string_view name) {
    if (!entries_) return false;
    const auto found = std::find_if(entries_->begin(), entries_->end(),
                                    [&](const Entry& entry) { return entry.first == name; });
    if (found == entries_->end()) return false;
    entries_->erase(found);
    if (entries_->empty()) entries_.reset();
    return true;
}

bool HTMLNode::Attributes::operator==(const Attributes& other) const {
    if (size() != other.size()) return false;
    for (const Entry& entry : entries()) {
        const std::string* value = other.find(entry.first);
        if (!value || *value != entry.second) return false;
    }
    return true;
}

HTMLNode::HTMLNode(std::string name, Attributes attributes) : attributes(std::move(attributes)) {
    if (name == textName)
        isText_ = true;
    else
        store(name);
}

// Names and texts up to this size go into the node slabs, next to the nodes of the same part of
// the page and released with them; a longer text (a large script or preformatted block) takes
// a heap block of its own rather than most of a slab.
constexpr std::size_t largestSlabValue = NodeSlabs::slabBytes / 16;

void HTMLNode::store(std::string_view value) {
    if (value.empty()) return;
    char* bytes;
    if (value.size() <= largestSlabValue) {
        bytes = static_cast<char*>(NodeSlabs::allocate(value.size(), 1));
        storage_ = Storage::slab;
    } else {
        bytes = new char[value.size()];
        storage_ = Storage::heap;
    }
    std::copy(value.begin(), value.end(), bytes);
    value_ = bytes;
    size_ = value.size();
}

HTMLNode::~HTMLNode() {
    // Children that only this node holds would otherwise be destroyed recursively.
    std::vector<HTMLNodePtr> pending = std::move(children);
    while (!pending.empty()) {
        HTMLNodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node && node.use_count() == 1)
            for (HTMLNodePtr& child : node->children)
                pending.push_back(std::move(child));
    }
    if (storage_ == Storage::slab)
        NodeSlabs::deallocate(const_cast<char*>(value_));
    else if (storage_ == Storage::heap)
        delete[] value_;
}

HTMLNodePtr HTMLNode::make(std::string name, Attributes attributes) {
    return std::allocate_shared<HTMLNode>(NodeAllocator<HTMLNode>(), std::move(name), std::move(attributes));
}

HTMLNodePtr HTMLNode::makeText(std::string_view text) {
    HTMLNodePtr node = make(std::string(textName));
    node->store(text);
    return node;
}

namespace {

// Calls `visit` for every descendant in document order until it returns false.
template <typename Visit> void forEachDescendant(const HTMLNode& node, Visit visit) {
    std::vector<const HTMLNodePtr*> pending;
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
        pending.push_back(&*child);
    while (!pending.empty()) {
        const HTMLNodePtr& current = *pending.back();
        pending.pop_back();
        if (!current) continue;
        if (!visit(current)) return;
        for (auto child = current->children.rbegin(); child != current->children.rend(); ++child)
            pending.push_back(&*child);
    }
}

} // namespace

std::string HTMLNode::textContent() const {
    if (isText()) return std::string(value());
    std::string out;
    forEachDescendant(*this, [&](const HTMLNodePtr& node) {
        if (node->isText()) out += node->text();
        return true;
    });
    return out;
}

std::vector<std::string> HTMLNode::classNames() const {
    std::vector<std::string> names;
    const std::string_view value = attributes.value("class");
    std::string piece;
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t start = i;
        if (unicode::isWhitespace(unicode::nextCodePoint(value, i))) {
            if (!piece.empty()) names.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.append(value.substr(start, i - start));
        }
    }
    if (!piece.empty()) names.push_back(std::move(piece));
    return names;
}

HTMLNodePtr HTMLNode::first(std::string_view elementName) const {
    return first([&](const HTMLNode& node) { return node.name() == elementName; });
}

std::vector<HTMLNodePtr> HTMLNode::all(std::string_view elementName) const {
    std::vector<HTMLNodePtr> found;
    forEachDescendant(*this, [&](const HTMLNodePtr& node) {
        if (node->name() == elementName) found.push_back(node);
        return true;
    });
    return found;
}

HTMLNodePtr HTMLNode::first(const Predicate& predicate) const {
    HTMLNodePtr found;
    forEachDescendant(*this, [&](const HTMLNodePtr& node) {
        if (!predicate(*node)) return true;
        found = node;
        return false;
    });
    return found;
}

HTMLNodePtr HTMLNode::select(std::string_view selector) const {
    const std::optional<SimpleSelector> parsed = SimpleSelector::parse(selector);
    if (!parsed) return nullptr;
    return first([&](const HTMLNode& node) { return parsed->matches(node); });
}

void HTMLNode::removeAll(const Predicate& predicate) {
    std::vector<HTMLNode*> pending{this};
    while (!pending.empty()) {
        HTMLNode* node = pending.back();
        pending.pop_back();
        std::erase_if(node->children, [&](const HTMLNodePtr& child) { return !child || predicate(*child); });
        for (const HTMLNodePtr& child : node->children)
            pending.push_back(child.get());
    }
}

void HTMLNode::remove(std::string_view selector) {
    const std::optional<SimpleSelector> parsed = SimpleSelector::parse(selector);
    if (!parsed) return;
    removeAll([&](const HTMLNode& node) { return parsed->matches(node); });
}

} // namespace quillet
