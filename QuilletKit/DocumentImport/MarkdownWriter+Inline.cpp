// Inline rendering: a run of inlines becomes one line of Markdown. Styles nest in one fixed
// order (link outermost, code innermost), so neighbouring inlines with the same style share one
// pair of markers. Spaces always stay outside markers, emphasis that CommonMark could not
// delimit falls back to HTML tags, and literal text is escaped character by character
// (grapheme clusters), leaving only line starts to the block writer.
#include "DocumentImport/MarkdownWriter.hpp"
#include "Platform/ReplaceAll.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace quillet {

namespace {

using Flags = InlineStyle::Flags;
using Neighbour = MarkdownWriter::Writer::Neighbour;
using Cell = MarkdownWriter::Writer::Cell;
using Enclosure = MarkdownWriter::Writer::Enclosure;

constexpr int codeLevel = 8;
constexpr int leafLevel = 9;
// Levels 1...8; level 0 is the link.
constexpr std::array<Flags, 9> levelFlags = {
    Flags(),          Flags::bold,        Flags::italic,    Flags::strikethrough, Flags::highlight,
    Flags::underline, Flags::superscript, Flags::subscript, Flags::code};

bool sameKey(const ImportInline& a, const ImportInline& b, int level) {
    if (level == 0) return a.style.link == b.style.link;
    return a.style.flags.contains(levelFlags[level]) == b.style.flags.contains(levelFlags[level]);
}

bool hasKey(const ImportInline& inline_, int level) {
    if (level == 0) return inline_.style.link.has_value();
    return inline_.style.flags.contains(levelFlags[level]);
}

// The first and last character (grapheme cluster) of a text, without segmenting all of it.
Neighbour firstCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return text.substr(0, unicode::graphemeClusterEnd(text, 0));
}

// The text an inline adds to the plain text of its run (see plainText), without copying it.
std::string_view plainPiece(const ImportInline& inline_) {
    if (auto* text = inline_.textValue()) return *text;
    if (auto* math = std::get_if<ImportInline::Math>(&inline_.content)) return math->tex;
    if (inline_.isLineBreak()) return "\n";
    return {};
}

Neighbour lastCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return text.substr(unicode::graphemeClusterStart(text, text.size()));
}

char32_t firstScalar(std::string_view character) {
    std::size_t index = 0;
    return unicode::nextCodePoint(character, index);
}

bool isWhite(std::string_view character) {
    return unicode::isWhitespace(firstScalar(character));
}

bool isPunctuationLike(std::string_view character) {
    if (character.empty()) return false;
    for (std::size_t i = 0; i < character.size();)
        if (!unicode::isPunctuationOrSymbol(unicode::nextCodePoint(character, i))) return false;
    return true;
}

bool isLetterOrNumber(Neighbour character) {
    if (!character) return false;
    const char32_t scalar = firstScalar(*character);
    return unicode::isLetter(scalar) || unicode::isNumber(scalar);
}

// Control characters other than the tab, C1 controls included, as one byte or a UTF-8 pair.
bool isControlByte(unsigned char byte) {
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

bool isControlCharacter(std::string_view character) {
    if (character.size() == 1) return isControlByte(static_cast<unsigned char>(character.front()));
    return character.size() == 2 && character[0] == '\xC2' &&
           static_cast<unsigned char>(character[1]) <= 0x9F;
}

// Characters that end a line somewhere, all written like a line feed inside a paragraph.
bool isLineEnd(std::string_view character) {
    return character == "\n" || character == "\r" || character == "\r\n" || character == "\v" ||
           character == "\f" || character == "\u0085" || character == "\u2028" || character == "\u2029";
}

bool holdsControlOrLineEnd(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0xC2) {
            if (isControlByte(byte)) return true;
            continue;
        }
        const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
        if (byte == 0xE2 && next == 0x80 && at + 2 < text.size() &&
            (text[at + 2] == '\xA8' || text[at + 2] == '\xA9'))
            return true;
    }
    return false;
}

// Link targets and remote image addresses: only what would end or break the destination.
std::string escapedDestination(std::string_view target) {
    std::string out;
    out.reserve(target.size());
    for (char c : target) {
        switch (c) {
        case ' ':
            out += "%20";
            break;
        case '(':
            out += "%28";
            break;
        case ')':
            out += "%29";
            break;
        case '<':
            out += "%3C";
            break;
        case '>':
            out += "%3E";
            break;
        default:
            // A control character (a line end above all) would end the destination too.
            if (isControlByte(static_cast<unsigned char>(c))) {
                static constexpr char hex[] = "0123456789ABCDEF";
                out += '%';
                out += hex[static_cast<unsigned char>(c) >> 4];
                out += hex[static_cast<unsigned char>(c) & 0x0F];
            } else {
                out += c;
            }
        }
    }
    return out;
}

struct Emphasis {
    std::string_view marker;
    std::string_view tag;
};

Emphasis emphasis(Flags flag) {
    if (flag == Flags::bold) return {"**", "strong"};
    if (flag == Flags::italic) return {"*", "em"};
    if (flag == Flags::strikethrough) return {"~~", "del"};
    return {"==", "mark"};
}

// Whether escape would give the text back unchanged, known without cutting it into characters:
// only the ASCII characters below, control and line-ending characters and a lone no-break space
// are ever changed, and an "&" only when a letter, digit or "#" follows it.
bool isLeftAsIs(std::string_view text) {
    if (holdsControlOrLineEnd(text)) return false;
    static constexpr std::string_view changed = "\\`*[]$_~=<&|\n";
    for (std::size_t at = text.find_first_of(changed); at != std::string_view::npos;
         at = text.find_first_of(changed, at + 1)) {
        if (text[at] != '&') return false;
        if (at + 1 == text.size()) continue;
        const auto next = static_cast<unsigned char>(text[at + 1]);
        const bool entityCharacter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                                     (next >= '0' && next <= '9') || next == '#';
        if (next >= 0x80 || entityCharacter) return false;
    }
    return text.find("\u00a0") == std::string_view::npos;
}

} // namespace

// MARK: - Slices and runs

std::string MarkdownWriter::Writer::render(const ImportInlines& inlines, Cell cell) const {
    return render(inlines.data(), inlines.data() + inlines.size(), 0, std::nullopt, std::nullopt, cell);
}

std::string MarkdownWriter::Writer::render(const ImportInline* first, const ImportInline* last, int level,
                                           Neighbour before, Neighbour after, Cell cell) const {
    if (level >= leafLevel) {
        // Inlines here share every style, so neighbouring texts are escaped as one: a "<" or
        // "&" at the end of one must see the letters that start the next.
        std::string out;
        for (auto* i = first; i != last;) {
            if (!i->isText() || i + 1 == last || !(i + 1)->isText()) {
                out += leaf(*i++, cell);
                continue;
            }
            std::string joined;
            for (; i != last && i->isText(); ++i)
                joined += *i->textValue();
            out += escape(joined, cell);
        }
        return out;
    }
    // A level no inline of the slice carries adds nothing: go straight to the next one.
    if (std::none_of(first, last, [&](const ImportInline& i) { return hasKey(i, level); }))
        return render(first, last, level + 1, before, after, cell);
    struct Run {
        const ImportInline* first;
        const ImportInline* last;
        bool keyed;
        Neighbour plainFirst; // the first and last character of the run's plain text
        Neighbour plainLast;
        std::string text;
    };
    std::vector<Run> runs;
    auto addRun = [&](const ImportInline* runFirst, const ImportInline* runLast, bool keyed) {
        if (runFirst == runLast) return;
        Run run{runFirst, runLast, keyed, std::nullopt, std::nullopt, {}};
        for (auto* j = runFirst; j != runLast && !run.plainFirst; ++j)
            run.plainFirst = firstCharacter(plainPiece(*j));
        for (auto* j = runLast; j != runFirst && !run.plainLast; --j)
            run.plainLast = lastCharacter(plainPiece(*(j - 1)));
        runs.push_back(std::move(run));
    };
    for (auto* i = first; i != last;) {
        auto* end = i + 1;
        while (end != last && sameKey(*i, *end, level))
            ++end;
        const bool keyed = hasKey(*i, level);
        // Line breaks at either end of a styled run stand outside its markers, as spaces do: a
        // closing marker after the break would open the next line instead of closing this one.
        if (!keyed || level == codeLevel) {
            addRun(i, end, keyed);
            i = end;
            continue;
        }
        auto* coreFirst = i;
        auto* coreLast = end;
        while (coreFirst != coreLast && coreFirst->isLineBreak())
            ++coreFirst;
        while (coreLast != coreFirst && (coreLast - 1)->isLineBreak())
            --coreLast;
        addRun(i, coreFirst, false);
        addRun(coreFirst, coreLast, true);
        addRun(coreLast, end, false);
        i = end;
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        auto& run = runs[r];
        if (level == codeLevel && run.keyed) {
            run.text = codeSpan(run.first, run.last, cell);
            continue;
        }
        const Neighbour runBefore = r == 0 ? before : runs[r - 1].plainLast;
        const Neighbour runAfter = r + 1 == runs.size() ? after : runs[r + 1].plainFirst;
        run.text = render(run.first, run.last, level + 1, runBefore, runAfter, cell);
    }
    std::string out;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto& run = runs[r];
        if (level == codeLevel || !run.keyed) {
            out += run.text;
            continue;
        }
        const Neighbour wrapBefore = out.empty() ? before : lastCharacter(out);
        const Neighbour wrapAfter = r + 1 == runs.size() ? after : firstCharacter(runs[r + 1].text);
        const std::optional<Flags> flag = level == 0 ? std::nullopt : std::optional<Flags>(levelFlags[level]);
        // A bold run that opens with italic starts with "***"; the "**" left over once the first
        // italic closes is the one a later "*" between letters could close by mistake.
        const bool afterFusedOpening = flag == Flags::italic && r > 0 &&
                                       first->style.flags.contains(Flags::bold) &&
                                       first->style.flags.contains(Flags::italic);
        const Enclosure enclosure = afterFusedOpening ? Enclosure::bold : Enclosure::none;
        const std::string wrapped =
            wrap(run.text, flag, level == 0 ? std::string_view(*run.first->style.link) : std::string_view(),
                 wrapBefore, wrapAfter, enclosure);
        // Text ending in "!" right before a link would turn the link into an image.
        if (level == 0 && !out.empty() && out.back() == '!' && !wrapped.empty() && wrapped.front() == '[')
            out.insert(out.size() - 1, "\\");
        out += wrapped;
    }
    return out;
}

// MARK: - One style

std::string MarkdownWriter::Writer::wrap(std::string_view text, std::optional<Flags> flag,
                                         std::string_view link, Neighbour before, Neighbour after,
                                         Enclosure enclosure) {
    const std::size_t coreStart = std::min(text.find_first_not_of(' '), text.size());
    if (coreStart == text.size()) return std::string(text);
    const std::size_t coreEnd = text.find_last_not_of(' ') + 1;
    const std::string_view leading = text.substr(0, coreStart);
    const std::string_view core = text.substr(coreStart, coreEnd - coreStart);
    const std::string_view trailing = text.substr(coreEnd);

    std::string wrapped;
    if (!flag) {
        wrapped = "[" + std::string(core) + "](" + escapedDestination(link) + ")";
    } else if (*flag == Flags::underline || *flag == Flags::superscript || *flag == Flags::subscript) {
        const std::string_view tag = *flag == Flags::underline     ? "u"
                                     : *flag == Flags::superscript ? "sup"
                                                                   : "sub";
        wrapped = "<" + std::string(tag) + ">" + std::string(core) + "</" + std::string(tag) + ">";
    } else {
        const auto [marker, tag] = emphasis(*flag);
        const std::string_view markerCharacter = marker.substr(0, 1);
        const Neighbour outerBefore = leading.empty() ? before : Neighbour(" ");
        const Neighbour outerAfter = trailing.empty() ? after : Neighbour(" ");
        auto unsafe = [&](Neighbour outside, std::string_view coreEdge) {
            if (!outside) return false;
            if (*outside == markerCharacter || *outside == "~") return true;
            if (isWhite(*outside)) return false;
            const bool outsidePunctuation = isPunctuationLike(*outside);
            if (!outsidePunctuation && isPunctuationLike(coreEdge)) return true;
            // Between two letters, or two punctuation marks, the marker both opens and closes;
            // inside "**" it may close that.
            return enclosure == Enclosure::bold && !isWhite(coreEdge) &&
                   outsidePunctuation == isPunctuationLike(coreEdge);
        };
        // The strikethrough extension of the parser takes a tilde touching a marker, inside or
        // out, as a delimiter of its own, and the emphasis is then not recognised.
        const std::string_view coreFirst = *firstCharacter(core);
        const std::string_view coreLast = *lastCharacter(core);
        const bool tildeInside = coreFirst == "~" || coreLast == "~";
        if (tildeInside || unsafe(outerBefore, coreFirst) || unsafe(outerAfter, coreLast))
            wrapped = "<" + std::string(tag) + ">" + std::string(core) + "</" + std::string(tag) + ">";
        else
            wrapped = std::string(marker) + std::string(core) + std::string(marker);
    }
    return std::string(leading) + wrapped + std::string(trailing);
}

// MARK: - Code spans and leaves

std::string MarkdownWriter::Writer::codeSpan(const ImportInline* first, const ImportInline* last,
                                             Cell cell) const {
    std::string out;
    std::string pending;
    auto flush = [&] {
        if (pending.empty()) return;
        for (auto& c : pending)
            if (c == '\n') c = ' ';
        if (cell == Cell::inTable) replaceAll(pending, "|", "\\|");
        const std::string fence(longestRun('`', pending) + 1, '`');
        // A parser strips one space from each end of a span that has both, so such a text gets
        // one more on each side.
        const bool spaced = pending.front() == ' ' && pending.back() == ' ' &&
                            pending.find_first_not_of(' ') != std::string::npos;
        const bool pad = pending.front() == '`' || pending.back() == '`' || spaced;
        out += fence + (pad ? " " : "") + pending + (pad ? " " : "") + fence;
        pending.clear();
    };
    for (auto* i = first; i != last; ++i) {
        if (auto* text = i->textValue()) {
            pending += *text;
            continue;
        }
        flush();
        out += leaf(*i, cell);
    }
    flush();
    return out;
}

std::string MarkdownWriter::Writer::leaf(const ImportInline& inline_, Cell cell) const {
    if (auto* text = std::get_if<ImportInline::Text>(&inline_.content)) return escape(text->text, cell);
    if (auto* image = std::get_if<ImportInline::Image>(&inline_.content)) {
        // Line feeds become spaces before escaping, so a table cell's alternative text holds no "<br>".
        std::string alt = image->alt;
        for (auto& c : alt)
            if (c == '\n') c = ' ';
        return "![" + escape(alt, cell) + "](" + imagePath(image->source) + ")";
    }
    if (auto* math = std::get_if<ImportInline::Math>(&inline_.content)) {
        std::string source(unicode::trimmed(math->tex, unicode::isSpaceOrTab));
        if (source.empty()) return {};
        for (auto& c : source)
            if (c == '\n') c = ' ';
        if (cell == Cell::inTable) replaceAll(source, "|", "\\vert ");
        return "$" + closedToHTML(std::move(source)) + "$";
    }
    if (auto* footnote = std::get_if<ImportInline::Footnote>(&inline_.content))
        return "[^" + std::to_string(footnote->number) + "]";
    return cell == Cell::inTable ? "<br>" : "\\\n";
}

std::string MarkdownWriter::Writer::closedToHTML(std::string tex) {
    for (std::size_t at = tex.find('<'); at != std::string::npos; at = tex.find('<', at + 1)) {
        const char next = at + 1 < tex.size() ? tex[at + 1] : ' ';
        if (std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!' || next == '?')
            tex.insert(at + 1, 1, ' ');
    }
    return tex;
}

std::string MarkdownWriter::Writer::imagePath(const ImportInline::ImageSource& source) const {
    if (source.kind == ImportInline::ImageSource::Kind::url) return escapedDestination(source.value);
    if (assetDirectory.empty()) return "<" + source.value + ">";
    return "<" + assetDirectory + "/" + source.value + ">";
}

// MARK: - Literal text

std::string MarkdownWriter::Writer::escape(std::string_view text, Cell cell) {
    if (isLeftAsIs(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // A long text is cut into characters one window of bytes at a time, so the list of them
    // never costs more than the window: each window but the last leaves its final characters
    // (more than an entity test looks ahead) to the next, which starts at a character boundary.
    constexpr std::size_t windowBytes = 65536;
    constexpr std::size_t heldBack = 40;
    Neighbour before;
    for (std::size_t at = 0; at < text.size();) {
        const bool lastWindow = text.size() - at <= windowBytes;
        const std::string_view window = text.substr(at, lastWindow ? std::string_view::npos : windowBytes);
        const auto characters = unicode::graphemes(window);
        const std::size_t count =
            lastWindow ? characters.size()
                       : std::max<std::size_t>(1, characters.size() - std::min(characters.size(), heldBack));
        escapeCharacters(characters, count, before, cell, out);
        const std::string_view lastDone = characters[count - 1];
        before = lastDone;
        at = static_cast<std::size_t>(lastDone.data() + lastDone.size() - text.data());
    }
    return out;
}

void MarkdownWriter::Writer::escapeCharacters(const std::vector<std::string_view>& characters,
                                              std::size_t count, Neighbour before, Cell cell,
                                              std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view c = characters[i];
        const Neighbour previous = i > 0 ? Neighbour(characters[i - 1]) : before;
        const Neighbour next = i + 1 < characters.size() ? Neighbour(characters[i + 1]) : std::nullopt;
        if (c.size() == 1) {
            switch (c.front()) {
            case '\\':
            case '`':
            case '*':
            case '[':
            case ']':
            case '$':
                out += '\\';
                break;
            case '_':
                if (!(isLetterOrNumber(previous) && isLetterOrNumber(next))) out += '\\';
                break;
            case '~':
                // The parser's strikethrough also pairs single tildes, so a lone one is escaped too.
                out += '\\';
                break;
            case '=':
                if (previous == c || next == c) out += '\\';
                break;
            case '<':
                // At the end of a text the next inline may begin with a letter or "/" and open a tag.
                if (!next || next == "/" || next == "!" || next == "?" ||
                    unicode::isLetter(firstScalar(*next)))
                    out += '\\';
                break;
            case '&':
                if (looksLikeEntity(characters, i)) out += '\\';
                break;
            case '|':
                if (cell == Cell::inTable) out += '\\';
                break;
            case '\0':
                continue;
            default:
                if (isLineEnd(c)) {
                    out += cell == Cell::inTable ? "<br>" : " ";
                    continue;
                }
                if (isControlCharacter(c)) {
                    out += ' ';
                    continue;
                }
                break;
            }
            out += c;
        } else if (c == "\u00a0") {
            out += ' ';
        } else if (isLineEnd(c)) {
            out += cell == Cell::inTable ? "<br>" : " ";
        } else if (isControlCharacter(c)) {
            out += ' ';
        } else {
            out += c;
        }
    }
}

bool MarkdownWriter::Writer::looksLikeEntity(const std::vector<std::string_view>& characters,
                                             std::size_t ampersand) {
    const std::size_t end = std::min(characters.size(), ampersand + 1 + 32);
    for (std::size_t i = ampersand + 1; i < end; ++i) {
        const std::string_view c = characters[i];
        if (c == ";") return i > ampersand + 1;
        if (c.size() != 1) return false;
        const char b = c.front();
        const bool allowed =
            (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '#';
        if (!allowed) return false;
    }
    return false;
}

} // namespace quillet
