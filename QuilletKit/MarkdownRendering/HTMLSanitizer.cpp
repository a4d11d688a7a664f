// The scan works on bytes and copies text outside tags without per-character work; names and
// values become text only for the set lookups and for attribute writing.
#include "MarkdownRendering/HTMLSanitizer.hpp"

#include "MarkdownText/HTMLEscaping.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quillet::HTMLSanitizer {

const std::unordered_set<std::string_view>& allowedTags() {
    static const std::unordered_set<std::string_view> tags{
        "a",     "abbr",  "b",       "bdi",        "bdo",    "blockquote", "br",      "caption", "center",
        "cite",  "code",  "col",     "colgroup",   "dd",     "del",        "details", "dfn",     "div",
        "dl",    "dt",    "em",      "figcaption", "figure", "h1",         "h2",      "h3",      "h4",
        "h5",    "h6",    "hr",      "i",          "img",    "ins",        "kbd",     "li",      "mark",
        "ol",    "p",     "picture", "pre",        "q",      "rp",         "rt",      "ruby",    "s",
        "samp",  "small", "source",  "span",       "strike", "strong",     "sub",     "summary", "sup",
        "table", "tbody", "td",      "tfoot",      "th",     "thead",      "time",    "tr",      "tt",
        "u",     "ul",    "var",     "wbr"};
    return tags;
}

const std::unordered_set<std::string_view>& droppedWithContent() {
    static const std::unordered_set<std::string_view> tags{
        "script",   "style",    "iframe", "object", "embed", "template",  "textarea", "title",
        "noscript", "svg",      "math",   "select", "xmp",   "plaintext", "noembed",  "noframes",
        "head",     "frameset", "applet", "canvas", "audio", "video"};
    return tags;
}

const std::unordered_set<std::string_view>& voidTags() {
    static const std::unordered_set<std::string_view> tags{"br", "hr", "img", "source", "wbr", "col"};
    return tags;
}

const std::unordered_set<std::string_view>& globalAttributes() {
    static const std::unordered_set<std::string_view> names{"title", "align", "id", "lang", "dir"};
    return names;
}

const std::unordered_map<std::string_view, std::unordered_set<std::string_view>>& tagAttributes() {
    static const std::unordered_map<std::string_view, std::unordered_set<std::string_view>> rows{
        {"a", {"href", "name"}},
        {"img", {"src", "alt", "width", "height"}},
        {"source", {"srcset", "media", "type", "width", "height"}},
        {"details", {"open"}},
        {"td", {"colspan", "rowspan", "width", "valign"}},
        {"th", {"colspan", "rowspan", "width", "valign", "scope"}},
        {"ol", {"start", "type", "reversed"}},
        {"ul", {"type"}},
        {"li", {"value"}},
        {"col", {"span", "width"}},
        {"colgroup", {"span", "width"}},
        {"table", {"width"}},
        {"time", {"datetime"}},
    };
    return rows;
}

std::optional<std::size_t> indexAfter(std::string_view bytes, std::string_view needle, std::size_t from) {
    if (from > bytes.size()) return std::nullopt;
    std::size_t found = bytes.find(needle, from);
    if (found == std::string_view::npos) return std::nullopt;
    return found + needle.size();
}

namespace {

bool isTagWhiteSpace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isASCIILetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string repairedUTF8(std::string_view bytes) {
    if (unicode::isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char32_t c : unicode::codePoints(bytes))
        unicode::appendCodePoint(out, c);
    return out;
}

// --- Character references -------------------------------------------------------------------

constexpr std::size_t referenceWindow = 32; // characters looked at after an "&"

const std::unordered_map<std::string_view, std::string_view>& namedReferences() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"amp", "&"},   {"lt", "<"},   {"gt", ">"},       {"quot", "\""}, {"apos", "'"}, {"nbsp", "\u00A0"},
        {"colon", ":"}, {"tab", "\t"}, {"newline", "\n"}, {"sol", "/"},   {"lpar", "("}, {"rpar", ")"},
    };
    return table;
}

// A reference is matched over whole characters: an ASCII byte that a combining mark or joiner
// extends forms a different character and ends the match, as it would for a character-based
// pattern.
bool isSoleCharacter(std::string_view text, std::size_t i) {
    std::size_t next = i + 1;
    if (next >= text.size()) return true;
    UChar32 c;
    int32_t index = static_cast<int32_t>(next);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), c);
    if (c < 0) return true;
    auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind != U_GCB_EXTEND && kind != U_GCB_ZWJ && kind != U_GCB_SPACING_MARK;
}

// The length of the run of characters satisfying `accept` from `start`, within `limit` characters.
template <typename Accept>
std::size_t runLength(std::string_view text, std::size_t start, std::size_t limit, Accept accept) {
    std::size_t i = start;
    while (i < text.size() && i - start < limit && accept(text[i]) && isSoleCharacter(text, i))
        ++i;
    return i - start;
}

struct Reference {
    std::size_t length = 0; // bytes after the "&", the optional ";" included
    std::string decoded;
};

std::optional<char32_t> scalarValue(std::string_view digits, unsigned radix) {
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned digit =
            isASCIIDigit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        value = value * radix + digit;
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

// `start` is the byte after the "&". Tries the hexadecimal, decimal and name forms in that
// order; a form that matches but does not decode makes no reference.
std::optional<Reference> reference(std::string_view text, std::size_t start) {
    auto finish = [&](std::size_t bodyEnd, std::string decoded) {
        std::size_t length = bodyEnd - start;
        if (bodyEnd < text.size() && length < referenceWindow && text[bodyEnd] == ';' &&
            isSoleCharacter(text, bodyEnd))
            ++length;
        return Reference{length, std::move(decoded)};
    };
    if (start < text.size() && text[start] == '#') {
        if (!isSoleCharacter(text, start)) return std::nullopt;
        std::size_t p = start + 1;
        if (p < text.size() && (text[p] == 'x' || text[p] == 'X') && isSoleCharacter(text, p)) {
            std::size_t digits = runLength(text, p + 1, referenceWindow - 2, isHexDigit);
            if (digits > 0) {
                auto scalar = scalarValue(text.substr(p + 1, digits), 16);
                if (!scalar) return std::nullopt;
                return finish(p + 1 + digits, unicode::fromCodePoint(*scalar));
            }
        }
        std::size_t digits = runLength(text, p, referenceWindow - 1, isASCIIDigit);
        if (digits == 0) return std::nullopt;
        auto scalar = scalarValue(text.substr(p, digits), 10);
        if (!scalar) return std::nullopt;
        return finish(p + digits, unicode::fromCodePoint(*scalar));
    }
    std::size_t letters = runLength(text, start, referenceWindow, isASCIILetter);
    if (letters == 0) return std::nullopt;
    auto found = namedReferences().find(asciiLowercased(text.substr(start, letters)));
    if (found == namedReferences().end()) return std::nullopt;
    return finish(start + letters, std::string(found->second));
}

// --- Writing allowed tags -------------------------------------------------------------------

bool isAllowedAttribute(const std::string& tag, const std::string& attribute) {
    if (globalAttributes().contains(attribute)) return true;
    auto row = tagAttributes().find(tag);
    return row != tagAttributes().end() && row->second.contains(attribute);
}

std::vector<std::string> whiteSpaceSeparatedWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char32_t c : unicode::codePoints(text)) {
        if (unicode::isWhitespace(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            unicode::appendCodePoint(word, c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Every candidate address is resolved; a candidate whose address does not resolve is dropped.
std::optional<std::string> resolvedSourceSet(std::string_view value, const URLResolution& resolveURL) {
    std::string result;
    for (const std::string_view candidate : SplitPieces(value, ',')) {
        auto words = whiteSpaceSeparatedWords(candidate);
        if (words.empty()) continue;
        auto address = resolveURL(words.front(), URLKind::image);
        if (!address) continue;
        if (!result.empty()) result += ", ";
        result += *address;
        for (std::size_t w = 1; w < words.size(); ++w) {
            result += ' ';
            result += words[w];
        }
    }
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<std::string> attributeValue(const std::string& name, std::string_view written,
                                          const URLResolution& resolveURL) {
    std::string decoded = decodeEntities(written);
    if (name == "href") return resolveURL(decoded, URLKind::link);
    if (name == "src") return resolveURL(decoded, URLKind::image);
    if (name == "srcset") return resolvedSourceSet(decoded, resolveURL);
    return decoded;
}

void writeOpeningTag(std::string& out, const Tag& tag, const URLResolution& resolveURL) {
    out += '<';
    out += tag.name;
    for (const auto& [name, written] : tag.attributes) {
        if (!isAllowedAttribute(tag.name, name)) continue;
        auto value = attributeValue(name, written, resolveURL);
        if (!value) continue;
        out += ' ';
        out += name;
        out += "=\"";
        HTMLEscaping::appendEscaped(out, *value, HTMLEscaping::Quotes::escaped);
        out += '"';
    }
    out += '>';
}

struct DropState {
    std::string name;
    int depth = 0;
};

} // namespace

// --- Tag scanning -----------------------------------------------------------------------------

namespace {

// Where a scan stands within a tag after its name. From a given phase at a given byte the rest
// of the scan depends only on the bytes that follow, not on where the tag began.
enum Phase : std::uint8_t {
    betweenAttributes = 1,
    attributeName = 2,
    afterAttributeName = 4,
    afterEquals = 8,
    doubleQuoted = 16,
    singleQuoted = 32,
    unquoted = 64,
};

// The (phase, byte) pairs earlier scans of one input passed through. Every scan that could
// come back to such a pair failed (a scan that succeeds is followed by scans that start after
// its end), and from the same pair a scan fails the same way, so a later scan that reaches one
// fails at once. Each byte is thus walked at most once per phase: an input full of tags that
// never end or quotes that never close is scanned in linear time, not once per "<".
class DeadEnds {
public:
    explicit DeadEnds(std::size_t size) : passed_(size, 0) {}

    // True when an earlier scan passed here; marks the pair for later scans otherwise.
    bool reached(std::size_t position, Phase phase) {
        std::uint8_t& passed = passed_[position];
        if (passed & phase) return true;
        passed |= phase;
        return false;
    }

private:
    std::vector<std::uint8_t> passed_;
};

// Where one attribute's name and value lie in the input. A scan notes these and makes texts of
// them only once its tag has ended, so a scan that fails after many attributes allocates little.
struct AttributeSpan {
    std::size_t nameStart = 0, nameEnd = 0, valueStart = 0, valueEnd = 0;
};

bool isAttributeNameByte(char c) {
    return !isTagWhiteSpace(c) && c != '/' && c != '=' && c != '>';
}

// `Tag::parse` with the dead ends of the current input, when there are any to consult.
std::optional<Tag> scanTag(std::string_view bytes, std::size_t at, DeadEnds* deadEnds) {
    const std::size_t n = bytes.size();
    auto deadEnd = [deadEnds](std::size_t position, Phase phase) {
        return deadEnds && deadEnds->reached(position, phase);
    };
    Tag tag;
    std::size_t p = at + 1;
    if (p < n && bytes[p] == '/') {
        tag.isClosing = true;
        ++p;
    }
    if (p >= n || !isASCIILetter(bytes[p])) return std::nullopt;
    std::size_t nameStart = p;
    while (p < n && (isASCIILetter(bytes[p]) || isASCIIDigit(bytes[p]) || bytes[p] == '-'))
        ++p;
    if (p >= n) return std::nullopt;
    const std::size_t nameEnd = p;
    std::vector<AttributeSpan> spans;
    auto finish = [&](std::size_t end, bool selfClosing) {
        tag.name = asciiLowercased(bytes.substr(nameStart, nameEnd - nameStart));
        tag.isSelfClosing = selfClosing;
        tag.end = end;
        tag.attributes.reserve(spans.size());
        for (const AttributeSpan& span : spans)
            tag.attributes.emplace_back(
                asciiLowercased(bytes.substr(span.nameStart, span.nameEnd - span.nameStart)),
                repairedUTF8(bytes.substr(span.valueStart, span.valueEnd - span.valueStart)));
        return std::optional<Tag>(std::move(tag));
    };

    while (p < n) {
        if (deadEnd(p, betweenAttributes)) return std::nullopt;
        char c = bytes[p];
        if (isTagWhiteSpace(c)) {
            ++p;
            continue;
        }
        if (c == '/') {
            if (p + 1 < n && bytes[p + 1] == '>') return finish(p + 2, true);
            ++p;
            continue;
        }
        if (c == '>') return finish(p + 1, false);
        AttributeSpan span{p, p, 0, 0};
        for (; p < n && isAttributeNameByte(bytes[p]); ++p)
            if (deadEnd(p, attributeName)) return std::nullopt;
        span.nameEnd = p;
        for (; p < n && isTagWhiteSpace(bytes[p]); ++p)
            if (deadEnd(p, afterAttributeName)) return std::nullopt;
        if (p < n && bytes[p] == '=') {
            ++p;
            for (; p < n && isTagWhiteSpace(bytes[p]); ++p)
                if (deadEnd(p, afterEquals)) return std::nullopt;
            if (p >= n) return std::nullopt;
            if (bytes[p] == '"' || bytes[p] == '\'') {
                const char quote = bytes[p];
                const Phase quoted = quote == '"' ? doubleQuoted : singleQuoted;
                std::size_t close = p + 1;
                for (; close < n && bytes[close] != quote; ++close)
                    if (deadEnd(close, quoted)) return std::nullopt;
                if (close >= n) return std::nullopt;
                span.valueStart = p + 1;
                span.valueEnd = close;
                p = close + 1;
            } else {
                span.valueStart = p;
                for (; p < n && !isTagWhiteSpace(bytes[p]) && bytes[p] != '>'; ++p)
                    if (deadEnd(p, unquoted)) return std::nullopt;
                span.valueEnd = p;
            }
        }
        if (span.nameEnd > span.nameStart) spans.push_back(span);
    }
    return std::nullopt;
}

} // namespace

std::optional<Tag> Tag::parse(std::string_view bytes, std::size_t at) {
    return scanTag(bytes, at, nullptr);
}

// --- Entity decoding -------------------------------------------------------------------------

std::string decodeEntities(std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (amp != std::string_view::npos) {
        out.append(text, copied, amp - copied);
        if (auto found = reference(text, amp + 1)) {
            out += found->decoded;
            copied = amp + 1 + found->length;
        } else {
            out += '&';
            copied = amp + 1;
        }
        amp = text.find('&', copied);
    }
    out.append(text, copied);
    return out;
}

// --- Sanitizing -------------------------------------------------------------------------------

std::string sanitize(std::string_view html, const URLResolution& resolveURL) {
    const std::size_t n = html.size();
    std::string out;
    out.reserve(n);
    std::optional<DropState> drop;
    // Kept from the first "<" that starts no tag on; most inputs never need it.
    std::optional<DeadEnds> deadEnds;
    std::size_t i = 0;
    while (i < n) {
        if (html[i] != '<') {
            std::size_t next = html.find('<', i);
            if (next == std::string_view::npos) next = n;
            if (!drop) out.append(html, i, next - i);
            i = next;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            i = indexAfter(html, "-->", i + 4).value_or(n);
            continue;
        }
        if (i + 1 < n && (html[i + 1] == '!' || html[i + 1] == '?')) {
            i = indexAfter(html, ">", i + 2).value_or(n);
            continue;
        }
        auto tag = scanTag(html, i, deadEnds ? &*deadEnds : nullptr);
        if (!tag) {
            if (!deadEnds) deadEnds.emplace(n);
            if (!drop) out += "&lt;";
            ++i;
            continue;
        }
        i = tag->end;
        if (drop) {
            if (tag->name == drop->name && !tag->isSelfClosing) {
                drop->depth += tag->isClosing ? -1 : 1;
                if (drop->depth <= 0) drop.reset();
            }
            continue;
        }
        if (droppedWithContent().contains(tag->name)) {
            if (!tag->isClosing && !tag->isSelfClosing) drop = DropState{tag->name, 1};
            continue;
        }
        if (!allowedTags().contains(tag->name)) continue;
        if (!tag->isClosing) {
            writeOpeningTag(out, *tag, resolveURL);
        } else if (!voidTags().contains(tag->name)) {
            out += "</";
            out += tag->name;
            out += '>';
        }
    }
    return repairedUTF8(out);
}

} // namespace quillet::HTMLSanitizer
