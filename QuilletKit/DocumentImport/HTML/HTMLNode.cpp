// Tree walks keep their own stacks: outside HTML decides how deep a tree goes.
#include "DocumentImport/HTML/HTMLNode.hpp"

#include "DocumentImport/HTML/SimpleSelector.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {

HTMLNode::Attributes::Attributes(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries)
        insert(entry.first, entry.second);
}

const std::string* HTMLNode::Attributes::find(std::string_view name) const {
    for (const Entry& entry : entries_)
        if (entry.first == name) return &entry.second;
    return nullptr;
}

std::string_view HTMLNode::Attributes::value(std::string_view name) const {
    const std::string* found = find(name);
    return found ? std::string_view(*found) : std::string_view();
}

bool HTMLNode::Attributes::insert(std::string name, std::string value) {
    if (contains(name)) return false;
    entries_.emplace_back(std::move(name), std::move(value));
    return true;
}

void HTMLNode::Attributes::set(std::string name, std::string value) {
    for (Entry& entry : entries_)
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    entries_.emplace_back(std::move(name), std::move(value));
}

bool HTMLNode::Attributes::erase(std::string_view name) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.first == name; });
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
}

bool HTMLNode::Attributes::operator==(const Attributes& other) const {
    if (size() != other.size()) return false;
    for (const Entry& entry : entries_) {
        const std::string* value = other.find(entry.first);
        if (!value || *value != entry.second) return false;
    }
    return true;
}

HTMLNode::HTMLNode(std::string name, Attributes attributes)
    : name(std::move(name)), attributes(std::move(attributes)) {}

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
}

HTMLNodePtr HTMLNode::make(std::string name, Attributes attributes) {
    return std::make_shared<HTMLNode>(std::move(name), std::move(attributes));
}

HTMLNodePtr HTMLNode::makeText(std::string text) {
    HTMLNodePtr node = make(std::string(textName));
    node->text = std::move(text);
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
    if (isText()) return text;
    std::string out;
    forEachDescendant(*this, [&](const HTMLNodePtr& node) {
        if (node->isText()) out += node->text;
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
    return first([&](const HTMLNode& node) { return node.name == elementName; });
}

std::vector<HTMLNodePtr> HTMLNode::all(std::string_view elementName) const {
    std::vector<HTMLNodePtr> found;
    forEachDescendant(*this, [&](const HTMLNodePtr& node) {
        if (node->name == elementName) found.push_back(node);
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
