/*
 * Rewrites a tree of Office math XML as LaTeX source. OMMLReader::convert starts a recursion over
 * the elements, in which the local name picks the LaTeX construct and other containers are joined
 * child by child. Runs are the leaves: run() writes math characters and text() writes upright
 * prose, both after NFKC folding and cluster by cluster, helped by constant tables of symbols,
 * accents, operators and fences. The alignment flag travels down with the recursion and decides
 * whether an ampersand is an alignment mark or a printed character.
 */
#include "DocumentImport/Word/OMMLReader.hpp"

#include "Platform/Joined.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <set>
#include <unicode/uchar.h>
#include <unordered_map>
#include <vector>

namespace quillet {

namespace {

using Table = std::unordered_map<std::string_view, std::string_view>;

// Serves both the fences and the separators of a delimiter element. Characters that are not
// listed, such as parentheses, are used as they stand. Like the other tables it is built at its
// first use, and its views point at string literals, so they stay valid for the whole program.
const Table& delimiters() {
    static const Table table = {{"{", "\\{"},      {"}", "\\}"},       {"‖", "\\|"},       {"⟨", "\\langle"},
                                {"⟩", "\\rangle"}, {"〈", "\\langle"}, {"〉", "\\rangle"}, {"⌈", "\\lceil"},
                                {"⌉", "\\rceil"},  {"⌊", "\\lfloor"},  {"⌋", "\\rfloor"}};
    return table;
}

// An operator missing here is not an error: the converter then writes the character itself.
const Table& naryOperators() {
    static const Table table = {{"∑", "\\sum"},    {"∏", "\\prod"},   {"∐", "\\coprod"},  {"∫", "\\int"},
                                {"∬", "\\iint"},   {"∭", "\\iiint"},  {"∮", "\\oint"},    {"⋃", "\\bigcup"},
                                {"⋂", "\\bigcap"}, {"⋁", "\\bigvee"}, {"⋀", "\\bigwedge"}};
    return table;
}

// Each accent by its combining mark and by the spacing or arrow characters that stand for it.
const Table& accents() {
    // Looked up with the character of an accent element and with single combining marks by
    // accented(). The values carry no braces, so the caller has to put them around the base.
    static const Table table = {{"\u0302", "\\hat"},
                                {"^", "\\hat"},
                                {"\u02C6", "\\hat"},
                                {"\u0303", "\\tilde"},
                                {"~", "\\tilde"},
                                {"\u02DC", "\\tilde"},
                                {"\u0304", "\\bar"},
                                {"\u0305", "\\bar"},
                                {"\u00AF", "\\bar"},
                                {"\u203E", "\\bar"},
                                {"\u0307", "\\dot"},
                                {"\u02D9", "\\dot"},
                                {"\u0308", "\\ddot"},
                                {"\u00A8", "\\ddot"},
                                {"\u20DB", "\\dddot"},
                                {"\u20DC", "\\ddddot"},
                                {"\u20D7", "\\vec"},
                                {"\u2192", "\\vec"},
                                {"\u20D6", "\\overleftarrow"},
                                {"\u2190", "\\overleftarrow"},
                                {"\u20E1", "\\overleftrightarrow"},
                                {"\u2194", "\\overleftrightarrow"},
                                {"\u030C", "\\check"},
                                {"\u02C7", "\\check"},
                                {"\u0301", "\\acute"},
                                {"\u00B4", "\\acute"},
                                {"\u0300", "\\grave"},
                                {"`", "\\grave"},
                                {"\u0306", "\\breve"},
                                {"\u02D8", "\\breve"},
                                {"\u030A", "\\mathring"},
                                {"\u02DA", "\\mathring"}};
    return table;
}

// Names LaTeX has a command for. The match is exact and case-sensitive, so in a function element
// sin becomes \sin while Sin becomes \operatorname{Sin}.
const std::set<std::string_view>& functions() {
    static const std::set<std::string_view> names = {
        "sin",  "cos",  "tan",  "cot", "sec", "csc", "arcsin", "arccos", "arctan",
        "sinh", "cosh", "tanh", "log", "ln",  "lg",  "exp",    "lim",    "max",
        "min",  "sup",  "inf",  "det", "gcd", "deg", "dim",    "arg",    "ker"};
    return names;
}

// Function names that take a limit underneath as a plain subscript. They must also be LaTeX
// commands, since the converter puts a backslash before the name.
const std::set<std::string_view>& limits() {
    static const std::set<std::string_view> names = {"lim", "max", "min", "sup", "inf"};
    return names;
}

// Keys are compared after NFKC, so a compatibility character is found under its folded form: the
// micro sign arrives as the Greek μ. An empty value removes the character from the output.
// isWordLetter() consults the table too, so adding a letter here also keeps it out of upright
// words.
const Table& symbols() {
    static const Table table = {// Greek small and capital letters
                                {"α", "\\alpha"},
                                {"β", "\\beta"},
                                {"γ", "\\gamma"},
                                {"δ", "\\delta"},
                                {"ε", "\\varepsilon"},
                                {"ζ", "\\zeta"},
                                {"η", "\\eta"},
                                {"θ", "\\theta"},
                                {"ι", "\\iota"},
                                {"κ", "\\kappa"},
                                {"λ", "\\lambda"},
                                {"μ", "\\mu"},
                                {"ν", "\\nu"},
                                {"ξ", "\\xi"},
                                {"π", "\\pi"},
                                {"ρ", "\\rho"},
                                {"σ", "\\sigma"},
                                {"ς", "\\varsigma"},
                                {"τ", "\\tau"},
                                {"υ", "\\upsilon"},
                                {"φ", "\\varphi"},
                                {"χ", "\\chi"},
                                {"ψ", "\\psi"},
                                {"ω", "\\omega"},
                                {"Γ", "\\Gamma"},
                                {"Δ", "\\Delta"},
                                {"Θ", "\\Theta"},
                                {"Λ", "\\Lambda"},
                                {"Ξ", "\\Xi"},
                                {"Π", "\\Pi"},
                                {"Σ", "\\Sigma"},
                                {"Υ", "\\Upsilon"},
                                {"Φ", "\\Phi"},
                                {"Ψ", "\\Psi"},
                                {"Ω", "\\Omega"},
                                // relations and operators
                                {"≤", "\\le"},
                                {"≥", "\\ge"},
                                {"≠", "\\ne"},
                                {"≈", "\\approx"},
                                {"≡", "\\equiv"},
                                {"∼", "\\sim"},
                                {"≅", "\\cong"},
                                {"∝", "\\propto"},
                                {"±", "\\pm"},
                                {"∓", "\\mp"},
                                {"×", "\\times"},
                                {"÷", "\\div"},
                                {"⋅", "\\cdot"},
                                {"·", "\\cdot"},
                                {"∗", "\\ast"},
                                {"∘", "\\circ"},
                                // other symbols, sets and logic
                                {"∞", "\\infty"},
                                {"∂", "\\partial"},
                                {"∇", "\\nabla"},
                                {"∀", "\\forall"},
                                {"∃", "\\exists"},
                                {"∅", "\\emptyset"},
                                {"¬", "\\neg"},
                                {"∈", "\\in"},
                                {"∉", "\\notin"},
                                {"∋", "\\ni"},
                                {"⊂", "\\subset"},
                                {"⊃", "\\supset"},
                                {"⊆", "\\subseteq"},
                                {"⊇", "\\supseteq"},
                                {"∪", "\\cup"},
                                {"∩", "\\cap"},
                                {"∧", "\\land"},
                                {"∨", "\\lor"},
                                {"⊕", "\\oplus"},
                                {"⊗", "\\otimes"},
                                {"⊥", "\\perp"},
                                {"∥", "\\parallel"},
                                // arrows, geometry, dots, degree and primes
                                {"→", "\\to"},
                                {"←", "\\leftarrow"},
                                {"↔", "\\leftrightarrow"},
                                {"⇒", "\\Rightarrow"},
                                {"⇐", "\\Leftarrow"},
                                {"⇔", "\\Leftrightarrow"},
                                {"↦", "\\mapsto"},
                                {"∠", "\\angle"},
                                {"△", "\\triangle"},
                                {"⋯", "\\cdots"},
                                {"⋮", "\\vdots"},
                                {"⋱", "\\ddots"},
                                {"°", "^{\\circ}"},
                                {"′", "'"},
                                // large operators and the root sign
                                {"∑", "\\sum"},
                                {"∏", "\\prod"},
                                {"∫", "\\int"},
                                {"√", "\\surd"},
                                // invisible operators and the zero-width space
                                {"\u2061", ""},
                                {"\u2062", ""},
                                {"\u2063", ""},
                                {"\u200B", ""},
                                // folded by NFKC before lookup, kept so the table reads whole
                                {"ϵ", "\\epsilon"},
                                {"ϑ", "\\vartheta"},
                                {"ϕ", "\\phi"},
                                {"…", "\\ldots"},
                                {"″", "''"},
                                {"ℏ", "\\hbar"},
                                {"ℓ", "\\ell"},
                                {"ℝ", "\\mathbb{R}"},
                                {"ℕ", "\\mathbb{N}"},
                                {"ℤ", "\\mathbb{Z}"},
                                {"ℚ", "\\mathbb{Q}"},
                                {"ℂ", "\\mathbb{C}"}};
    return table;
}

// The "val" of the path's last element, as in m:dPr/m:begChr/@m:val.
std::optional<std::string> property(xml::Element element, std::initializer_list<std::string_view> path) {
    // None stands for a missing element as well as a missing attribute, so the value_or defaults
    // of the callers cover both.
    const xml::Element target = xml::child(element, path);
    if (!target) return std::nullopt;
    return xml::attr(target, "val");
}

// Tells whether a command needs a space after it. LaTeX command names are made of ASCII letters,
// so \alpha would swallow a following x, while \mathbb{R} ends by itself.
bool endsWithLetter(std::string_view text) {
    if (text.empty()) return false;
    const char last = text.back();
    return (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z');
}

std::string runText(xml::Element r) {
    std::string text;
    for (xml::Element t : xml::children(r, "t"))
        text += t.text().get();
    return text;
}

// Where the combining marks that NFKC could not fold into their letter begin; the cluster's
// size when it has none.
std::size_t combiningMarksStart(std::string_view cluster) {
    // Offsets are in bytes. For q followed by U+0307 the result is 1, the length of q.
    std::size_t index = 0;
    std::size_t start = cluster.size();
    bool first = true;
    while (index < cluster.size()) {
        const std::size_t at = index;
        const auto type = u_charType(static_cast<UChar32>(unicode::nextCodePoint(cluster, index)));
        const bool mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
        // Remembers the first mark of a stretch. A later character that is not a mark resets it,
        // so what counts is the stretch that reaches the end of the cluster. A cluster that opens
        // with a mark gives 0, which means an empty base.
        if (mark && start == cluster.size()) start = first ? 0 : at;
        if (!mark) start = cluster.size();
        first = false;
    }
    return start;
}

// Controls and the line and paragraph separators, which LaTeX cannot read.
bool isBreakOrControl(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// A letter that is written as itself, not through a command, and so may join an upright word.
bool isWordLetter(std::string_view cluster) {
    std::size_t index = 0;
    const char32_t c = unicode::nextCodePoint(cluster, index);
    // The index reaches the end just when the cluster is a single code point, so a letter with a
    // leftover mark is refused. A letter such as é passes, since NFKC composes it.
    return index == cluster.size() && u_isalpha(static_cast<UChar32>(c)) && !symbols().contains(cluster);
}

// Writes one cluster without combining marks. The symbol table is asked first, then the ASCII
// characters with a meaning in LaTeX are escaped or replaced, and the rest passes through.
std::string character(std::string_view character, OMMLReader::Alignment aligned) {
    if (const auto symbol = symbols().find(character); symbol != symbols().end()) {
        std::string out(symbol->second);
        // Without the space, α followed by x would read as the unknown command \alphax.
        if (out.starts_with('\\') && endsWithLetter(out)) out += ' ';
        return out;
    }
    // One byte in UTF-8 means an ASCII character, so the switch can compare plain chars.
    if (character.size() == 1) {
        switch (character.front()) {
        case '{':
        case '}':
        case '%':
        case '#':
        case '$':
        case '_':
            return "\\" + std::string(character);
        // Within an equation array the ampersand marks the alignment point and must stay bare;
        // elsewhere a bare one would be an error in LaTeX, so it is escaped.
        case '&':
            return aligned == OMMLReader::Alignment::on ? "&" : "\\&";
        case '\\':
            return "\\backslash ";
        case '~':
            return "\\sim ";
        case '^':
            return "\\wedge ";
        default:
            break;
        }
    }
    return std::string(character);
}

// A letter (or nothing, or a space) with combining marks left after NFKC: LaTeX reads a bare
// combining mark as an unknown accent, so each known mark becomes its accent command around
// the base, the long solidus negates it, and any other mark is left out.
std::string accented(std::string_view base, std::string_view marks, OMMLReader::Alignment aligned) {
    // Marks are applied in order, the first one innermost: q with U+0307 and U+0304 becomes
    // \dot{q} and then \bar{\dot{q}}. A blank base becomes empty, so a known accent is written
    // over nothing, as in \hat{}, and a solidus with nothing to negate is dropped.
    std::string out = unicode::trimmed(base).empty() ? std::string() : character(base, aligned);
    for (std::size_t index = 0; index < marks.size();) {
        const std::size_t at = index;
        const char32_t mark = unicode::nextCodePoint(marks, index);
        if (const auto accent = accents().find(marks.substr(at, index - at)); accent != accents().end())
            out = std::string(accent->second) + "{" + out + "}";
        else if (mark == U'\u0338' && !out.empty())
            out = "\\not " + out;
    }
    return out;
}

// A delimiter for \\left or \\right, and the text to put inside when the character cannot
// stretch (an integral sign, an arrow): LaTeX refuses it there, so the side gets "." and
// the character stands beside the items.
std::pair<std::string, std::string> fence(const std::string& character, OMMLReader::Alignment aligned) {
    // Compared with the LaTeX form, not the source character, so a brace is found as \{ and an
    // empty character as the dot.
    static const std::set<std::string_view> stretchable = {
        ".",       "(",       ")",        "[",        "]",          "|",        "/",
        "<",       ">",       "\\{",      "\\}",      "\\|",        "\\langle", "\\rangle",
        "\\lceil", "\\rceil", "\\lfloor", "\\rfloor", "\\backslash"};
    if (character == "∣") return {"|", ""};
    const std::string delimiter = OMMLReader::delimiter(character);
    if (stretchable.contains(delimiter)) return {delimiter, ""};
    // Starts again from the source character, because as content it needs the math-run form and
    // not the fence form. An integral sign gives the dot for the fence and \int for the inside.
    return {".", OMMLReader::run(character, OMMLReader::Style::math, aligned) + " "};
}

// The recursive half of the reader. It has no fields: the alignment and the depth are passed as
// arguments, so sibling elements cannot influence one another.
class Converter {
public:
    std::string convert(xml::Element element, OMMLReader::Alignment aligned, int depth) {
        // Bounds the recursion, so deeply nested input cannot exhaust the stack. Past the cap the
        // structure is lost but the text is kept.
        if (depth > OMMLReader::maximumDepth) return flattened(element, aligned);
        const std::string_view name = xml::localName(element);
        // Converts a named child for use between braces. A missing child gives an empty string, so
        // a fraction without a numerator still comes out well formed as \frac{}{...}.
        const auto arg = [&](std::string_view child) {
            const xml::Element found = xml::child(element, child);
            return found ? std::string(unicode::trimmedSpacesAndTabs(convert(found, aligned, depth + 1)))
                         : std::string();
        };
        // Unlike arg, this takes an element already found, keeps the spaces around it and lets the
        // caller choose the alignment.
        const auto full = [&](xml::Element child, OMMLReader::Alignment flag) {
            return convert(child, flag, depth + 1);
        };
        if (name == "r") {
            const std::string text = runText(element);
            const xml::Element normal = xml::child(element, {"rPr", "nor"});
            // Blank text goes on to the math run instead, so spaces alone do not open a \text
            // group.
            if (normal && xml::toggle(normal) && !unicode::trimmedSpacesAndTabs(text).empty())
                return OMMLReader::text(text, aligned);
            return OMMLReader::run(text,
                                   property(element, {"rPr", "sty"}) == "p" ? OMMLReader::Style::plain
                                                                            : OMMLReader::Style::math,
                                   aligned);
        }
        if (name == "f") {
            const auto type = property(element, {"fPr", "type"});
            // Other types, and a fraction without a type, are written with a bar by the last
            // return.
            if (type == "lin") return "{" + arg("num") + "}/{" + arg("den") + "}";
            if (type == "noBar") return "\\binom{" + arg("num") + "}{" + arg("den") + "}";
            return "\\frac{" + arg("num") + "}{" + arg("den") + "}";
        }
        // The braces make a compound base take the script as a whole: a base of ab squared gives
        // {ab}^{2}, where ab^{2} would raise b alone.
        if (name == "sSup") return "{" + arg("e") + "}^{" + arg("sup") + "}";
        if (name == "sSub") return "{" + arg("e") + "}_{" + arg("sub") + "}";
        if (name == "sSubSup") return "{" + arg("e") + "}_{" + arg("sub") + "}^{" + arg("sup") + "}";
        // The empty group gives the scripts something to attach to, so they stand before the base.
        if (name == "sPre") return "{}_{" + arg("sub") + "}^{" + arg("sup") + "}{" + arg("e") + "}";
        if (name == "rad") {
            const std::string degree = arg("deg");
            // An empty degree is treated like a missing one, which avoids writing empty brackets.
            if (degree.empty()) return "\\sqrt{" + arg("e") + "}";
            return "\\sqrt[" + degree + "]{" + arg("e") + "}";
        }
        if (name == "nary") {
            const std::string character = property(element, {"naryPr", "chr"}).value_or("∫");
            const auto known = naryOperators().find(character);
            std::string out = known != naryOperators().end() ? std::string(known->second) : character;
            // Empty limits are left out with their script marks. A sum from i=1 to n over x is
            // built up as \sum, \sum_{i=1}, \sum_{i=1}^{n}, and the space before the operand ends
            // the command when there are no limits.
            if (const std::string sub = arg("sub"); !sub.empty()) out += "_{" + sub + "}";
            if (const std::string sup = arg("sup"); !sup.empty()) out += "^{" + sup + "}";
            return out + " " + arg("e");
        }
        if (name == "d") {
            // Stands between the items and does not stretch, so it is mapped through the delimiter
            // table but does not pass through fence().
            std::string separator = property(element, {"dPr", "sepChr"}).value_or("|");
            if (const auto known = delimiters().find(separator); known != delimiters().end())
                separator = known->second;
            std::vector<std::string> items;
            for (xml::Element e : xml::children(element, "e"))
                items.push_back(full(e, aligned));
            const auto [left, opening] = fence(property(element, {"dPr", "begChr"}).value_or("("), aligned);
            const auto [right, closing] = fence(property(element, {"dPr", "endChr"}).value_or(")"), aligned);
            // LaTeX demands a \right for each \left, so both are written even when a side has no
            // visible fence and gets the dot. Items a and b with the defaults give \left( a | b
            // \right).
            return "\\left" + left + " " + opening + joined(items, " " + separator + " ") + closing +
                   " \\right" + right;
        }
        if (name == "func") {
            const xml::Element fName = xml::child(element, "fName");
            const std::string function =
                fName ? std::string(unicode::trimmedSpacesAndTabs(xml::textContent(fName))) : std::string();
            std::string out;
            // The lookup needs the bare name, which is why the text content is read here and not
            // the converted form, where the letters might already be wrapped in a command.
            if (functions().contains(function))
                out = "\\" + function;
            else if (!function.empty())
                out = "\\operatorname{" + function + "}";
            return out + " " + arg("e");
        }
        if (name == "acc") {
            const std::string character = property(element, {"accPr", "chr"}).value_or("\u0302");
            if (const auto known = accents().find(character); known != accents().end())
                return std::string(known->second) + "{" + arg("e") + "}";
            // Another character stands over the base; a mark that cannot stand alone is left out.
            const std::string over(
                unicode::trimmedSpacesAndTabs(OMMLReader::run(character, OMMLReader::Style::math, aligned)));
            // run() sends a lone mark to accented() with an empty base, and a mark without an
            // accent command then yields nothing. An empty \overset would add an empty line above
            // the base, so the base is returned alone.
            if (over.empty()) return arg("e");
            return "\\overset{" + over + "}{" + arg("e") + "}";
        }
        if (name == "phant") return phantom(element, arg("e"));
        if (name == "bar") {
            if (property(element, {"barPr", "pos"}) == "bot") return "\\underline{" + arg("e") + "}";
            return "\\overline{" + arg("e") + "}";
        }
        if (name == "groupChr") {
            if (property(element, {"groupChrPr", "chr"}) == "⏞") return "\\overbrace{" + arg("e") + "}";
            return "\\underbrace{" + arg("e") + "}";
        }
        if (name == "limLow") {
            const std::string base = arg("e");
            // The base is compared in its converted form, so the bare letters lim match. With x→0
            // below them the result is \lim_{x\to 0}; other bases get the limit set underneath.
            if (limits().contains(base)) return "\\" + base + "_{" + arg("lim") + "}";
            return "\\underset{" + arg("lim") + "}{" + base + "}";
        }
        if (name == "limUpp") return "\\overset{" + arg("lim") + "}{" + arg("e") + "}";
        if (name == "m") {
            std::vector<std::string> rows;
            for (xml::Element mr : xml::children(element, "mr")) {
                std::vector<std::string> cells;
                for (xml::Element e : xml::children(mr, "e"))
                    cells.push_back(full(e, aligned));
                rows.push_back(joined(cells, " & "));
            }
            return "\\begin{matrix} " + joined(rows, " \\\\ ") + " \\end{matrix}";
        }
        if (name == "eqArr") {
            std::vector<std::string> rows;
            for (xml::Element e : xml::children(element, "e"))
                rows.push_back(full(e, OMMLReader::Alignment::on));
            // The flag set for the rows above reaches the runs nested in them, so x&=1 keeps its
            // ampersand and the aligned environment lines the rows up there.
            return "\\begin{aligned} " + joined(rows, " \\\\ ") + " \\end{aligned}";
        }
        // Property elements hold settings, which the branches above read by path, and must not add
        // to the output. The size test comes first because subtracting 2 from a shorter length
        // would wrap around.
        if (name.size() >= 2 && name.substr(name.size() - 2) == "Pr") return {};
        // Elements without a branch of their own arrive here, among them the arguments e, num and
        // den. Their children are written one after another, so an unknown wrapper does not lose
        // its content.
        std::string out;
        for (xml::Element child : xml::elements(element))
            out += full(child, aligned);
        return out;
    }

private:
    // Hidden content keeps the room it takes; the zero-size properties give up its width or its
    // height. Shown content is written as it is.
    static std::string phantom(xml::Element element, const std::string& content) {
        // A missing property counts as off here, whereas a missing show further down counts as
        // shown.
        const auto set = [&](std::string_view property) {
            const xml::Element found = xml::child(element, {"phantPr", property});
            return found && xml::toggle(found);
        };
        const xml::Element show = xml::child(element, {"phantPr", "show"});
        if (!show || xml::toggle(show)) return content;
        const bool noWidth = set("zeroWid");
        // The height is given up only when both the part above and the part below the baseline are
        // zero; with just one of them set it is kept.
        const bool noHeight = set("zeroAsc") && set("zeroDesc");
        if (noWidth && noHeight) return {};
        // \vphantom keeps the height without the width, and \hphantom keeps the width without the
        // height, so each is chosen by the dimension that was given up.
        if (noWidth) return "\\vphantom{" + content + "}";
        if (noHeight) return "\\hphantom{" + content + "}";
        return "\\phantom{" + content + "}";
    }

    // Content below the depth cap: the text of every run, in order, without structure.
    static std::string flattened(xml::Element element, OMMLReader::Alignment aligned) {
        std::string text;
        for (xml::Element r : xml::descendants(element, "r"))
            text += runText(r);
        // When the element is itself a run, its own text replaces whatever the walk gathered, so
        // it is written once.
        if (xml::localName(element) == "r") text = runText(element);
        return OMMLReader::run(text, OMMLReader::Style::math, aligned);
    }
};

} // namespace

// Entry point of the recursion. The element counts as depth 0, so the element at maximumDepth
// itself is still converted with its structure.
std::string OMMLReader::convert(xml::Element element, Alignment aligned) {
    return Converter().convert(element, aligned, 0);
}

// An empty character means no fence on that side, which LaTeX writes as a dot.
std::string OMMLReader::delimiter(std::string_view character) {
    if (character.empty()) return ".";
    const auto known = delimiters().find(character);
    return std::string(known != delimiters().end() ? known->second : character);
}

std::string OMMLReader::run(std::string_view text, Style style, Alignment aligned) {
    // Must come before the lookups, since the tables expect folded characters. The clusters below
    // are views, so this string has to outlive them.
    const std::string normalized = unicode::nfkc(text);
    // Applies when the name is the whole run. A plain run of sin followed by a space and x does
    // not match and goes through the word branch, giving \text{sin} x.
    if (style == Style::plain && functions().contains(normalized)) return "\\" + normalized + " ";
    const std::vector<std::string_view> clusters = unicode::graphemes(normalized);
    std::string out;
    for (std::size_t at = 0; at < clusters.size(); ++at) {
        const std::string_view cluster = clusters[at];
        std::size_t index = 0;
        // The first code point decides for the whole cluster. A carriage return with its line feed
        // forms one cluster and so becomes one space.
        if (isBreakOrControl(unicode::nextCodePoint(cluster, index))) {
            out += ' ';
            continue;
        }
        // Upright letters in a row are a word, not a product of variables.
        if (std::size_t end = at; style == Style::plain && isWordLetter(cluster)) {
            // Looks ahead to the end of the word without moving the main index, since a single
            // letter is still handled as an ordinary character below.
            while (end < clusters.size() && isWordLetter(clusters[end]))
                ++end;
            if (end - at > 1) {
                out += "\\text{";
                for (; at < end; ++at)
                    out += clusters[at];
                out += '}';
                // The inner loop leaves the index on the first cluster after the word, and the
                // outer loop adds one more. In ab1 it ends at 2, goes back to 1 and is raised to 2
                // again, so the digit is not skipped.
                --at;
                continue;
            }
        }
        // An offset equal to the cluster's size means there is no trailing mark; otherwise it
        // splits the cluster into base and marks.
        const std::size_t marks = combiningMarksStart(cluster);
        if (marks == cluster.size()) {
            const std::string converted = character(cluster, aligned);
            // A degree sign opening a run would be a superscript without a base.
            if (out.empty() && converted.starts_with('^')) out += "{}";
            out += converted;
        } else {
            out += accented(cluster.substr(0, marks), cluster.substr(marks), aligned);
        }
    }
    return out;
}

// Walks the clusters with a two-state switch, inside or outside a \text group, so neighbouring
// prose shares one group. For a≤b the letter a opens a group, ≤ closes it and is written as \le, b
// opens a second one, and the end closes that: \text{a}\le \text{b}.
std::string OMMLReader::text(std::string_view text, Alignment aligned) {
    // Letters, digits, spaces and ASCII go inside \text; symbols and letters that keep a mark
    // are math-only to LaTeX, so they step out of it and are written as in a math run.
    std::string out;
    // True while a \text group still lacks its closing brace. The two helpers below change it
    // together with the output, so the braces stay balanced.
    bool open = false;
    const auto inside = [&](std::string_view chunk) {
        if (!open) out += "\\text{";
        open = true;
        out += chunk;
    };
    const auto outside = [&](std::string_view chunk) {
        if (open) out += '}';
        open = false;
        out += chunk;
    };
    const std::string normalized = unicode::nfkc(text);
    for (std::string_view cluster : unicode::graphemes(normalized)) {
        std::size_t index = 0;
        const char32_t c = unicode::nextCodePoint(cluster, index);
        // The mask has one bit for the character's category, so letters, numbers and space
        // separators can be tested together below.
        const auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (isBreakOrControl(c)) {
            inside(" ");
        } else if (c == '&' && aligned == Alignment::on) {
            // An alignment mark has to stand outside the \text group to be seen by the surrounding
            // environment. This test must precede the escaping one, which would otherwise take the
            // ampersand as a printed character.
            outside("&");
        } else if (c == '\\') {
            // The empty braces end the command name, so a letter that follows is not read as part
            // of it; the two replacements below do the same.
            inside("\\textbackslash{}");
        } else if (c == '^') {
            inside("\\textasciicircum{}");
        } else if (c == '~') {
            inside("\\textasciitilde{}");
        } else if (c == '{' || c == '}' || c == '$' || c == '%' || c == '#' || c == '_' || c == '&') {
            // Opens the group if needed and writes the backslash. The character can then be
            // appended directly, because the group is open by now.
            inside("\\");
            out += cluster;
        } else if (combiningMarksStart(cluster) == cluster.size() &&
                   (c < 0x80 || (category & (U_GC_L_MASK | U_GC_N_MASK | U_GC_ZS_MASK)) != 0)) {
            inside(cluster);
        } else {
            // Reuses the math run for this one cluster, so symbols and accents look the same here
            // as in a formula.
            outside(OMMLReader::run(cluster, OMMLReader::Style::math, aligned));
        }
    }
    // Closes a group left open by the last cluster. Empty text opens none and returns an empty
    // string.
    if (open) out += '}';
    return out;
}

} // namespace quillet
