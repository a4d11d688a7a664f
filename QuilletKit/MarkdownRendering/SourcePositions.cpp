// Conversions are cheap because a live render asks for one at every node and text run: the
// body is held as UTF-16 units, lines of ASCII convert a byte column by one addition, formulas
// are found by binary search and alignment is one forward pass.
#include "MarkdownRendering/SourcePositions.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace quillet {

namespace {

// The named references of the HTML standard that the parser decodes in ordinary documents,
// each standing for one UTF-16 unit.
const std::unordered_map<std::u16string_view, char16_t>& namedEntities() {
    static const std::unordered_map<std::u16string_view, char16_t> table{
        {u"amp", 0x26},     {u"lt", 0x3C},       {u"gt", 0x3E},      {u"quot", 0x22},    {u"apos", 0x27},
        {u"nbsp", 0xA0},    {u"copy", 0xA9},     {u"reg", 0xAE},     {u"trade", 0x2122}, {u"hellip", 0x2026},
        {u"mdash", 0x2014}, {u"ndash", 0x2013},  {u"lsquo", 0x2018}, {u"rsquo", 0x2019}, {u"ldquo", 0x201C},
        {u"rdquo", 0x201D}, {u"times", 0xD7},    {u"divide", 0xF7},  {u"middot", 0xB7},  {u"bull", 0x2022},
        {u"deg", 0xB0},     {u"plusmn", 0xB1},   {u"laquo", 0xAB},   {u"raquo", 0xBB},   {u"ensp", 0x2002},
        {u"emsp", 0x2003},  {u"thinsp", 0x2009}, {u"shy", 0xAD},     {u"euro", 0x20AC},  {u"pound", 0xA3},
        {u"yen", 0xA5},     {u"cent", 0xA2},     {u"sect", 0xA7},    {u"para", 0xB6},    {u"larr", 0x2190},
        {u"rarr", 0x2192},  {u"uarr", 0x2191},   {u"darr", 0x2193},  {u"harr", 0x2194},  {u"zwj", 0x200D},
        {u"zwnj", 0x200C},
    };
    return table;
}

// The longest name, counted between "&" and ";", that the scan in `entity` accepts; it keeps a
// stray "&" before a long word from costing a long look ahead.
constexpr std::size_t maximumEntityName = 33;

bool isASCIILetter(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isASCIIDigit(char16_t u) {
    return u >= u'0' && u <= u'9';
}

bool isASCIIPunctuation(char16_t u) {
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

// Reads digits in the radix; none when a unit is not a digit or the value leaves 32 bits.
std::optional<std::uint32_t> number(std::u16string_view digits, unsigned radix) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char16_t u : digits) {
        unsigned digit;
        if (isASCIIDigit(u))
            digit = static_cast<unsigned>(u - u'0');
        else if (radix == 16 && u >= u'a' && u <= u'f')
            digit = static_cast<unsigned>(u - u'a' + 10);
        else if (radix == 16 && u >= u'A' && u <= u'F')
            digit = static_cast<unsigned>(u - u'A' + 10);
        else
            return std::nullopt;
        value = value * radix + digit;
        // Tested after each digit, so the value is below 2^32 before the next multiplication and
        // the 64-bit product cannot overflow, however many digits follow.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// A scalar above 0xFFFF becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose top bits
// 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
std::u16string utf16Form(std::uint32_t scalar) {
    if (scalar <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(scalar));
    scalar -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (scalar >> 10)), static_cast<char16_t>(0xDC00 + (scalar & 0x3FF))};
}

// Whether the visible text (UTF-16 units, or ASCII bytes, which are units of their own) begins
// with the units of `prefix`.
template <typename Char> bool startsWithUnits(std::basic_string_view<Char> text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (static_cast<char16_t>(text[k]) != prefix[k]) return false;
    return true;
}

} // namespace

// The class declares ownBody_ before body_, so the string is filled before the view is taken of
// it; swapping the two members would leave body_ viewing a string not yet built.
SourcePositions::SourcePositions(std::string_view body, std::int64_t bodyStart,
                                 std::vector<MathReplacement> replacements)
    : ownBody_(unicode::toUTF16(body)), body_(ownBody_), bodyStart_(bodyStart),
      replacements_(std::move(replacements)) {
    findLines();
}

SourcePositions::SourcePositions(Borrowing, std::u16string_view body, std::int64_t bodyStart,
                                 std::vector<MathReplacement> replacements)
    : body_(body), bodyStart_(bodyStart), replacements_(std::move(replacements)) {
    findLines();
}

// Fills both line tables in one pass. They keep equal length, one entry per line, and a body
// ending in a line feed gets a last empty line: "a\r\nb\n" gives starts 0, 3 and 5.
void SourcePositions::findLines() {
    lineStarts_.push_back(0);
    bool ascii = true;
    for (std::size_t i = 0; i < body_.size(); ++i) {
        // The parser ends a line at a carriage return standing alone as well.
        if (body_[i] == u'\n' || (body_[i] == u'\r' && (i + 1 == body_.size() || body_[i + 1] != u'\n'))) {
            asciiLines_.push_back(ascii);
            lineStarts_.push_back(static_cast<std::int64_t>(i) + 1);
            ascii = true;
        } else if (body_[i] >= 0x80) {
            ascii = false;
        }
    }
    asciiLines_.push_back(ascii);
}

std::int64_t SourcePositions::bodyOffset(SourceLocation location) const {
    const std::int64_t length = static_cast<std::int64_t>(body_.size());
    const std::int64_t k = static_cast<std::int64_t>(location.line) - 1;
    if (k < 0) return 0;
    if (k >= static_cast<std::int64_t>(lineStarts_.size())) return length;
    const std::int64_t start = lineStarts_[static_cast<std::size_t>(k)];
    // The offset of the line's terminator. For "\r\n" that is the line feed, so the carriage
    // return still counts as part of the line.
    const std::int64_t lineEnd = k + 1 < static_cast<std::int64_t>(lineStarts_.size())
                                     ? lineStarts_[static_cast<std::size_t>(k + 1)] - 1
                                     : length;
    const std::int64_t bytesBefore =
        std::max(std::int64_t{0}, static_cast<std::int64_t>(location.column) - 1);
    if (asciiLines_[static_cast<std::size_t>(k)]) return std::min(start + bytesBefore, lineEnd);
    // The loop below takes one character before it first tests, so column 1 has to return before
    // it.
    if (bytesBefore == 0 || start >= lineEnd) return std::min(start, lineEnd);

    std::int64_t i = start;
    std::int64_t bytes = 0;
    // Adds up UTF-8 lengths until the bytes before the column are covered. In the line "éxy"
    // column 4 has three bytes before it, two for "é" and one for "x", so the offset is 2 past the
    // start.
    do {
        char16_t u = body_[static_cast<std::size_t>(i)];
        if (u < 0x80) {
            bytes += 1;
            i += 1;
        } else if (u < 0x800) {
            bytes += 2;
            i += 1;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            bytes += 4;
            i += 2;
        } else {
            bytes += 3;
            i += 1;
        }
    } while (i < lineEnd && bytes < bytesBefore);
    // A high surrogate as the line's last unit steps by two and would pass the end.
    return std::min(i, lineEnd);
}

std::int64_t SourcePositions::original(std::int64_t offset, Bound bound) const {
    // Finds the first placeholder starting after the offset; the one before it is the sole
    // candidate to hold the offset or to be the last formula before it. The search relies on the
    // replacements being in ascending order.
    auto after = std::upper_bound(replacements_.begin(), replacements_.end(), offset,
                                  [](std::int64_t value, const MathReplacement& r) {
                                      return value < static_cast<std::int64_t>(r.extracted.lowerBound);
                                  });
    if (after == replacements_.begin()) return bodyStart_ + offset;
    const MathReplacement& r = *(after - 1);
    const std::int64_t extractedStart = static_cast<std::int64_t>(r.extracted.lowerBound);
    const std::int64_t extractedEnd = static_cast<std::int64_t>(r.extracted.upperBound);
    const std::int64_t originalStart = static_cast<std::int64_t>(r.original.lowerBound);
    const std::int64_t originalEnd = static_cast<std::int64_t>(r.original.upperBound);
    // Past the placeholder, this formula's end gives the whole displacement, earlier formulas
    // included, because both ranges are counted from the body's start. With bodyStart_ 100,
    // original 10..30 and extracted 10..15, offset 20 maps to 100 + 20 + 15 = 135.
    if (offset >= extractedEnd) return bodyStart_ + offset + (originalEnd - extractedEnd);
    // The placeholder's first offset is a boundary, not inside it, so both bounds give the
    // formula's start. In the same example offset 10 gives 110, while 12 gives 110 as a start and
    // 130 as an end.
    if (offset == extractedStart) return bodyStart_ + originalStart;
    return bodyStart_ + (bound == Bound::end ? originalEnd : originalStart);
}

std::optional<std::int64_t> SourcePositions::shift(std::int64_t from, std::int64_t to) const {
    auto after = [this](std::int64_t offset) {
        return std::upper_bound(replacements_.begin(), replacements_.end(), offset,
                                [](std::int64_t value, const MathReplacement& r) {
                                    return value < static_cast<std::int64_t>(r.extracted.lowerBound);
                                });
    };
    const auto first = after(from);
    // Different neighbours mean that a placeholder starts after `from` and no later than `to`, so
    // one number is not promised for the stretch.
    if (first != after(to)) return std::nullopt;
    if (first == replacements_.begin()) return bodyStart_;
    const MathReplacement& r = *(first - 1);
    const std::int64_t extractedEnd = static_cast<std::int64_t>(r.extracted.upperBound);
    // Here `from` lies at the start of or inside a placeholder, where offsets collapse onto the
    // formula's ends instead of moving by a fixed amount.
    if (from < extractedEnd) return std::nullopt;
    return bodyStart_ + static_cast<std::int64_t>(r.original.upperBound) - extractedEnd;
}

std::optional<UnitRuns> SourcePositions::align(std::u16string_view visible, std::int64_t from,
                                               std::int64_t limit, LineFeeds lineFeeds) const {
    return alignUnits(visible, from, limit, lineFeeds);
}

std::optional<UnitRuns> SourcePositions::alignASCII(std::string_view visible, std::int64_t from,
                                                    std::int64_t limit, LineFeeds lineFeeds) const {
    return alignUnits(visible, from, limit, lineFeeds);
}

// Greedy and without backtracking: k walks the visible text, p the body, and a visible unit takes
// the first place from p where it can match. The result is complete or none, and an empty visible
// text gives an empty result. For "bold" in "**bold**" from 0, two asterisks are skipped and one
// run covers 2 to 6.
template <typename Char>
std::optional<UnitRuns> SourcePositions::alignUnits(std::basic_string_view<Char> visible, std::int64_t from,
                                                    std::int64_t limit, LineFeeds lineFeeds) const {
    limit = std::min(limit, static_cast<std::int64_t>(body_.size()));
    UnitRuns result;
    std::size_t k = 0;
    std::int64_t p = from;
    while (k < visible.size()) {
        if (p >= limit) return std::nullopt;
        const char16_t v = static_cast<char16_t>(visible[k]);
        std::int64_t i = std::max(p, std::int64_t{0});
        while (true) {
            if (i >= limit) return std::nullopt;
            const char16_t u = body_[static_cast<std::size_t>(i)];
            if (u == u'&') {
                // Tried before the plain comparison: in "&amp;" shown as "&" the plain test would
                // take the one unit "&" and leave "amp;" to be skipped as markup. When no
                // reference is found, the "&" goes on to the tests below.
                if (auto found = entity(i, limit, visible, k)) {
                    result.push(UnitRange{i, found->end});
                    // The first visible unit has the whole reference. When the reference stands
                    // for a surrogate pair, the second unit gets an empty range at its end, so
                    // ranges and visible units stay equal in number.
                    result.push(UnitRange{found->end, found->end}, found->count - 1);
                    k += static_cast<std::size_t>(found->count);
                    p = found->end;
                    break;
                }
            }
            if (u == v) {
                // The common case: a stretch written as it shows, taken whole.
                std::size_t n = 1;
                const std::size_t most = std::min(visible.size() - k, static_cast<std::size_t>(limit - i));
                // The run stops before a further "&", so that the next round can test it as a
                // reference.
                while (n < most &&
                       static_cast<char16_t>(visible[k + n]) == body_[static_cast<std::size_t>(i) + n] &&
                       visible[k + n] != '&')
                    ++n;
                result.pushSteps(i, static_cast<std::int64_t>(n));
                k += n;
                p = i + static_cast<std::int64_t>(n);
                break;
            }
            // An escape such as "\*" shown as "*" covers both units, and both must lie before the
            // limit. A backslash before a letter or digit is plain text, hence the punctuation
            // test.
            if (u == u'\\' && i + 1 < limit && body_[static_cast<std::size_t>(i + 1)] == v &&
                isASCIIPunctuation(v)) {
                result.push(UnitRange{i, i + 2});
                k += 1;
                p = i + 2;
                break;
            }
            if (lineFeeds == LineFeeds::asSpaces && u == u'\n' && v == u' ') {
                result.push(UnitRange{i, i + 1});
                k += 1;
                p = i + 1;
                break;
            }
            i += 1;
        }
    }
    return result;
}

template <typename Char>
std::optional<SourcePositions::EntityMatch> SourcePositions::entity(std::int64_t at, std::int64_t limit,
                                                                    std::basic_string_view<Char> visible,
                                                                    std::size_t index) const {
    const std::int64_t bodyEnd = std::min(limit, static_cast<std::int64_t>(body_.size()));
    std::int64_t semicolon = at + 1;
    while (semicolon < bodyEnd && body_[static_cast<std::size_t>(semicolon)] != u';') {
        char16_t u = body_[static_cast<std::size_t>(semicolon)];
        if (!isASCIILetter(u) && !isASCIIDigit(u) && u != u'#') return std::nullopt;
        if (static_cast<std::size_t>(semicolon - at) > maximumEntityName) return std::nullopt;
        ++semicolon;
    }
    if (semicolon >= bodyEnd) return std::nullopt;
    const std::u16string_view source = body_;
    const std::u16string_view name =
        source.substr(static_cast<std::size_t>(at + 1), static_cast<std::size_t>(semicolon - at - 1));
    if (name.empty()) return std::nullopt;

    // Shown as written: the parser left it undecoded, and the caller matches it unit by unit.
    const std::u16string_view raw = source.substr(static_cast<std::size_t>(at), name.size() + 2);
    const std::basic_string_view<Char> rest = visible.substr(std::min(index, visible.size()));
    if (startsWithUnits(rest, raw)) return std::nullopt;

    const std::int64_t end = semicolon + 1;
    if (name.front() == u'#') {
        std::u16string_view digits = name.substr(1);
        if (digits.empty()) return std::nullopt;
        std::optional<std::uint32_t> value = (digits.front() == u'x' || digits.front() == u'X')
                                                 ? number(digits.substr(1), 16)
                                                 : number(digits, 10);
        if (!value || *value >= 0x110000 || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
        std::u16string form = utf16Form(*value);
        if (!startsWithUnits(rest, form)) return std::nullopt;
        // "&#128512;" is 0x1F600, two UTF-16 units, so the count is 2; "&#x2014;" gives 1.
        return EntityMatch{end, static_cast<std::int64_t>(form.size())};
    }
    if (!isASCIILetter(name.front())) return std::nullopt;
    auto known = namedEntities().find(name);
    // A name outside the table that is not shown as written is taken to stand for one visible
    // unit, whatever that unit is.
    if (known == namedEntities().end()) return EntityMatch{end, 1};
    // A known name that does not fit the next visible unit, as in a link destination being
    // skipped, must not use up that unit.
    if (rest.empty() || static_cast<char16_t>(rest.front()) != known->second) return std::nullopt;
    return EntityMatch{end, 1};
}

} // namespace quillet
