// One node of a parsed HTML tree: an element, a text node ("#text") or the root ("#root").
// Nodes are shared: main-content extraction gathers existing nodes under a new container
// without detaching them, so there is no parent link and children are held by shared
// references; other code keys maps by node identity. Elements never hold text themselves:
// all character data lives in "#text" children. Every walk here is iterative, so a tree of any
// depth is searched, pruned and destroyed without deep recursion.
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

        const std::string* find(std::string_view name) const;
        bool contains(std::string_view name) const { return find(name) != nullptr; }
        // The value, or the empty text when the attribute is absent.
        std::string_view value(std::string_view name) const;
        // Adds the attribute unless its name is present already (the first one wins).
        bool insert(std::string name, std::string value);
        // Adds the attribute or replaces its value.
        void set(std::string name, std::string value);
        bool erase(std::string_view name);

        std::size_t size() const { return entries_.size(); }
        bool empty() const { return entries_.empty(); }
        std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
        std::vector<Entry>::const_iterator end() const { return entries_.end(); }
        bool operator==(const Attributes& other) const;

    private:
        std::vector<Entry> entries_;
    };

    using Predicate = std::function<bool(const HTMLNode&)>;

    static constexpr std::string_view rootName = "#root";
    static constexpr std::string_view textName = "#text";

    HTMLNode(std::string name, Attributes attributes = {});
    ~HTMLNode();
    HTMLNode(const HTMLNode&) = delete;
    HTMLNode& operator=(const HTMLNode&) = delete;

    static HTMLNodePtr make(std::string name, Attributes attributes = {});
    static HTMLNodePtr makeText(std::string text);

    std::string name;
    Attributes attributes;
    std::vector<HTMLNodePtr> children;
    std::string text;

    bool isText() const { return name == textName; }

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
};

} // namespace quillet
