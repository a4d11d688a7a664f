// One extraction keeps its parents, scores and candidates in maps keyed by node identity,
// never in the nodes. Text measures are computed once per node and pass: between scoring and
// cleaning a node's own text only changes after the node has been judged, so the memo holds.
#include "DocumentImport/Web/ContentExtractor.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillet::ContentExtractor {

namespace {

using Names = std::unordered_set<std::string_view>;

// isParagraph scores each of these as one unit of text. "div" is missing because it qualifies only
// when none of its direct children is named in blockTags.
const Names& paragraphTags() {
    static const Names names = {"p", "pre", "td", "blockquote", "li"};
    return names;
}
const Names& blockTags() {
    static const Names names = {"div", "p",          "section", "article", "table", "ul", "ol",
                                "pre", "blockquote", "h1",      "h2",      "h3",    "h4", "figure"};
    return names;
}
// Matched as whole words, because words this short would hit too much as prefixes: "ad" also
// begins "address" and "meta" begins "metal".
const Names& negativeWords() {
    static const Names names = {"ad", "ads", "tag", "tags", "author", "meta", "byline"};
    return names;
}
// Matched at the start of a word, so "nav" covers "navbar" and "comment" covers "comments".
constexpr std::array<std::string_view, 26> negativePrefixes = {
    "comment", "share",     "related",   "footer", "sidebar", "aside", "nav",        "menu",       "advert",
    "promo",   "recommend", "subscribe", "social", "popup",   "modal", "banner",     "breadcrumb", "sponsor",
    "widget",  "copyright", "toolbar",   "login",  "signup",  "rss",   "pagination", "pager"};
constexpr std::array<std::string_view, 11> positivePrefixes = {
    "article", "content", "entry", "main", "post", "text", "blog", "story", "rich", "body", "markdown"};
// Searched for anywhere in the text, since Chinese is written without spaces and such a word can
// sit inside a longer run of letters.
constexpr std::array<std::string_view, 5> clutterWords = {"推荐", "相关", "评论", "分享", "广告"};

// removeUnlikely asks this set first, so an "article" with the class "sidebar" stays in the tree
// and only its starting score suffers.
const Names& alwaysKept() {
    static const Names names = {"body", "html", "article", "main"};
    return names;
}
const Names& alwaysRemoved() {
    static const Names names = {"nav",   "aside",    "footer", "header", "form",  "script",
                                "style", "template", "iframe", "button", "select"};
    return names;
}
// The elements clean may remove by its own tests. Others, such as "li" or "h2", go only when an
// element above them goes.
const Names& judgedByCleaning() {
    static const Names names = {"div", "section", "ul", "ol", "p", "span", "table"};
    return names;
}

enum class Hint { negative, neutral, positive };

bool beginsWithAny(std::string_view word, const auto& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return word.starts_with(prefix); });
}

// Cuts class and id into runs of letters and digits, then tries the positive prefixes on all words
// before any negative test. One positive word therefore outweighs the negative ones:
// "post-sidebar" gives positive.
Hint hint(const HTMLNode& node) {
    const std::string text = unicode::lowercased(std::string(node.attributes.value("class")) + " " +
                                                 std::string(node.attributes.value("id")));
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t at = index;
        const char32_t scalar = unicode::nextCodePoint(text, index);
        if (!unicode::isLetter(scalar) && !unicode::isNumber(scalar)) {
            // Two separators in a row leave an empty run, which is skipped. The views point into
            // text, so text must stay unchanged while words is in use.
            if (at > start) words.push_back(std::string_view(text).substr(start, at - start));
            start = index;
        }
    }
    if (text.size() > start) words.push_back(std::string_view(text).substr(start));
    for (const std::string_view word : words)
        if (beginsWithAny(word, positivePrefixes)) return Hint::positive;
    for (const std::string_view word : words)
        if (negativeWords().contains(word) || beginsWithAny(word, negativePrefixes)) return Hint::negative;
    for (const std::string_view word : clutterWords)
        if (text.find(word) != std::string::npos) return Hint::negative;
    return Hint::neutral;
}

// Adds the value for the element's name, 0 when it is not in the table, to the class and id hint.
// A "div" with the class "content" starts at 5 + 25 = 30, an "article" with the class "sidebar" at
// 5 - 25 = -20.
double initialScore(const HTMLNode& node) {
    static const std::unordered_map<std::string_view, double> byName = {
        {"div", 5}, {"article", 5},    {"section", 5}, {"main", 5}, {"pre", 3},
        {"td", 3},  {"blockquote", 3}, {"form", -3},   {"ul", -3},  {"ol", -3},
        {"dl", -3}, {"address", -3},   {"h1", -5},     {"h2", -5},  {"h3", -5},
        {"h4", -5}, {"h5", -5},        {"h6", -5},     {"th", -5}};
    const auto found = byName.find(node.name());
    double score = found == byName.end() ? 0 : found->second;
    switch (hint(node)) {
    case Hint::negative:
        score -= 25;
        break;
    case Hint::positive:
        score += 25;
        break;
    case Hint::neutral:
        break;
    }
    return score;
}

// Decides each child of a node, removes those that go, then does the same below the children
// that stay; the starting node itself is never judged.
void prune(HTMLNode& start, const auto& goes) {
    std::vector<HTMLNode*> pending{&start};
    while (!pending.empty()) {
        HTMLNode* node = pending.back();
        pending.pop_back();
        // The test sees each child with its subtree still whole, which clean needs because its
        // text and link counts were taken over whole subtrees. Erasing before the push below also
        // keeps pointers to dropped nodes off the stack.
        std::erase_if(node->children, [&](const HTMLNodePtr& child) { return goes(*child); });
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back(child->get());
    }
}

void removeUnlikely(HTMLNode& root) {
    prune(root, [](const HTMLNode& node) {
        if (node.isText() || alwaysKept().contains(node.name())) return false;
        // A "header" holding an "h1" stays whatever its class says, since the hint is not reached
        // for it.
        if (alwaysRemoved().contains(node.name())) return !(node.name() == "header" && node.first("h1"));
        return hint(node) == Hint::negative;
    });
}

struct LinkCounts {
    std::size_t characters = 0; // not white space
    std::size_t inLinks = 0;    // of those, inside "a" elements, nested ones counted again
};

// Counts for `top` and every node below it, children before parents.
void countLinks(const HTMLNode& top, std::unordered_map<const HTMLNode*, LinkCounts>& counts) {
    std::vector<std::pair<const HTMLNode*, bool>> pending{{&top, false}};
    while (!pending.empty()) {
        // The pair is copied, not bound by reference, because pop_back destroys the stack entry.
        auto [node, childrenDone] = pending.back();
        pending.pop_back();
        if (!childrenDone) {
            // The node goes back below its children, so it comes up again only when their counts
            // are complete.
            pending.emplace_back(node, true);
            for (const HTMLNodePtr& child : node->children)
                pending.emplace_back(child.get(), false);
            continue;
        }
        LinkCounts own;
        if (node->isText()) own.characters = unicode::visibleGraphemeCount(node->text());
        for (const HTMLNodePtr& child : node->children) {
            const LinkCounts& below = counts[child.get()];
            own.characters += below.characters;
            // An "a" hands its characters to its parent as linked text and does not count as a
            // link for itself. Ten characters in an "a" within another "a" reach the outer one's
            // parent as 20 linked out of 10, which is why density caps the share at 1.
            own.inLinks += below.inLinks + (child->name() == "a" ? below.characters : 0);
        }
        counts[node] = own;
    }
}

double density(const LinkCounts& counts) {
    if (counts.characters == 0) return 0;
    return std::min(1.0, static_cast<double>(counts.inLinks) / static_cast<double>(counts.characters));
}

bool hasMedia(const HTMLNode& node) {
    return node.first([](const HTMLNode& below) {
        return below.name() == "img" || below.name() == "pre" || below.name() == "math";
    }) != nullptr;
}

class Extraction {
public:
    explicit Extraction(const HTMLNodePtr& root) : root_(root) {}

    // The order matters: pruning comes first so that parents, counts and scores cover only nodes
    // that stay, and link counts must exist before scores are scaled. Null means no paragraph was
    // long enough to credit a container.
    HTMLNodePtr run() {
        removeUnlikely(*root_);
        indexParents();
        countLinks(*root_, links_);
        scoreParagraphs();
        if (candidates_.empty()) return nullptr;
        // Link-heavy containers lose that share of their score: 40 points at a density of 0.25
        // become 30.
        for (const HTMLNodePtr& candidate : candidates_)
            scores_[candidate.get()] *= 1 - density(links_[candidate.get()]);
        HTMLNodePtr top = candidates_.front();
        // The strict comparison lets the candidate credited first win a tie.
        for (const HTMLNodePtr& candidate : candidates_)
            if (scores_[candidate.get()] > scores_[top.get()]) top = candidate;
        double best = scores_[top.get()];
        top = promoted(top, best);
        HTMLNodePtr result = assemble(top, best);
        clean(*result);
        return result;
    }

private:
    // The root gets no entry, and parentOf and sharedParentOf rely on this to recognise the top of
    // the tree.
    void indexParents() {
        std::vector<HTMLNode*> pending{root_.get()};
        while (!pending.empty()) {
            HTMLNode* node = pending.back();
            pending.pop_back();
            for (const HTMLNodePtr& child : node->children) {
                parents_[child.get()] = {node, child};
                pending.push_back(child.get());
            }
        }
    }

    HTMLNode* parentOf(const HTMLNode* node) const {
        const auto found = parents_.find(node);
        return found == parents_.end() ? nullptr : found->second.parent;
    }
    // Gives the parent as an HTMLNodePtr. The root is answered separately because it has no entry;
    // any other parent was indexed as a child itself, so at() finds it.
    HTMLNodePtr sharedParentOf(const HTMLNode* node) const {
        const HTMLNode* parent = parentOf(node);
        if (!parent) return nullptr;
        if (parent == root_.get()) return root_;
        return parents_.at(parent).self;
    }

    // Looks up without inserting, as siblings that were never credited are asked for too, and
    // assemble tests whether a node has an entry.
    double score(const HTMLNode* node) const {
        const auto found = scores_.find(node);
        return found == scores_.end() ? 0 : found->second;
    }

    // The first credit also brings in the initial score and lists the node as a candidate, so both
    // happen once per node however many paragraphs credit it.
    void addScore(const HTMLNodePtr& node, double amount) {
        auto [entry, inserted] = scores_.try_emplace(node.get(), 0.0);
        if (inserted) {
            entry->second = initialScore(*node);
            candidates_.push_back(node);
        }
        entry->second += amount;
    }

    // The reference stays valid while further texts are added, since an unordered_map does not
    // move its elements when it grows.
    const std::string& trimmedText(const HTMLNode& node) {
        auto [entry, inserted] = trimmed_.try_emplace(&node);
        if (inserted) entry->second = std::string(unicode::trimmed(node.textContent()));
        return entry->second;
    }
    std::size_t trimmedLength(const HTMLNode& node) {
        auto [entry, inserted] = lengths_.try_emplace(&node, 0);
        if (inserted) entry->second = unicode::graphemeCount(trimmedText(node));
        return entry->second;
    }

    bool isParagraph(const HTMLNode& node) const {
        if (paragraphTags().contains(node.name())) return true;
        return node.name() == "div" &&
               std::none_of(node.children.begin(), node.children.end(),
                            [](const HTMLNodePtr& child) { return blockTags().contains(child->name()); });
    }

    // Starts at the root's children, so each scored paragraph has a parent. It also goes on below
    // paragraphs: a "p" in a "blockquote" is scored as well as the "blockquote", each crediting
    // its own parent.
    void scoreParagraphs() {
        std::vector<HTMLNode*> pending;
        for (auto child = root_->children.rbegin(); child != root_->children.rend(); ++child)
            pending.push_back(child->get());
        while (!pending.empty()) {
            HTMLNode* node = pending.back();
            pending.pop_back();
            if (node->isText()) continue;
            if (isParagraph(*node)) scoreParagraph(*node);
            for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
                pending.push_back(child->get());
        }
    }

    void scoreParagraph(const HTMLNode& node) {
        const std::size_t length = trimmedLength(node);
        if (length < 25) return;
        const std::string& text = trimmedText(node);
        std::size_t commas = 0;
        for (std::size_t index = 0; index < text.size();) {
            const char32_t scalar = unicode::nextCodePoint(text, index);
            if (scalar == U',' || scalar == U'\uFF0C' || scalar == U'\u3001' || scalar == U'\u3002') ++commas;
        }
        // A text of 250 characters with 4 commas gives 4 + 1 + 2.5 = 7.5 points to the parent and
        // 3.75 to the grandparent. The length part stops growing at 300 characters.
        const double points =
            static_cast<double>(commas) + 1 + std::min(3.0, static_cast<double>(length) / 100.0);
        const HTMLNodePtr parent = sharedParentOf(&node);
        addScore(parent, points);
        // The root has no parent to credit, so the half share is dropped there.
        if (parent != root_) addScore(sharedParentOf(parent.get()), points / 2);
    }

    // Moves up one level when at least two siblings score 75% of the best or more, a sign that the
    // content is spread over several blocks. With a best of 40, two siblings at 30 are enough. The
    // root itself is not chosen this way.
    HTMLNodePtr promoted(const HTMLNodePtr& top, double best) const {
        const HTMLNodePtr parent = sharedParentOf(top.get());
        if (!parent || parent == root_) return top;
        const auto close =
            std::count_if(parent->children.begin(), parent->children.end(), [&](const HTMLNodePtr& child) {
                return child != top && score(child.get()) >= 0.75 * best;
            });
        return close >= 2 ? parent : top;
    }

    HTMLNodePtr assemble(const HTMLNodePtr& top, double best) {
        HTMLNodePtr result = HTMLNode::make("div");
        const HTMLNodePtr parent = sharedParentOf(top.get());
        // Only the root has no parent; it then becomes the sole child of the result.
        if (!parent) {
            result->children.push_back(top);
            return result;
        }
        // After a promotion the parent's own score sets the threshold if it has one; otherwise the
        // best child's score still serves.
        if (scores_.contains(top.get())) best = score(top.get());
        // A best of 80 asks siblings for 16 points; a best of 30 would ask for 6, so the floor of
        // 10 applies.
        const double threshold = std::max(10.0, 0.2 * best);
        for (const HTMLNodePtr& child : parent->children) {
            if (child == top || (!child->isText() && joinsTop(*child, threshold)))
                result->children.push_back(child);
        }
        return result;
    }

    // A sibling joins by its score, or as a "p" that reads like prose: over 80 characters with few
    // links, or of any length without links and ending in a Chinese full stop.
    bool joinsTop(const HTMLNode& sibling, double threshold) {
        if (score(&sibling) >= threshold) return true;
        if (sibling.name() != "p") return false;
        const double links = density(links_[&sibling]);
        if (trimmedLength(sibling) > 80 && links < 0.25) return true;
        return links == 0 && trimmedText(sibling).ends_with("\u3002");
    }

    // The new "div" is not judged, but the blocks gathered in it are. A list of 60 characters with
    // 45 in links has a density of 0.75 and goes; at 200 characters or with media it would stay.
    void clean(HTMLNode& result) {
        prune(result, [this](const HTMLNode& node) {
            if (!judgedByCleaning().contains(node.name())) return false;
            const bool media = hasMedia(node);
            if (trimmedText(node).empty()) return !(media || node.name() == "p");
            if (media || trimmedLength(node) >= 200) return false;
            return density(links_[&node]) > 0.5;
        });
    }

    struct ParentLink {
        HTMLNode* parent = nullptr;
        HTMLNodePtr self;
    };

    HTMLNodePtr root_;
    std::unordered_map<const HTMLNode*, ParentLink> parents_;
    std::unordered_map<const HTMLNode*, LinkCounts> links_;
    std::unordered_map<const HTMLNode*, double> scores_;
    std::unordered_map<const HTMLNode*, std::string> trimmed_;
    std::unordered_map<const HTMLNode*, std::size_t> lengths_;
    // In order of first credit, so that ties are settled by the document and not by the hash order
    // of scores_.
    std::vector<HTMLNodePtr> candidates_;
};

} // namespace

HTMLNodePtr extract(const HTMLNodePtr& root) {
    if (!root) return nullptr;
    return Extraction(root).run();
}

// Counts the whole subtree again on each call, as it shares nothing with an extraction.
double linkDensity(const HTMLNode& node) {
    std::unordered_map<const HTMLNode*, LinkCounts> counts;
    countLinks(node, counts);
    return density(counts[&node]);
}

} // namespace quillet::ContentExtractor
