// Office math to LaTeX: each structure, runs with their escapes and symbols, and nesting
// deeper than the walk will follow.
#include "DocumentImport/Word/OMMLReader.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Compares the reader's LaTeX output with exact expected strings. Small builders assemble OMML
// fragments as plain text, convert() wraps them in a single root, parses them and hands the root
// element to the reader, and table loops print the XML source of a case that differs. The rules
// for run text and delimiters are also checked by direct calls, with no XML involved. The builders
// insert text unescaped, so a bare & in a case reaches the parser as it stands and has to come
// through as a literal character.
std::string r(std::string_view text, std::string_view sty = "") {
    // The bold w:rPr appears in no expected string, so cases built with this helper also check
    // that Word's own formatting stays out of the math. An empty sty leaves out m:rPr altogether
    // instead of writing an empty value.
    return "<m:r>" +
           (sty.empty() ? std::string() : "<m:rPr><m:sty m:val=\"" + std::string(sty) + "\"/></m:rPr>") +
           "<w:rPr><w:b/></w:rPr><m:t>" + std::string(text) + "</m:t></m:r>";
}

// A run of normal text, with the on/off value of m:nor when given.
std::string normal(std::string_view text, std::string_view value = "") {
    // An empty value writes a bare m:nor, which counts as on. The plain style is written in either
    // case, so switching m:nor off still leaves an upright run: normal("new", "0") is expected as
    // \text{new}. Preserved space matters for the case whose text is a single blank.
    return "<m:r><m:rPr><m:nor" + (value.empty() ? std::string() : " m:val=\"" + std::string(value) + "\"") +
           "/><m:sty m:val=\"p\"/></m:rPr><m:t xml:space=\"preserve\">" + std::string(text) + "</m:t></m:r>";
}

// Always names a character; the default accent, where m:chr is absent, needs the handwritten case
// in Structures.
std::string accent(std::string_view character, std::string_view base) {
    return "<m:acc><m:accPr><m:chr m:val=\"" + std::string(character) + "\"/></m:accPr><m:e>" + r(base) +
           "</m:e></m:acc>";
}

// The base is fixed to x, so results differ only in the wrapper around it. An empty argument still
// writes an empty m:phantPr, which is a different input from a phantom that has no such element.
std::string phantom(std::string_view properties) {
    return "<m:phant><m:phantPr>" + std::string(properties) + "</m:phantPr><m:e>" + r("x") +
           "</m:e></m:phant>";
}

// The wrapper supplies the one root a document needs, so inner may hold several siblings, as in
// the case with an m:box followed by an m:ctrlPr.
std::string convert(std::string_view inner, OMMLReader::Alignment aligned = OMMLReader::Alignment::off) {
    const auto document = xml::parse("<m:oMath>" + std::string(inner) + "</m:oMath>");
    return OMMLReader::convert(document.document_element(), aligned);
}

} // namespace

TEST(OMMLReader, Structures) {
    const std::pair<std::string, std::string> cases[] = {
        {"<m:sSup><m:e>" + r("x") + "</m:e><m:sup>" + r("2") + "</m:sup></m:sSup>", "{x}^{2}"},
        {"<m:sSubSup><m:e>" + r("x") + "</m:e><m:sub>" + r("i") + "</m:sub><m:sup>" + r("2") +
             "</m:sup></m:sSubSup>",
         "{x}_{i}^{2}"},
        {"<m:sPre><m:sub>" + r("i") + "</m:sub><m:sup>" + r("2") + "</m:sup><m:e>" + r("x") +
             "</m:e></m:sPre>",
         "{}_{i}^{2}{x}"},
        {"<m:f><m:num>" + r("a") + "</m:num><m:den>" + r("b") + "</m:den></m:f>", "\\frac{a}{b}"},
        {"<m:f><m:fPr><m:type m:val=\"lin\"/></m:fPr><m:num>" + r("a") + "</m:num><m:den>" + r("b") +
             "</m:den></m:f>",
         "{a}/{b}"},
        {"<m:f><m:fPr><m:type m:val=\"noBar\"/></m:fPr><m:num>" + r("a") + "</m:num><m:den>" + r("b") +
             "</m:den></m:f>",
         "\\binom{a}{b}"},
        {"<m:f><m:fPr><m:type m:val=\"skw\"/></m:fPr><m:num>" + r("a") + "</m:num><m:den>" + r("b") +
             "</m:den></m:f>",
         "\\frac{a}{b}"},
        {"<m:rad><m:deg/><m:e>" + r("x") + "</m:e></m:rad>", "\\sqrt{x}"},
        {"<m:rad><m:deg>" + r("3") + "</m:deg><m:e>" + r("x") + "</m:e></m:rad>", "\\sqrt[3]{x}"},
        {"<m:nary><m:naryPr><m:chr m:val=\"∑\"/></m:naryPr><m:sub>" + r("i=1") + "</m:sub><m:sup/><m:e>" +
             r("x") + "</m:e></m:nary>",
         "\\sum_{i=1} x"},
        {"<m:nary><m:sub/><m:sup/><m:e>" + r("x") + "</m:e></m:nary>", "\\int x"},
        {"<m:d><m:e>" + r("a") + "</m:e><m:e>" + r("b") + "</m:e></m:d>", "\\left( a | b \\right)"},
        {"<m:d><m:dPr><m:begChr m:val=\"\"/><m:endChr m:val=\"⟩\"/></m:dPr><m:e>" + r("a") + "</m:e></m:d>",
         "\\left. a \\right\\rangle"},
        // Characters that cannot stretch stand inside, with "." as the delimiter.
        {"<m:d><m:dPr><m:begChr m:val=\"∫\"/><m:endChr m:val=\"∣\"/></m:dPr><m:e>" + r("x") + "</m:e></m:d>",
         "\\left. \\int  x \\right|"},
        {"<m:func><m:fName>" + r("sin", "p") + "</m:fName><m:e>" + r("x") + "</m:e></m:func>", "\\sin x"},
        {"<m:func><m:fName>" + r("foo", "p") + "</m:fName><m:e>" + r("x") + "</m:e></m:func>",
         "\\operatorname{foo} x"},
        {"<m:func><m:fName><m:limLow><m:e>" + r("lim", "p") + "</m:e><m:lim>" + r("n→∞") +
             "</m:lim></m:limLow></m:fName><m:e>" + r("x") + "</m:e></m:func>",
         "\\operatorname{limn→∞} x"},
        {"<m:limLow><m:e>" + r("lim") + "</m:e><m:lim>" + r("n") + "</m:lim></m:limLow>", "\\lim_{n}"},
        {"<m:limLow><m:e>" + r("lim", "p") + "</m:e><m:lim>" + r("n") + "</m:lim></m:limLow>",
         "\\underset{n}{\\lim}"},
        {"<m:limUpp><m:e>" + r("x") + "</m:e><m:lim>" + r("y") + "</m:lim></m:limUpp>", "\\overset{y}{x}"},
        {"<m:acc><m:accPr><m:chr m:val=\"\u20D7\"/></m:accPr><m:e>" + r("v") + "</m:e></m:acc>", "\\vec{v}"},
        {"<m:acc><m:e>" + r("v") + "</m:e></m:acc>", "\\hat{v}"},
        {"<m:bar><m:barPr><m:pos m:val=\"bot\"/></m:barPr><m:e>" + r("x") + "</m:e></m:bar>",
         "\\underline{x}"},
        {"<m:bar><m:e>" + r("x") + "</m:e></m:bar>", "\\overline{x}"},
        {"<m:groupChr><m:groupChrPr><m:chr m:val=\"⏞\"/></m:groupChrPr><m:e>" + r("x") +
             "</m:e></m:groupChr>",
         "\\overbrace{x}"},
        {"<m:groupChr><m:e>" + r("x") + "</m:e></m:groupChr>", "\\underbrace{x}"},
        {"<m:m><m:mr><m:e>" + r("1") + "</m:e><m:e>" + r("2") + "</m:e></m:mr><m:mr><m:e>" + r("3") +
             "</m:e><m:e>" + r("4") + "</m:e></m:mr></m:m>",
         "\\begin{matrix} 1 & 2 \\\\ 3 & 4 \\end{matrix}"},
        {"<m:eqArr><m:e>" + r("x&=1") + "</m:e><m:e>" + r("y&=2") + "</m:e></m:eqArr>",
         "\\begin{aligned} x&=1 \\\\ y&=2 \\end{aligned}"},
        {"<m:box><m:e>" + r("x") + "</m:e></m:box><m:ctrlPr>" + r("hidden") + "</m:ctrlPr>", "x"},
        {"<m:m><m:mr><m:e>" + r("a\u2028b") + "</m:e></m:mr></m:m>", "\\begin{matrix} a b \\end{matrix}"},
    };
    for (const auto& [source, tex] : cases)
        EXPECT_EQ(convert(source), tex) << source;
}

// Hiding depends on m:show being off; a missing m:show, a bare one or no properties at all leaves
// the content visible. The zero flags then choose what room remains: zero width keeps the height
// (\vphantom), while zero ascent and descent together keep the width (\hphantom). All three leave
// nothing to output, hence the empty string.
TEST(OMMLReader, PhantomsHideTheirContentAndKeepItsRoom) {
    // The flags take on/off values themselves, so m:zeroWid set to "off" changes nothing. The last
    // case nests a phantom as the limit under 8 in a denominator: the hidden part must still be
    // written there, because its room affects the layout.
    const std::pair<std::string, std::string> cases[] = {
        {phantom("<m:show m:val=\"0\"/>"), "\\phantom{x}"},
        {phantom("<m:show m:val=\"off\"/>"), "\\phantom{x}"},
        {phantom("<m:show m:val=\"false\"/><m:zeroWid/>"), "\\vphantom{x}"},
        {phantom("<m:show m:val=\"0\"/><m:zeroAsc/><m:zeroDesc m:val=\"1\"/>"), "\\hphantom{x}"},
        {phantom("<m:show m:val=\"0\"/><m:zeroAsc/>"), "\\phantom{x}"}, // keeps its depth
        {phantom("<m:show m:val=\"0\"/><m:zeroWid/><m:zeroAsc/><m:zeroDesc/>"), ""},
        {phantom("<m:show m:val=\"0\"/><m:zeroWid m:val=\"off\"/>"), "\\phantom{x}"},
        {phantom(""), "x"},
        {phantom("<m:show/>"), "x"},
        {"<m:phant><m:e>" + r("x") + "</m:e></m:phant>", "x"},
        {"<m:f><m:num>" + r("1") + "</m:num><m:den><m:limLow><m:e>" + r("8") + "</m:e><m:lim>" +
             phantom("<m:show m:val=\"0\"/>") + "</m:lim></m:limLow></m:den></m:f>",
         "\\frac{1}{\\underset{\\phantom{x}}{8}}"},
    };
    for (const auto& [source, tex] : cases)
        EXPECT_EQ(convert(source), tex) << source;
}

// Word can store the same accent as a combining mark, a spacing character or an ASCII key, and all
// must end in one command: U+0305, U+00AF and U+203E each give \bar.
TEST(OMMLReader, SpacingAndArrowAccentsMatchTheirCombiningMarks) {
    // The underscore has no accent command and goes into \overset, where it must be escaped, since
    // a bare one would start a subscript.
    const std::pair<std::string, std::string> cases[] = {
        {accent("\u203E", "z"), "\\bar{z}"},
        {accent("\u00AF", "z"), "\\bar{z}"},
        {accent("\u0305", "z"), "\\bar{z}"},
        {accent("\u00B4", "x"), "\\acute{x}"},
        {accent("`", "x"), "\\grave{x}"},
        {accent("\u02DC", "x"), "\\tilde{x}"},
        {accent("~", "x"), "\\tilde{x}"},
        {accent("\u02D9", "x"), "\\dot{x}"},
        {accent("\u00A8", "x"), "\\ddot{x}"},
        {accent("\u02C7", "x"), "\\check{x}"},
        {accent("\u02D8", "x"), "\\breve{x}"},
        {accent("\u02C6", "x"), "\\hat{x}"},
        {accent("^", "x"), "\\hat{x}"},
        {accent("\u2192", "v"), "\\vec{v}"},
        {accent("\u2190", "v"), "\\overleftarrow{v}"},
        {accent("\u02DA", "x"), "\\mathring{x}"},
        {accent("\u20DB", "x"), "\\dddot{x}"},
        // Other characters stand over the base; a mark that cannot stand alone is dropped.
        {accent("\u23DC", "x"), "\\overset{\u23DC}{x}"},
        {accent("\u00B8", "x"), "x"}, // a cedilla: a space and a mark after folding
        {accent("_", "x"), "\\overset{\\_}{x}"},
        {accent("\u0311", "x"), "x"},
    };
    for (const auto& [source, tex] : cases)
        EXPECT_EQ(convert(source), tex) << source;
}

TEST(OMMLReader, NormalTextRunsAreText) {
    using A = OMMLReader::Alignment;
    // Text is split wherever something has to stand in math mode. "a ≠ b" closes \text{a } first,
    // writes \ne, then opens \text{ b}; the blanks stay inside the braces because math mode
    // ignores spaces. An ampersand splits the text only when alignment is on and is escaped
    // otherwise. The {} after \textbackslash keeps LaTeX from swallowing the blank that follows
    // the command.
    const std::tuple<std::string, A, std::string> cases[] = {
        {"<m:sSub><m:e>" + r("S") + "</m:e><m:sub>" + normal("new") + "</m:sub></m:sSub>", A::off,
         "{S}_{\\text{new}}"},
        {normal("0"), A::off, "\\text{0}"},
        {normal("x = 1, otherwise"), A::off, "\\text{x = 1, otherwise}"},
        {normal("50% & {a_b} #$ \\ ^~"), A::off,
         "\\text{50\\% \\& \\{a\\_b\\} \\#\\$ \\textbackslash{} "
         "\\textasciicircum{}\\textasciitilde{}}"},
        // Math-only symbols and marks LaTeX reads as accents leave the text.
        {normal("a \u2260 b"), A::off, "\\text{a }\\ne \\text{ b}"},
        {normal("\u2260"), A::off, "\\ne "},
        {normal("x\u0302 y"), A::off, "\\hat{x}\\text{ y}"},
        {normal("a\u2028b"), A::off, "\\text{a b}"},
        {normal("x&=1"), A::on, "\\text{x}&\\text{=1}"},
        {normal("x&=1"), A::off, "\\text{x\\&=1}"},
        {normal("new", "0"), A::off, "\\text{new}"}, // still the upright style
        {normal("ab", "off") + r("cd"), A::off, "\\text{ab}cd"},
        {normal(" "), A::off, " "},
    };
    for (const auto& [source, aligned, tex] : cases)
        EXPECT_EQ(convert(source, aligned), tex) << source;
}

TEST(OMMLReader, RunText) {
    using A = OMMLReader::Alignment;
    using S = OMMLReader::Style;
    // Commands that end in a letter carry a trailing space so the next letter cannot join the
    // name: a\b becomes "a\backslash b". In "dx2+y" only dx is a word of two letters, so it alone
    // goes into \text while 2+y stays math. Stacked marks wrap outwards in input order, so x with
    // U+0302 and U+0303 gives \tilde around \hat. An acute on e has a composed letter and needs no
    // command.
    const std::tuple<std::string, S, A, std::string> cases[] = {
        {"&=", S::math, A::off, "\\&="},
        {"&=", S::math, A::on, "&="},
        {"50%", S::math, A::off, "50\\%"},
        {"{#$_}", S::math, A::off, "\\{\\#\\$\\_\\}"},
        {"a\\b~c^d", S::math, A::off, "a\\backslash b\\sim c\\wedge d"},
        {"\U0001D465", S::math, A::off, "x"}, // mathematical italic x folds to x
        {"ｘ＋１", S::math, A::off, "x+1"},   // full-width forms fold too
        {"α≤β", S::math, A::off, "\\alpha \\le \\beta "},
        {"90°′", S::math, A::off, "90^{\\circ}'"},
        {"a\u2062b", S::math, A::off, "ab"},
        {"sin", S::plain, A::off, "\\sin "},
        {"sin", S::math, A::off, "sin"},
        // Upright words of two or more letters are text; single letters, symbols and Greek stay.
        {"or", S::plain, A::off, "\\text{or}"},
        {"or", S::math, A::off, "or"},
        {"dx2+y", S::plain, A::off, "\\text{dx}2+y"},
        {"x+y", S::plain, A::off, "x+y"},
        {"\u03B1\u03B2", S::plain, A::off, "\\alpha \\beta "},
        {"Pr(A)", S::plain, A::off, "\\text{Pr}(A)"},
        // Controls and line or paragraph separators would stop LaTeX: they become spaces.
        {"a\u2028b\u2029c", S::math, A::off, "a b c"},
        {"a\tb\u0085c", S::math, A::off, "a b c"},
        {"e\u0301", S::math, A::off, "é"}, // NFKC composes it into one letter
        {"", S::math, A::off, ""},
        // Marks NFKC cannot fold would be unknown accents to LaTeX: known ones wrap their
        // base (or nothing), the long solidus negates, others are left out; a degree sign
        // opening a run gets an empty base.
        {"\u0307", S::math, A::off, "\\dot{}"},
        {"\u00B4", S::math, A::off, "\\acute{}"},
        {"x\u0302\u0303", S::math, A::off, "\\tilde{\\hat{x}}"},
        {"\u224B\u0338", S::math, A::off, "\\not \u224B"},
        {"\u2220\u20D2", S::math, A::off, "\\angle "},
        {"°C", S::math, A::off, "{}^{\\circ}C"},
    };
    for (const auto& [text, style, aligned, tex] : cases)
        EXPECT_EQ(OMMLReader::run(text, style, aligned), tex) << text;
    // \left and \right each require a delimiter, so a missing one is written as the invisible ".".
    // A brace needs its backslash because a bare one would open a group.
    EXPECT_EQ(OMMLReader::delimiter(""), ".");
    EXPECT_EQ(OMMLReader::delimiter("{"), "\\{");
    EXPECT_EQ(OMMLReader::delimiter("["), "[");
}

TEST(OMMLReader, NestingPastTheCapBecomesText) {
    std::string source;
    // Deep enough that a walk recursing once per level without a cap would be likely to exhaust
    // the stack.
    constexpr int depth = 100000;
    for (int i = 0; i < depth; ++i)
        source += "<m:sSup><m:e>";
    source += r("x");
    // Each closing step adds an exponent, so the plain text of the whole source is one x followed
    // by 100,000 twos, with the innermost exponent directly after the x.
    for (int i = 0; i < depth; ++i)
        source += "</m:e><m:sup>" + r("2") + "</m:sup></m:sSup>";
    const std::string tex = convert(source);
    // Each converted m:sSup opens a brace for its base, so three in a row show that the outer
    // levels were still handled as structures. The message is cut to 40 characters because the
    // full string is huge.
    EXPECT_TRUE(tex.starts_with("{{{")) << tex.substr(0, 40);
    // A converted innermost level would read {x}^{2}, with a brace after the x. The pair "x2" can
    // therefore come only from the part that was reduced to its text.
    EXPECT_NE(tex.find("x2"), std::string::npos); // the flattened remainder keeps its runs
}
