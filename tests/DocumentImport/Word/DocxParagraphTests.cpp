// Paragraphs, runs and fields of the Word reader: formatting layers, text merging, complex
// and simple fields, breaks, symbols, task items, numbered paragraphs, code, math and the
// table of contents.
#include "../ImportBuilders.hpp"
#include "DocumentImport/HTML/DocumentOutline.hpp"
#include "WordFixtures.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// Each fldChar sits in a run of its own, so a reader has to carry the field's state from run to
// run: text after "begin" is instruction, text after "separate" is result. Both arguments are
// pasted in unescaped. `shown` must therefore be complete run markup, and it may itself hold
// another field, while `instruction` may contain quotes but no raw ampersand or angle bracket.
std::string field(std::string_view instruction, std::string_view shown) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" +
           std::string(instruction) +
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + std::string(shown) +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// One definition with a single instance, so numPr(1, level) picks the behaviour under test: level
// 0 counts "1.", "2.", level 1 is a bullet, and level 2 has the format "none", which leaves a
// paragraph outside lists.
const std::string numberingXML =
    "<w:abstractNum w:abstractNumId=\"0\">" + lvl(0, "decimal", "%1.") + lvl(1, "bullet", "•") +
    lvl(2, "none", "") + "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";

} // namespace

TEST(DocxRuns, FormattingLayersFromStyleAndRun) {
    // The document defaults make all text italic and the style adds bold on top. A run that lacks
    // italic in the expected blocks must therefore have switched it off itself.
    const std::string stylesXML =
        style("Strong", "Strong paragraph", "<w:rPr><w:b/></w:rPr>") +
        "<w:docDefaults><w:rPrDefault><w:rPr><w:i/></w:rPr></w:rPrDefault></w:docDefaults>";
    // Switching bold off in "not" removes the style's layer but leaves the default italic. Courier
    // New in the ascii slot turns a run into code, whereas Calibri, or a font given for East Asian
    // text alone, does not, so " prop" and " east" end up equal and merge. In the last run a
    // strike with value 0, an underline of "none" and a double strike leave no flag, and the
    // highlight remains.
    const ImportedDocument document = readBody(
        wstyled("Strong", wr("bold ") + wr("not", "<w:b w:val=\"0\"/>")) +
            wp(wr("mono", "<w:i w:val=\"false\"/><w:rFonts w:ascii=\"Courier New\"/>") +
               wr(" prop", "<w:i w:val=\"0\"/><w:rFonts w:ascii=\"Calibri\"/>") +
               wr(" east", "<w:i w:val=\"0\"/><w:rFonts w:eastAsia=\"SimSun\"/>")) +
            wp(wr("x") + wr("2", "<w:vertAlign w:val=\"superscript\"/>") +
               wr("s",
                  "<w:strike w:val=\"0\"/><w:dstrike/><w:u w:val=\"none\"/><w:highlight w:val=\"yellow\"/>")),
        stylesXML);
    EXPECT_EQ(outline(document.blocks),
              outline(std::vector<ImportBlock>{
                  para({text("bold ", Flags::bold | Flags::italic), text("not", Flags::italic)}),
                  para({text("mono", Flags::code), text(" prop east")}),
                  para({text("x", Flags::italic), text("2", Flags::italic | Flags::superscript),
                        text("s", Flags::italic | Flags::highlight)}),
              }));
}

TEST(DocxRuns, EqualNeighboursMergeAndTabsHyphensSymbolsAreText) {
    // The tab becomes a space and the non-breaking hyphen a plain "-", both with the run's
    // formatting, so they merge with the separate run "c" into "a b-c". Bold "d" breaks the chain,
    // which is why the symbol after it is a text of its own. The four symbols leave one ☺: U+263A
    // is that character itself, while D800 is half of a surrogate pair and has no valid UTF-8
    // form.
    const ImportedDocument document = readBody(
        wp("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:noBreakHyphen/></w:r>" + wr("c") + wr("d", "<w:b/>") +
           "<w:r><w:sym w:font=\"Arial\" w:char=\"263A\"/><w:sym w:font=\"Wingdings\" w:char=\"F04A\"/>"
           "<w:sym w:font=\"Arial\" w:char=\"D800\"/><w:sym w:char=\"41\"/></w:r>"));
    EXPECT_EQ(outline(document.blocks),
              outline(std::vector<ImportBlock>{para({text("a b-c"), text("d", Flags::bold), text("☺")})}));
}

TEST(DocxRuns, FieldsGiveLinksAndHideTheirInstructions) {
    // The third member marks the target as external, so it is a URL to link to and not a part
    // inside the package.
    const auto rels = relationships({{"rH", "https://rel.example/", true}});
    // The six paragraphs cover the ways a link can be written. A tooltip after \o is dropped, and
    // a jump inside the document (\l or w:anchor) leaves plain text because there is no outside
    // target. In the nested case the inner "end" must close only PAGE; if it closed the outer
    // field too, "7" would lose its link and not merge into "p. 7". The simple field escapes its
    // quotes because its instruction is an attribute value.
    const ImportedDocument document = readDocx({
        {"word/document.xml",
         body(wp(field("HYPERLINK \"https://a.example/\" \\o \"tip\"", wr("quoted"))) +
              wp(field(" HYPERLINK https://b.example/ ", wr("bare"))) +
              wp(field("HYPERLINK \\l \"_Toc1\"", wr("jump"))) +
              // a page field nested in a link's result: its code hides, the link stays
              wp(field("HYPERLINK \"https://c.example/\"", wr("p. ") + field("PAGE", wr("7")))) +
              wp("<w:fldSimple w:instr=\" HYPERLINK &quot;https://d.example/&quot; \">" + wr("simple") +
                 "</w:fldSimple>") +
              wp("<w:hyperlink r:id=\"rH\">" + wr("rel") + "</w:hyperlink><w:hyperlink w:anchor=\"x\">" +
                 wr(" anchor") + "</w:hyperlink>"))},
        {"word/_rels/document.xml.rels", rels},
    });
    EXPECT_EQ(outline(document.blocks), outline(std::vector<ImportBlock>{
                                            para({text("quoted", {}, "https://a.example/")}),
                                            para({text("bare", {}, "https://b.example/")}),
                                            para("jump"),
                                            para({text("p. 7", {}, "https://c.example/")}),
                                            para({text("simple", {}, "https://d.example/")}),
                                            para({text("rel", {}, "https://rel.example/"), text(" anchor")}),
                                        }));
    // Calls the instruction parser directly for inputs that are awkward to judge through a whole
    // document. The keyword matches in either case, an unclosed quote stays part of the target,
    // and nullopt means there is nothing to link to: a bookmark jump, a switch without a target,
    // or another kind of field.
    const std::pair<std::string, std::optional<std::string>> instructions[] = {
        {"HYPERLINK \"\"", ""},
        {"hyperlink \"x\"", "x"},
        {"HYPERLINK \\l \"x\"", std::nullopt},
        {"HYPERLINK \"unclosed", "\"unclosed"},
        {"HYPERLINK \\o", std::nullopt},
        {"PAGE", std::nullopt},
    };
    for (const auto& [instruction, target] : instructions)
        EXPECT_EQ(DocxReader::hyperlink(instruction), target) << instruction;
}

TEST(DocxRuns, BreaksKeepTheRunsFormatting) {
    // One bold run holds five breaks. The plain w:br, the w:cr and the textWrapping break become
    // line breaks; the page and column breaks vanish without splitting the text, so "b" and "c"
    // join as "bc".
    const ImportedDocument document = readBody(
        wp("<w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:br/><w:t>b</w:t><w:br w:type=\"page\"/>"
           "<w:br w:type=\"column\"/><w:t>c</w:t><w:cr/><w:t>d</w:t><w:br w:type=\"textWrapping\"/></w:r>" +
           wr("e")));
    // This text is never expected in the output; it exists to supply the bold style that the line
    // breaks must carry. The last break comes right before the plain "e" and is still bold, since
    // it belongs to the run it was written in.
    const ImportInline bold = text("", Flags::bold);
    EXPECT_EQ(outline(document.blocks), outline(std::vector<ImportBlock>{para({
                                            text("a", Flags::bold),
                                            ImportInline::lineBreak(bold.style),
                                            text("bc", Flags::bold),
                                            ImportInline::lineBreak(bold.style),
                                            text("d", Flags::bold),
                                            ImportInline::lineBreak(bold.style),
                                            text("e"),
                                        })}));
}

TEST(DocxParagraphs, TaskItemsNumberedItemsAndEmptyParagraphs) {
    const ImportedDocument document =
        readBody(wp(wr("☑ Done")) + wp(wr("✓\u00A0ok")) + wp(wr("☐")) + wp(wr("   ")) + wp(wr("□ open")) +
                     wp(wr("none"), numPr(1, 2)) + wp(wr("bullet"), numPr(1, 1)) +
                     wp(wr("first"), numPr(1, 0)) + wp("", numPr(1, 0)) + wp(wr("☒ task"), numPr(1, 0)) +
                     wp("<w:r><w:drawing><a:blip r:embed=\"rImg\"/></w:drawing></w:r>", numPr(1, 0)) +
                     wp(wr("after"), numPr(1, 0)),
                 "", numberingXML);
    // Blank paragraphs vanish, so the task items form one list. The level-1 bullet opens the
    // next run of list items, so it nests in an empty item; the ordered level-0 items that
    // follow start a list of their own. A drawing whose picture cannot be found leaves an
    // empty numbered paragraph, which still counts.
    EXPECT_EQ(outline(document.blocks),
              outline(std::vector<ImportBlock>{
                  bullets({item({para("Done")}, true), item({para("ok")}, true), item({}, false),
                           item({para("open")}, false)}),
                  para("none"),
                  bullets({item({bullets({item({para("bullet")})})})}),
                  numbered(1, {item({para("first")}), item({}), item({para("task")}, true), item({}),
                               item({para("after")})}),
              }));
}

TEST(DocxParagraphs, PictureOnlyNumberedParagraphDoesNotAdvance) {
    // Here the relationship and the media part both exist, so the numbered paragraph consists of a
    // real picture. It leaves the list as a paragraph of its own and uses up no number: the list
    // resumes at 2, not 3. Compare the test above, where the picture can't be found and the
    // paragraph does count.
    const ImportedDocument document = readDocx({
        {"word/document.xml",
         body(wp(wr("one"), numPr(1, 0)) +
              wp("<w:r><w:drawing><a:blip r:embed=\"rImg\"/></w:drawing></w:r>", numPr(1, 0)) +
              wp(wr("two"), numPr(1, 0)))},
        {"word/numbering.xml", numberingPart(numberingXML)},
        {"word/_rels/document.xml.rels", relationships({{"rImg", "media/p.png", false}})},
        {"word/media/p.png", "PNG"},
    });
    EXPECT_EQ(outline(document.blocks), outline(std::vector<ImportBlock>{
                                            numbered(1, {item({para("one")})}), para({assetImage("图1.png")}),
                                            numbered(2, {item({para("two")})})}));
}

TEST(DocxParagraphs, NumberedHeadingsCarryTheirLabel) {
    const std::string stylesXML = style("H1", "heading 1");
    // A heading can't be a list item, so its number is put in front as a separate text, "1. " and
    // then "A". The heading without text still advances the counter and shows "3." with no
    // trailing space. At the bullet level there is no number to show, so that heading gets no
    // label.
    const ImportedDocument document =
        readBody(wstyled("H1", wr("A"), numPr(1, 0)) + wstyled("H1", wr("B"), numPr(1, 0)) +
                     wstyled("H1", "", numPr(1, 0)) + wstyled("H1", wr("bulleted"), numPr(1, 1)),
                 stylesXML, numberingXML);
    EXPECT_EQ(outline(document.blocks), outline(std::vector<ImportBlock>{
                                            ImportBlock::heading(1, {text("1. "), text("A")}),
                                            ImportBlock::heading(1, {text("2. "), text("B")}),
                                            ImportBlock::heading(1, {text("3.")}),
                                            ImportBlock::heading(1, {text("bulleted")}),
                                        }));
}

TEST(DocxParagraphs, MathInlineAndDisplay) {
    // The closing tag is split over two adjacent literals, which the compiler joins back into one.
    const std::string fraction = "<m:oMath><m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den><m:r><m:t>b</"
                                 "m:t></m:r></m:den></m:f></m:oMath>";
    // A bare m:oMath stays inline with the text around it. An m:oMathPara ends the paragraph it
    // sits in and gives one block for each formula inside, so "then" is followed by two blocks. In
    // the last paragraph, which holds nothing else, no empty paragraph is left beside the block.
    const ImportedDocument document =
        readBody(wp(wr("see ") + fraction) +
                 wp(wr("then") + "<m:oMathPara>" + fraction + fraction + "</m:oMathPara>") +
                 wp("<m:oMathPara>" + fraction + "</m:oMathPara>"));
    EXPECT_EQ(outline(document.blocks),
              outline(std::vector<ImportBlock>{
                  para({text("see "), math("\\frac{a}{b}")}), para("then"), ImportBlock::math("\\frac{a}{b}"),
                  ImportBlock::math("\\frac{a}{b}"), ImportBlock::math("\\frac{a}{b}")}));
    EXPECT_EQ(MarkdownWriter::markdown(readBody(wp("<m:oMathPara>" + fraction + "</m:oMathPara>")), ""),
              "$$\n\\frac{a}{b}\n$$\n");
}

TEST(DocxParagraphs, TablesOfContentsAreLeftOut) {
    // Contents are recognised in three ways: by the gallery name of the content control around
    // them, by a style named "toc 1", and by a style named "目录 1". The second, unmarked control
    // shows that being inside a w:sdt is not reason enough to drop text. Of the tracked changes,
    // insertions are kept and deletions dropped, as if both had been accepted.
    const ImportedDocument document =
        readBody("<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of "
                 "Contents\"/></w:docPartObj></w:sdtPr>"
                 "<w:sdtContent>" +
                     wp(wr("Contents")) + "</w:sdtContent></w:sdt>" + wstyled("TOC1", wr("Chapter 1\t3")) +
                     wstyled("ZhTOC", wr("第一章")) + "<w:sdt><w:sdtContent>" + wp(wr("kept")) +
                     "</w:sdtContent></w:sdt><w:ins>" + wp(wr("inserted")) + "</w:ins><w:del>" +
                     wp(wr("deleted")) + "</w:del>",
                 style("TOC1", "toc 1") + style("ZhTOC", "目录 1"));
    EXPECT_EQ(outline(document.blocks), outline(std::vector<ImportBlock>{para("kept"), para("inserted")}));
}

TEST(DocxParagraphs, DropCapsJoinTheParagraphTheyBegin) {
    // `kind` goes into w:dropCap. With "drop" or "margin" the paragraph is the large first letter
    // of the next one; with "none" it is an ordinary frame around text.
    const auto cap = [](std::string_view kind, std::string_view letter) {
        return wp(wr(letter, "<w:sz w:val=\"112\"/>"),
                  "<w:framePr w:dropCap=\"" + std::string(kind) + "\" w:lines=\"3\"/>");
    };
    const std::string heading = style("H1", "heading 1");
    // `name` is printed when a row fails, since the expected blocks alone would not tell which
    // situation broke.
    struct Case {
        const char* name;
        std::string body;
        std::vector<ImportBlock> blocks;
    };
    // A drop cap waits for the next paragraph that has content: blank ones in between are skipped,
    // while a heading, a table or the end of the document releases it as a paragraph of its own. A
    // second cap also releases the first, so "A" stands alone and "B" joins "c". The letter
    // remains a separate text in front of the rest, even where both are plain.
    const Case cases[] = {
        {"drop", cap("drop", "D") + wp(wr("rop cap.")), {para({text("D"), text("rop cap.")})}},
        {"in the margin",
         cap("margin", "D") + wp(wr("rop", "<w:b/>")),
         {para({text("D"), text("rop", Flags::bold)})}},
        {"empty paragraphs between",
         cap("drop", "W") + wp("") + wp(wr("ord")),
         {para({text("W"), text("ord")})}},
        {"an ordinary frame stays apart", cap("none", "F") + wp(wr("rame")), {para("F"), para("rame")}},
        {"before a heading it stays a paragraph",
         cap("drop", "A") + wstyled("H1", wr("Title")),
         {para("A"), ImportBlock::heading(1, {text("Title")})}},
        {"before a table it stays a paragraph",
         cap("drop", "T") + "<w:tbl><w:tr><w:tc>" + wp(wr("cell")) + "</w:tc></w:tr></w:tbl>",
         {para("T"), table({{cell({para("cell")})}})}},
        {"at the end it stays a paragraph", wp(wr("x")) + cap("drop", "E"), {para("x"), para("E")}},
        {"two in a row",
         cap("drop", "A") + cap("drop", "B") + wp(wr("c")),
         {para("A"), para({text("B"), text("c")})}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outline(readBody(c.body, heading).blocks), outline(c.blocks)) << c.name;
}

TEST(DocxParagraphs, DeepContentControlsBecomeTextInsteadOfOverflowing) {
    std::string nested;
    // Deep enough that one stack frame for each level could exhaust the stack, so this has to be
    // read without unlimited recursion. The block nest and the inline nest below are built
    // separately because they exercise block content and run content in turn.
    constexpr int depth = 50000;
    for (int i = 0; i < depth; ++i)
        nested += "<w:sdt><w:sdtContent>";
    nested += wp(wr("bottom"));
    for (int i = 0; i < depth; ++i)
        nested += "</w:sdtContent></w:sdt>";
    std::string inlineNest;
    for (int i = 0; i < depth; ++i)
        inlineNest += "<w:smartTag>";
    inlineNest += wr("deep run");
    for (int i = 0; i < depth; ++i)
        inlineNest += "</w:smartTag>";
    // The second paragraph comes after all the closing tags, so it also shows that reading goes on
    // normally once the deep block nest has ended.
    const ImportedDocument document = readBody(nested + wp(inlineNest));
    EXPECT_EQ(outline(document.blocks), outline(std::vector<ImportBlock>{para("bottom"), para("deep run")}));
}
