// One node of a parsed HTML tree: an element, a text node ("#text") or the root ("#root").
// Nodes are shared: main-content extraction gathers existing nodes under a new container
// without detaching them, so there is no parent link and children are held by shared
// references; other code keys maps by node identity. Elements never hold text themselves:
// all character data lives in "#text" children. Every walk here is iterative, so a tree of any
// depth is searched, pruned and destroyed without deep recursion.
// A page holds hundreds of thousands of nodes, so a node is kept small: the element's name or
// the text node's text (its bytes stored next to the nodes, see HTMLNode.cpp), attributes only
// when there are some, and children. A node's name and text never change once it is made.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet {

class HTMLNode;
using HTMLNodePtr = std::shared_ptr<HTMLNode>;

class HTMLNode {
public:
    // Attribute names in lower case with their decoded values, each name at most once. Kept as
    // a small flat list: elements carry few attributes and a page has many elements.
    class Attributes {
    public:
        using Entry = std::pair<std::string, std::string>;

        Attributes() = default;
        Attributes(std::initializer_list<Entry> entries);
        Attributes(const Attributes& other);
        Attributes& operator=(const Attributes& other);
        Attributes(Attributes&&) noexcept = default;
        Attributes& operator=(Attributes&&) noexcept = default;
        ~Attributes() = default;

        const std::string* find(std::string_view name) const;
        bool contains(std::string_view name) const { return find(name) != nullptr; }
        // The value, or the empty text when the attribute is absent.
        std::string_view value(std::string_view name) const;
        // Adds the attribute unless its name is present already (the first one wins).
        bool insert(std::string name, std::string value);
        // Adds the attribute or replaces its value.
        void set(std::string name, std::string value);
        bool erase(std::string_view name);

        std::size_t size() const { return entries_ ? entries_->size() : 0; }
        bool empty() const { return size() == 0; }
        std::vector<Entry>::const_iterator begin() const { return entries().begin(); }
        std::vector<Entry>::const_iterator end() const { return entries().end(); }
        bool operator==(const Attributes& other) const;

    private:
        const std::vector<Entry>& entries() const;

        // Absent while there are none: most elements of a page carry no attribute.
        std::unique_ptr<std::vector<Entry>> entries_;
    };

    using Predicate = std::function<bool(const HTMLNode&)>;

    static constexpr std::string_view rootName = "#root";
    static constexpr std::string_view textName = "#text";

    // An element; the name "#text" makes an empty text node.
    HTMLNode(std::string name, Attributes attributes = {});
    ~HTMLNode();
    HTMLNode(const HTMLNode&) = delete;
    HTMLNode& operator=(const HTMLNode&) = delete;

    static HTMLNodePtr make(std::string name, Attributes attributes = {});
    static HTMLNodePtr makeText(std::string_view text);

    Attributes attributes;
    std::vector<HTMLNodePtr> children;

    // The element's name, "#root", or "#text" for a text node.
    std::string_view name() const { return isText_ ? textName : value(); }
    // The text of a text node; empty for every other node.
    std::string_view text() const { return isText_ ? value() : std::string_view(); }
    bool isText() const { return isText_; }

    // The text of a text node, or the text of all descendants concatenated in document order
    // with nothing added between them. Recomputed on every call.
    std::string textContent() const;
    // The "class" attribute split at white space, empty pieces dropped, order and repeats kept.
    std::vector<std::string> classNames() const;

    // Descendants only, never the node itself, in document order (a node before its children).
    HTMLNodePtr first(std::string_view elementName) const;
    std::vector<HTMLNodePtr> all(std::string_view elementName) const;
    HTMLNodePtr first(const Predicate& predicate) const;
    // The first descendant matching a simple selector; none for an invalid selector.
    HTMLNodePtr select(std::string_view selector) const;

    // Removes every child for which the predicate holds, then prunes the remaining children the
    // same way; removed subtrees are not visited and the node itself is never tested.
    void removeAll(const Predicate& predicate);
    // removeAll with a simple selector; an invalid selector removes nothing.
    void remove(std::string_view selector);

private:
    enum class Storage : unsigned char { none, slab, heap };

    std::string_view value() const { return std::string_view(value_, size_); }
    void store(std::string_view value);

    const char* value_ = nullptr; // the name of an element, the text of a text node
    std::size_t size_ = 0;
    Storage storage_ = Storage::none;
    bool isText_ = false;
};

} // namespace quillet
