// The Word reader's package side: the main part, styles and their heading, title, code and
// quote rules, relationships, notes and the end warnings.
#include "../ImportBuilders.hpp"
#include "DocumentImport/HTML/DocumentOutline.hpp"
#include "DocumentImport/ImportError.hpp"
#include "WordFixtures.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// Style ids differ from style names here, so levels must come from the names or outlines. H3Top
// contradicts itself on purpose: its name says level 3 and its outline says the top level.
// BoldHeading carries bold that must not reach the text.
const std::string headingStyles =
    style("Title", "Title") + style("H1", "heading 1") + style("H3", "Heading 3") + style("H6", "heading 6") +
    style("Zh2", "标题 2") + style("ZhTitle", "标题") +
    style("H3Top", "heading 3", "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>") +
    style("BoldHeading", "heading 2", "<w:rPr><w:b/></w:rPr>") +
    style("Negative", "Negative", "<w:pPr><w:outlineLvl w:val=\"-1\"/></w:pPr>");

// Blocks that are no headings give 0 and are not skipped, so the result lines up with the
// paragraphs one to one.
std::vector<std::int64_t> headingLevels(const ImportedDocument& document) {
    std::vector<std::int64_t> levels;
    for (const ImportBlock& block : document.blocks)
        levels.push_back(block.is<ImportBlock::Heading>() ? block.as<ImportBlock::Heading>()->level : 0);
    return levels;
}

} // namespace

TEST(DocxPackage, PathsResolveInsideThePackage) {
    // Each row is target, base directory and expected path. A leading "/" starts from the package
    // root and ignores the base. Climbing above the root stays at the root: "../../a.xml" from
    // "word/" uses up "word" with the first step, and the second changes nothing.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"../media/image1.png", "word/", "media/image1.png"},
        {"media/image1.png", "word/", "word/media/image1.png"},
        {"/word/media/x.png", "anything/", "word/media/x.png"},
        {"../../a.xml", "word/", "a.xml"},
        {"./a//b.xml", "", "a/b.xml"},
    };
    for (const auto& [target, base, path] : cases)
        EXPECT_EQ(DocxReader::resolve(target, base), path) << target << " from " << base;
    // The trailing slash stays, so the result can serve directly as the base for resolve(). A part
    // at the root has the empty string as its directory.
    EXPECT_EQ(DocxReader::directory("word/document.xml"), "word/");
    EXPECT_EQ(DocxReader::directory("document.xml"), "");
}

TEST(DocxPackage, TheMainPartComesFromThePackageRelationships) {
    // Two wrong answers are laid out: the thumbnail relationship comes first, and
    // "word/document.xml" has the usual name. Only the officeDocument type leads to document2.xml,
    // and the link's own relationships must then be looked up under that part's name.
    const ImportedDocument document = readDocx({
        {"_rels/.rels",
         "<Relationships><Relationship Id=\"x\" Type=\"http://t/thumbnail\" Target=\"nope.xml\"/>"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"/word/document2.xml\"/></Relationships>"},
        {"word/document.xml", body(wp(wr("wrong part")))},
        {"word/document2.xml", body(wstyled("H1", wr("Title")) +
                                    wp("<w:hyperlink r:id=\"rLink\">" + wr("link") + "</w:hyperlink>"))},
        {"word/styles.xml", styles(style("H1", "heading 1"))},
        {"word/_rels/document2.xml.rels", relationships({{"rLink", "https://example.com/", true}})},
    });
    EXPECT_EQ(outline(document.blocks),
              outline(std::vector<ImportBlock>{ImportBlock::heading(1, {text("Title")}),
                                               para({text("link", {}, "https://example.com/")})}));
}

TEST(DocxPackage, MissingMainPartOrBodyIsUnreadableAndBrokenXMLThrows) {
    // Gives the code of an ImportError, or nothing when the package could be read, so success and
    // failure can be compared in the same way.
    const auto code =
        [](const std::map<std::string, std::string>& parts) -> std::optional<ImportError::Code> {
        try {
            readDocx(parts);
            return std::nullopt;
        } catch (const ImportError& error) {
            return error.code();
        }
    };
    EXPECT_EQ(code({{"word/other.xml", body("")}}), ImportError::Code::unreadable);
    // Here the main part exists but has no body element, which counts as unreadable just like a
    // missing part.
    EXPECT_EQ(code({{"word/document.xml", wordXML("w:document", "")}}), ImportError::Code::unreadable);
    // A body that is present but empty is a valid document.
    EXPECT_EQ(code({{"word/document.xml", body("")}}), std::nullopt);
    // The body is never closed, so the XML parser's own error comes through instead of the
    // unreadable code.
    EXPECT_THROW(readDocx({{"word/document.xml", "<w:document><w:body></w:document>"}}), xml::ParseError);
    // Without a styles part nothing is a heading and nothing is formatted by style.
    EXPECT_EQ(readBody(wstyled("H1", wr("plain"))).blocks, (std::vector<ImportBlock>{para("plain")}));
}

// Outline values count from 0 and levels from 1, so the shift to make room for titles is applied
// on top: 1 becomes 2 and 2 becomes 3. The two titles stand at the end of the text, yet the
// headings before them move as well, so one pass that fixes levels as it goes would not do.
TEST(DocxPackage, HeadingLevelsFromNamesOutlinesAndTheTitleShift) {
    // The order matters, as the expected levels are listed by position. Outline values are given
    // both by styles and by the paragraphs themselves.
    const std::string paragraphs =
        wstyled("H1", wr("one")) + wstyled("H3Top", wr("outline 0")) + wstyled("H6", wr("six")) +
        wstyled("Zh2", wr("zh")) + wp(wr("negative"), "<w:outlineLvl w:val=\"-2\"/>") +
        wp(wr("body text"), "<w:outlineLvl w:val=\"9\"/>") + wstyled("Negative", wr("n"));
    // H3Top gives 1 because its outline value 0 beats the 3 in its name. The values -2, 9 and the
    // -1 from a style lie outside the heading range and leave ordinary text, shown as 0.
    EXPECT_EQ(headingLevels(readBody(paragraphs, headingStyles)),
              (std::vector<std::int64_t>{1, 1, 6, 2, 0, 0, 0}));
    // A title anywhere moves every heading down one, leaving level 1 to titles; 6 stays 6.
    EXPECT_EQ(headingLevels(readBody(paragraphs + wstyled("Title", wr("T")) + wstyled("ZhTitle", wr("T2")),
                                     headingStyles)),
              (std::vector<std::int64_t>{2, 2, 6, 3, 0, 0, 0, 1, 1}));
}

TEST(DocxPackage, HeadingsTakeNoCharacterFormattingFromTheirStyle) {
    // The first run gets bold from the style alone, the second asks for it itself. Only the second
    // may come out bold, or every heading in such a style would carry needless formatting.
    const ImportedDocument document =
        readBody(wstyled("BoldHeading", wr("styled") + wr(" own", "<w:b/>")), headingStyles);
    EXPECT_EQ(outline(document.blocks), outline(std::vector<ImportBlock>{ImportBlock::heading(
                                            2, {text("styled"), text(" own", Flags::bold)})}));
}

TEST(DocxPackage, CodeAndQuoteStyles) {
    // Two styles share the name "HTML Code" but differ in type, so the name alone does not decide
    // between code inside a line and a code block.
    const std::string stylesXML = style("HTMLCode", "HTML Code", "", "character") +
                                  style("HTMLPre", "HTML Code") + style("Quote", "Intense Quote") +
                                  style("Source", "Source Code");
    // Neighbouring code paragraphs become one block even when their styles differ. The lines "a",
    // "" and "  b" join to "a\n\n  b": the empty paragraph stays as a blank line and the leading
    // spaces survive. The two quote paragraphs likewise end up in one quote.
    const ImportedDocument document =
        readBody(wp("<w:r><w:rPr><w:rStyle w:val=\"HTMLCode\"/></w:rPr><w:t>x()</w:t></w:r>" + wr(" call")) +
                     wstyled("HTMLPre", wr("a")) + wstyled("Source", "") + wstyled("HTMLPre", wr("  b")) +
                     wstyled("Quote", wr("said")) + wstyled("Quote", wr("again")),
                 stylesXML);
    EXPECT_EQ(outline(document.blocks), outline(std::vector<ImportBlock>{
                                            para({text("x()", Flags::code), text(" call")}),
                                            ImportBlock::code(std::nullopt, "a\n\n  b"),
                                            ImportBlock::quote({para("said"), para("again")}),
                                        }));
}

TEST(DocxPackage, StylesBasedOnEachOtherStopAfterTwelve) {
    // A and B are each based on the other, which would never end without a bound. Each sets a
    // different property, so the result shows whether both were applied.
    const std::string stylesXML = style("A", "a", "<w:basedOn w:val=\"B\"/><w:rPr><w:i/></w:rPr>") +
                                  style("B", "b", "<w:basedOn w:val=\"A\"/><w:rPr><w:b/></w:rPr>");
    std::map<std::string, std::string> parts = {{"word/document.xml", body(wstyled("A", wr("loop")))},
                                                {"word/styles.xml", styles(stylesXML)}};
    // The reader is kept in a variable, unlike in the other tests, because its style chain is
    // examined after reading.
    DocxReader reader{ZipArchive(package(parts))};
    const ImportedDocument document = reader.read();
    // Twelve entries mean that the walk is bounded by its length. Stopping at the first style seen
    // again would give 2.
    EXPECT_EQ(reader.styleChain("A").size(), 12u);
    // An unknown style id gives an empty chain, not an error.
    EXPECT_EQ(reader.styleChain("missing").size(), 0u);
    // Italic comes from A and bold from B. Going round the loop again changes nothing, as it sets
    // the same two properties.
    EXPECT_EQ(outline(document.blocks),
              outline(std::vector<ImportBlock>{para({text("loop", Flags::bold | Flags::italic)})}));
}

TEST(DocxPackage, FootnotesAndEndnotesShareOneSequenceInOrderOfFirstReference) {
    // The type attribute is written only when one is given, so ordinary notes have none and the
    // separator is marked.
    const auto note = [](std::string_view kind, std::string_view id, std::string_view text,
                         std::string_view type = "") {
        return "<w:" + std::string(kind) + " w:id=\"" + std::string(id) + "\"" +
               (type.empty() ? "" : " w:type=\"" + std::string(type) + "\"") + ">" + wp(wr(text)) +
               "</w:" + std::string(kind) + ">";
    };
    const auto ref = [](std::string_view kind, std::string_view id) {
        return "<w:r><w:" + std::string(kind) + "Reference w:id=\"" + std::string(id) + "\"/></w:r>";
    };
    // The footnote and the endnote both have id 2, so the id alone does not identify a note.
    // Footnote -1 is a separator, and footnote 9 does not exist.
    const ImportedDocument document = readDocx({
        {"word/document.xml",
         body(wp(wr("a") + ref("endnote", "2") + wr("b") + ref("footnote", "2") + ref("footnote", "-1")) +
              wp(wr("c") + ref("endnote", "2") + ref("footnote", "9")))},
        {"word/footnotes.xml", wordXML("w:footnotes", note("footnote", "-1", "separator", "separator") +
                                                          note("footnote", "2", "foot"))},
        {"word/endnotes.xml", wordXML("w:endnotes", note("endnote", "2", "end"))},
    });
    // Endnote 2 is met first and becomes 1, footnote 2 becomes 2, and the second mention of
    // endnote 2 gets 1 again. The references to the separator and to the absent note leave no mark
    // and use up no number.
    EXPECT_EQ(outline(document.blocks),
              outline(std::vector<ImportBlock>{para({text("a"), footnote(1), text("b"), footnote(2)}),
                                               para({text("c"), footnote(1)})}));
    // Notes are stored by number, so note 1 is at index 0 whichever part it came from.
    EXPECT_EQ(document.footnotes, (std::vector<std::vector<ImportBlock>>{{para("end")}, {para("foot")}}));
}

TEST(DocxPackage, CommentsAndMetafilesWarnOnceEach) {
    std::string paragraphs;
    // The ids rE1 to rE3 match the relationships below, which point to an EMF, a WMF and an EMZ
    // file.
    for (int i = 1; i <= 3; ++i)
        paragraphs +=
            wp("<w:r><w:drawing><a:blip r:embed=\"rE" + std::to_string(i) + "\"/></w:drawing></w:r>");
    // One embedded document sits inside a paragraph and two directly in the body, so both places
    // must be noticed and still give a single warning.
    paragraphs += wp("<w:altChunk r:id=\"x\"/>") + "<w:altChunk r:id=\"y\"/><w:altChunk r:id=\"z\"/>";
    const ImportedDocument document = readDocx({
        {"word/document.xml", body(paragraphs)},
        {"word/comments.xml", oneComment()},
        {"word/_rels/document.xml.rels",
         relationships(
             {{"rE1", "media/a.emf", false}, {"rE2", "media/b.wmf", false}, {"rE3", "media/c.EMZ", false}})},
    });
    // The pictures share one sentence that carries their number, 3. The order is fixed and does
    // not follow the text, where the pictures come first. The upper-case ".EMZ" counts too.
    EXPECT_EQ(document.warnings,
              (std::vector<std::string>{"文档里嵌入的另一份文档没有带过来", "批注没有带过来",
                                        "3 张图片是 EMF/WMF 格式，无法转换"}));
    // Pictures that cannot be converted must not be left behind as assets either.
    EXPECT_TRUE(document.assets.empty());
}
