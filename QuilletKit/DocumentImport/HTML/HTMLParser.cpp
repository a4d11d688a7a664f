// One forward pass over the input's bytes. The cursor only ever rests on the start of a
// user-perceived character; markup characters are ASCII, so a byte search finds candidates
// and a candidate counts only when it is a whole character of its own (not the base of a
// cluster with combining marks, nor glued to a preceding prepended mark).
#include "DocumentImport/HTML/HTMLParser.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace quillet::HTMLParser {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isASCII(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Character-level questions about a text whose positions are byte offsets.
class Characters {
public:
    explicit Characters(std::string_view text) : text_(text) {}

    std::size_t size() const { return text_.size(); }

    // The end of the character that starts at `at`.
    std::size_t end(std::size_t at) const {
        if (at + 1 < text_.size() && isASCII(text_[at]) && isASCII(text_[at + 1]) && text_[at] != '\r')
            return at + 1;
        return unicode::graphemeClusterEnd(text_, at);
    }

    bool isBoundary(std::size_t at) const {
        if (at == 0 || at >= text_.size()) return true;
        if (isASCII(text_[at - 1]) && isASCII(text_[at]))
            return !(text_[at - 1] == '\r' && text_[at] == '\n');
        return unicode::isGraphemeBoundary(text_, at);
    }

    // Whether the character at `at` is exactly the ASCII character `c`.
    bool is(std::size_t at, char c) const { return at < text_.size() && text_[at] == c && end(at) == at + 1; }

    // Classes of a character go by its first scalar.
    bool isWhitespace(std::size_t at) const {
        const auto byte = static_cast<unsigned char>(text_[at]);
        if (byte < 0x80) return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
        std::size_t probe = at;
        return unicode::isWhitespace(unicode::nextCodePoint(text_, probe));
    }

    bool isLetter(std::size_t at) const {
        const auto byte = static_cast<unsigned char>(text_[at]);
        if (byte < 0x80) return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        std::size_t probe = at;
        return unicode::isLetter(unicode::nextCodePoint(text_, probe));
    }

    // The first position at or after `from` where `needle` (ASCII) starts as whole characters.
    std::size_t find(std::string_view needle, std::size_t from) const {
        while (from < text_.size()) {
            const std::size_t at = text_.find(needle, from);
            if (at == npos) return npos;
            const std::size_t last = at + needle.size() - 1;
            if (isBoundary(at) && end(last) == last + 1) return at;
            from = at + 1;
        }
        return npos;
    }

    // The first "</" followed by `name` in any ASCII case, at or after `from`. Raw-text element
    // names are ASCII, and no other letter lower-cases to one of theirs.
    std::size_t findEndTag(std::string_view name, std::size_t from) const {
        while (from < text_.size()) {
            const std::size_t at = text_.find("</", from);
            if (at == npos || at + 2 + name.size() > text_.size()) return npos;
            const std::size_t last = at + 1 + name.size();
            bool same = true;
            for (std::size_t k = 0; k < name.size() && same; ++k) {
                char c = text_[at + 2 + k];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                same = c == name[k];
            }
            if (same && isBoundary(at) && end(last) == last + 1) return at;
            from = at + 1;
        }
        return npos;
    }

private:
    std::string_view text_;
};

// The implied end tags of table, list and option content: a new `tag` closes the nearest open
// element named in `closes` unless an element named in `stopsAt` comes first.
struct ImpliedEnd {
    std::vector<std::string_view> closes;
    std::vector<std::string_view> stopsAt;
};

const std::unordered_map<std::string_view, ImpliedEnd>& impliedEnds() {
    static const std::unordered_map<std::string_view, ImpliedEnd> table = {
        {"li", {{"li"}, {"ul", "ol"}}},
        {"dt", {{"dt", "dd"}, {"dl"}}},
        {"dd", {{"dt", "dd"}, {"dl"}}},
        {"td", {{"td", "th"}, {"tr", "table"}}},
        {"th", {{"td", "th"}, {"tr", "table"}}},
        {"tr", {{"tr"}, {"table", "thead", "tbody", "tfoot"}}},
        {"thead", {{"thead", "tbody", "tfoot"}, {"table"}}},
        {"tbody", {{"thead", "tbody", "tfoot"}, {"table"}}},
        {"tfoot", {{"thead", "tbody", "tfoot"}, {"table"}}},
        {"option", {{"option"}, {"select"}}},
    };
    return table;
}

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements between an open "p" and the new tag that keep the "p" open.
constexpr std::array<std::string_view, 6> paragraphKeepers = {"td",         "th",  "li",
                                                              "blockquote", "div", "button"};

class Parser {
public:
    explicit Parser(std::string_view html) : in_(html), chars_(html) {}

    HTMLNodePtr run() {
        root_ = HTMLNode::make(std::string(HTMLNode::rootName));
        push(root_.get());
        const std::size_t n = in_.size();
        while (i_ < n) {
            if (in_[i_] != '<' || chars_.end(i_) != i_ + 1) {
                i_ = nextOpeningBracket(i_ + 1);
                continue;
            }
            const bool finished = chars_.is(i_ + 1, '!')   ? markupDeclaration()
                                  : chars_.is(i_ + 1, '?') ? processingInstruction()
                                                           : tag();
            if (finished) return finish();
        }
        if (s_ < n) appendDecodedText(in_.substr(s_));
        return finish();
    }

private:
    std::size_t nextOpeningBracket(std::size_t from) const {
        while (true) {
            const std::size_t at = in_.find('<', from);
            if (at == npos) return in_.size();
            if (chars_.isBoundary(at)) return at;
            from = at + 1;
        }
    }

    // A text child of the innermost open element.
    void appendText(std::string_view text) { openChildren_.push_back(HTMLNode::makeText(text)); }

    // Text without a reference in it is taken from the input as it is.
    void appendDecodedText(std::string_view text) {
        if (text.find('&') == npos)
            appendText(text);
        else
            appendText(decodeEntities(text));
    }

    void flushText() {
        if (s_ < i_) appendDecodedText(in_.substr(s_, i_ - s_));
    }

    HTMLNodePtr finish() {
        popTo(0);
        return root_;
    }

    // Comments, CDATA sections and declarations; true when parsing stops here.
    bool markupDeclaration() {
        flushText();
        if (in_.compare(i_, 4, "<!--") == 0 && chars_.end(i_ + 3) == i_ + 4) {
            const std::size_t close = chars_.find("-->", i_ + 4);
            if (close == npos) return true;
            i_ = s_ = close + 3;
        } else if (in_.compare(i_, 9, "<![CDATA[") == 0 && chars_.end(i_ + 8) == i_ + 9) {
            const std::size_t close = chars_.find("]]>", i_ + 9);
            const std::size_t contentEnd = close == npos ? in_.size() : close;
            appendText(in_.substr(i_ + 9, contentEnd - (i_ + 9)));
            i_ = s_ = std::min(contentEnd + 3, in_.size());
        } else {
            const std::size_t close = chars_.find(">", i_);
            if (close == npos) return true;
            i_ = s_ = close + 1;
        }
        return false;
    }

    bool processingInstruction() {
        flushText();
        const std::size_t close = chars_.find(">", i_);
        if (close == npos) return true;
        i_ = s_ = close + 1;
        return false;
    }

    // A start or end tag, or a "<" that stays text; true when parsing stops here.
    bool tag() {
        const bool isEndTag = chars_.is(i_ + 1, '/');
        const std::size_t nameStart = i_ + (isEndTag ? 2 : 1);
        if (nameStart >= in_.size() || !chars_.isLetter(nameStart)) {
            i_ += 1;
            return false;
        }
        flushText();
        std::size_t at = nameStart;
        while (at < in_.size()) {
            const std::size_t end = chars_.end(at);
            if (end == at + 1 && (in_[at] == '>' || in_[at] == '/')) break;
            if (chars_.isWhitespace(at)) break;
            at = end;
        }
        std::string name = unicode::lowercased(in_.substr(nameStart, at - nameStart));
        HTMLNode::Attributes attributes;
        bool selfClosing = false;
        const std::size_t end = parseAttributes(at, attributes, selfClosing);
        if (isEndTag) {
            close(name);
            i_ = s_ = end;
            return false;
        }
        closeImplicitly(name);
        HTMLNodePtr element = HTMLNode::make(std::move(name), std::move(attributes));
        HTMLNode* node = element.get();
        openChildren_.push_back(std::move(element));
        if (rawTextTags().contains(node->name())) return rawText(*node, end);
        if (!selfClosing && !voidTags().contains(node->name()) && stack_.size() < maximumOpenElements)
            push(node);
        i_ = s_ = end;
        return false;
    }

    // The content of a raw-text element runs to its end tag, or to the end of the input.
    bool rawText(HTMLNode& element, std::size_t contentStart) {
        std::size_t contentEnd = chars_.findEndTag(element.name(), contentStart);
        if (contentEnd == npos) contentEnd = in_.size();
        const std::string_view content = in_.substr(contentStart, contentEnd - contentStart);
        const bool decoded = element.name() == "textarea" || element.name() == "title";
        if (decoded)
            element.children.push_back(HTMLNode::makeText(decodeEntities(content)));
        else
            element.children.push_back(HTMLNode::makeText(content));
        const std::size_t close = chars_.find(">", contentEnd);
        if (close == npos) return true;
        i_ = s_ = close + 1;
        return false;
    }

    // Reads attributes from `at` to the end of the tag; returns the position after the tag.
    std::size_t parseAttributes(std::size_t at, HTMLNode::Attributes& attributes, bool& selfClosing) const {
        const std::size_t n = in_.size();
        const auto skipWhitespace = [&] {
            while (at < n && chars_.isWhitespace(at))
                at = chars_.end(at);
        };
        while (true) {
            if (at >= n) return n;
            if (chars_.isWhitespace(at)) {
                at = chars_.end(at);
                continue;
            }
            if (chars_.is(at, '/')) {
                selfClosing = true;
                ++at;
                continue;
            }
            if (chars_.is(at, '>')) return at + 1;

            const std::size_t nameStart = at;
            while (at < n && !chars_.isWhitespace(at) && !chars_.is(at, '=') && !chars_.is(at, '>') &&
                   !chars_.is(at, '/'))
                at = chars_.end(at);
            std::string name = unicode::lowercased(in_.substr(nameStart, at - nameStart));
            skipWhitespace();
            std::string value;
            if (chars_.is(at, '=')) {
                ++at;
                skipWhitespace();
                if (chars_.is(at, '"') || chars_.is(at, '\'')) {
                    const char quote = in_[at];
                    const std::size_t close = chars_.find(std::string_view(&quote, 1), at + 1);
                    const std::size_t valueEnd = close == npos ? n : close;
                    value = decodeEntities(in_.substr(at + 1, valueEnd - (at + 1)));
                    at = close == npos ? n : close + 1;
                } else {
                    const std::size_t valueStart = at;
                    while (at < n && !chars_.isWhitespace(at) && !chars_.is(at, '>'))
                        at = chars_.end(at);
                    value = decodeEntities(in_.substr(valueStart, at - valueStart));
                }
            }
            if (!name.empty()) attributes.insert(std::move(name), std::move(value));
            selfClosing = false;
        }
    }

    void push(HTMLNode* node) {
        stack_.push_back(node);
        firstChild_.push_back(openChildren_.size());
        ++open_[node->name()];
    }

    // Keeps the first `depth` entries of the stack; each element taken off it receives its
    // children, innermost first, since their children are the last ones gathered.
    void popTo(std::size_t depth) {
        for (std::size_t k = stack_.size(); k-- > depth;) {
            --open_[stack_[k]->name()];
            const auto first = openChildren_.begin() + static_cast<std::ptrdiff_t>(firstChild_[k]);
            stack_[k]->children.assign(std::make_move_iterator(first),
                                       std::make_move_iterator(openChildren_.end()));
            openChildren_.erase(first, openChildren_.end());
        }
        stack_.resize(depth);
        firstChild_.resize(depth);
    }

    std::size_t openCount(std::string_view name) const {
        const auto found = open_.find(name);
        return found == open_.end() ? 0 : found->second;
    }

    void close(std::string_view name) {
        if (openCount(name) == 0) return; // a stray end tag changes nothing
        for (std::size_t k = stack_.size() - 1; k >= 1; --k)
            if (stack_[k]->name() == name) {
                popTo(k);
                return;
            }
    }

    void closeImplicitly(std::string_view name) {
        if (closesParagraph().contains(name) && openCount("p") > 0) {
            std::size_t k = stack_.size() - 1;
            while (stack_[k]->name() != "p")
                --k;
            const bool kept = std::any_of(
                stack_.begin() + static_cast<std::ptrdiff_t>(k), stack_.end(), [](const HTMLNode* open) {
                    return std::find(paragraphKeepers.begin(), paragraphKeepers.end(), open->name()) !=
                           paragraphKeepers.end();
                });
            if (!kept) popTo(k);
        }
        const auto rule = impliedEnds().find(name);
        if (rule == impliedEnds().end()) return;
        const std::vector<std::string_view>& closes = rule->second.closes;
        if (std::none_of(closes.begin(), closes.end(), [&](std::string_view c) { return openCount(c) > 0; }))
            return;
        for (std::size_t k = stack_.size() - 1; k >= 1; --k) {
            if (contains(rule->second.stopsAt, stack_[k]->name())) return;
            if (contains(closes, stack_[k]->name())) {
                popTo(k);
                return;
            }
        }
    }

    std::string_view in_;
    Characters chars_;
    HTMLNodePtr root_;
    std::vector<HTMLNode*> stack_;
    // The children of the open elements, gathered here in stack order (those of stack_[k] from
    // firstChild_[k] on) and moved into their element when it closes: every element gets a
    // vector of its exact size instead of one grown by doubling, which a page of hundreds of
    // thousands of elements would pay for in allocations and slack.
    std::vector<HTMLNodePtr> openChildren_;
    std::vector<std::size_t> firstChild_;
    // How many elements of each name the stack holds; names point into the tree's own nodes.
    std::unordered_map<std::string_view, std::size_t> open_;
    std::size_t i_ = 0; // cursor
    std::size_t s_ = 0; // start of the pending text
};

std::optional<char32_t> numericReference(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
    // A NUL inside a note would cut it short in many readers; HTML reads it as U+FFFD too.
    if (value == 0) return U'\uFFFD';
    return static_cast<char32_t>(value);
}

// Appends the replacement of a reference body (the text between "&" and ";"); false when the
// body is no valid reference.
bool appendReference(std::string& out, std::string_view body) {
    if (body.size() >= 2 && body[0] == '#' && (body[1] == 'x' || body[1] == 'X')) {
        const std::optional<char32_t> scalar = numericReference(body.substr(2), 16);
        if (scalar) unicode::appendCodePoint(out, *scalar);
        return scalar.has_value();
    }
    if (!body.empty() && body[0] == '#') {
        const std::optional<char32_t> scalar = numericReference(body.substr(1), 10);
        if (scalar) unicode::appendCodePoint(out, *scalar);
        return scalar.has_value();
    }
    const auto found = namedEntities().find(body);
    if (found == namedEntities().end()) return false;
    out.append(found->second);
    return true;
}

// A reference's ";" must come within this many characters after its "&".
constexpr int referenceWindow = 33;

} // namespace

HTMLNodePtr parse(std::string_view html) {
    return Parser(html).run();
}

std::string decodeEntities(std::string_view text) {
    std::size_t ampersand = text.find('&');
    if (ampersand == npos) return std::string(text);
    const Characters chars(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (ampersand != npos) {
        out.append(text.substr(i, ampersand - i));
        i = ampersand + 1;
        std::size_t semicolon = npos;
        if (chars.isBoundary(ampersand) && chars.end(ampersand) == ampersand + 1) {
            std::size_t at = ampersand + 1;
            for (int k = 0; k < referenceWindow && at < text.size(); ++k) {
                const std::size_t end = chars.end(at);
                if (end == at + 1 && text[at] == ';') {
                    semicolon = at;
                    break;
                }
                at = end;
            }
        }
        if (semicolon != npos && appendReference(out, text.substr(ampersand + 1, semicolon - ampersand - 1)))
            i = semicolon + 1;
        else
            out += '&';
        ampersand = text.find('&', i);
    }
    out.append(text.substr(i));
    return out;
}

const std::unordered_set<std::string_view>& voidTags() {
    static const std::unordered_set<std::string_view> tags = {"br",   "hr",     "img",   "input", "meta",
                                                              "link", "source", "col",   "area",  "base",
                                                              "wbr",  "embed",  "param", "track"};
    return tags;
}

const std::unordered_set<std::string_view>& rawTextTags() {
    static const std::unordered_set<std::string_view> tags = {"script", "style",    "textarea", "title",
                                                              "xmp",    "noscript", "template"};
    return tags;
}

const std::unordered_set<std::string_view>& closesParagraph() {
    static const std::unordered_set<std::string_view> tags = {
        "p",   "div",   "ul",     "ol",  "dl",         "table",   "h1",      "h2",      "h3",
        "h4",  "h5",    "h6",     "pre", "blockquote", "section", "article", "header",  "footer",
        "nav", "aside", "figure", "hr",  "form",       "details", "main",    "address", "fieldset"};
    return tags;
}

const std::unordered_map<std::string_view, std::string_view>& namedEntities() {
    static const std::unordered_map<std::string_view, std::string_view> entities = {
        {"amp", "&"},         {"lt", "<"},          {"gt", ">"},          {"quot", "\""},
        {"apos", "'"},        {"nbsp", "\u00A0"},   {"ensp", " "},        {"emsp", " "},
        {"thinsp", " "},      {"copy", "\u00A9"},   {"reg", "\u00AE"},    {"trade", "\u2122"},
        {"hellip", "\u2026"}, {"mdash", "\u2014"},  {"ndash", "\u2013"},  {"lsquo", "\u2018"},
        {"rsquo", "\u2019"},  {"ldquo", "\u201C"},  {"rdquo", "\u201D"},  {"laquo", "\u00AB"},
        {"raquo", "\u00BB"},  {"middot", "\u00B7"}, {"bull", "\u2022"},   {"times", "\u00D7"},
        {"divide", "\u00F7"}, {"deg", "\u00B0"},    {"plusmn", "\u00B1"}, {"euro", "\u20AC"},
        {"yen", "\u00A5"},    {"pound", "\u00A3"},  {"cent", "\u00A2"},   {"sect", "\u00A7"},
        {"para", "\u00B6"},   {"zwj", "\u200D"},    {"zwnj", "\u200C"},   {"shy", ""},
        {"larr", "\u2190"},   {"rarr", "\u2192"},   {"uarr", "\u2191"},   {"darr", "\u2193"},
        {"harr", "\u2194"},   {"le", "\u2264"},     {"ge", "\u2265"},     {"ne", "\u2260"},
        {"infin", "\u221E"},  {"check", "\u2713"},  {"hearts", "\u2665"}, {"star", "\u2606"},
    };
    return entities;
}

} // namespace quillet::HTMLParser
