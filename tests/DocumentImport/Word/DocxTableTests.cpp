// Word tables (column spans, vertical merges, nested tables) and drawings (pictures stored
// once, linked pictures, metafiles and charts, alternate content, text boxes, alt texts).
#include "../ImportBuilders.hpp"
#include "DocumentImport/HTML/DocumentOutline.hpp"
#include "WordFixtures.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// A cell: its text, then optional gridSpan and vMerge values ("" for a bare vMerge).
std::string tc(std::string_view text, std::optional<std::string> span = std::nullopt,
               std::optional<std::string> merge = std::nullopt) {
    // Collects the cell properties first, because w:tcPr is written only when there is something
    // to put in it. A missing `merge` means the cell takes no part in a vertical merge, whereas an
    // empty one writes the bare element, which continues the merge from above.
    std::string pr;
    if (span) pr += "<w:gridSpan w:val=\"" + *span + "\"/>";
    if (merge) pr += merge->empty() ? "<w:vMerge/>" : "<w:vMerge w:val=\"" + *merge + "\"/>";
    // The paragraph is written even for empty text, so a continuation cell still has a body, as
    // Word requires of a cell.
    return "<w:tc>" + (pr.empty() ? "" : "<w:tcPr>" + pr + "</w:tcPr>") + wp(wr(text)) + "</w:tc>";
}
std::string tr(std::string_view cells) {
    return "<w:tr>" + std::string(cells) + "</w:tr>";
}
std::string tbl(std::string_view rows) {
    return "<w:tbl><w:tblPr/>" + std::string(rows) + "</w:tbl>";
}

// `descr` and `title` are the two places an alt text can come from. The id is always written as
// r:embed, also for the relationship that points to the web, so the reader has to look at the
// relationship to tell a stored picture from a linked one.
std::string drawing(std::string_view id, std::string_view descr = "", std::string_view title = "") {
    return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture 1\" descr=\"" + std::string(descr) +
           "\" title=\"" + std::string(title) +
           "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + std::string(id) +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// rPng and rUp reach the same part by different paths, which tests that pictures are stored once.
// The parts behind rEmf, rGone and rChart are absent from the package, so a metafile has to be
// recognised by its target name and not by its bytes. rOdd does exist, but its extension is not
// that of a picture.
ImportedDocument withMedia(std::string_view inner) {
    return readDocx({
        {"word/document.xml", body(inner)},
        {"word/_rels/document.xml.rels", relationships({{"rPng", "media/image1.png", false},
                                                        {"rJpeg", "media/image2.jpeg", false},
                                                        {"rUp", "../word/media/image1.png", false},
                                                        {"rWeb", "https://example.com/pic.png", true},
                                                        {"rEmf", "media/image3.emf", false},
                                                        {"rGone", "media/missing.png", false},
                                                        {"rOdd", "media/clip.xyz", false},
                                                        {"rChart", "charts/chart1.xml", false}})},
        {"word/media/image1.png", "PNG-BYTES"},
        {"word/media/image2.jpeg", "JPEG-BYTES"},
        {"word/media/clip.xyz", "?"},
    });
}

} // namespace

TEST(DocxTables, VerticalMergesAndSpans) {
    // In the outline "^" gives columns, then rows, "|" parts cells and "/" parts rows, so ^1,3 is
    // one column wide and three rows high. In the third case p covers rows 1 and 2, and q covers
    // rows 1 to 3. Row 2 has no cells left because both were absorbed. The bare merge under "r"
    // finds no open merge in column 0 and stays as an empty cell before "s".
    const std::pair<std::string, std::string> cases[] = {
        {tbl(tr(tc("a", {}, "restart") + tc("b") + tc("c")) + tr(tc("", {}, "") + tc("d") + tc("e")) +
             tr(tc("", {}, "") + tc("f") + tc("g"))),
         R"(TABLE(P("a")^1,3|P("b")|P("c") / P("d")|P("e") / P("f")|P("g")))"},
        // The merge starts at grid column 2 behind a spanning cell, and the next row reaches
        // column 2 with its third cell.
        {tbl(tr(tc("wide", "2") + tc("m", {}, "restart")) + tr(tc("x") + tc("y") + tc("", {}, "continue"))),
         R"(TABLE(P("wide")^2,1|P("m")^1,2 / P("x")|P("y")))"},
        // Side by side: a plain cell in column 0 ends that merge only.
        {tbl(tr(tc("p", {}, "restart") + tc("q", {}, "restart")) + tr(tc("", {}, "") + tc("", {}, "")) +
             tr(tc("r") + tc("", {}, "")) + tr(tc("", {}, "") + tc("s"))),
         R"(TABLE(P("p")^1,2|P("q")^1,3 /  / P("r") / |P("s")))"},
        // A continuation with nothing above starts a merge of its own.
        {tbl(tr(tc("lone", {}, "")) + tr(tc("", {}, ""))), R"(TABLE(P("lone")^1,2 / ))"},
        // Spans Word never writes count as 1.
        {tbl(tr(tc("zero", "0") + tc("negative", "-3") + tc("junk", "x"))),
         R"(TABLE(P("zero")|P("negative")|P("junk")))"},
        {tbl(""), "TABLE()"},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(outline(readBody(source).blocks), expected) << source;
}

TEST(DocxTables, CellsInsideContentControlsAndNestedTables) {
    // A table inside a cell is flattened into a text paragraph, with " | " between cells and a
    // line break between rows: "n1 | n2", then "n3 | n4".
    const std::string nested = tbl(tr(tc("n1") + tc("n2")) + tr(tc("n3") + tc("n4")));
    // The wrappers w:sdt and w:customXml stand between row and cell. Looking at the direct
    // children of the row alone would lose both cells.
    const ImportedDocument document =
        readBody(tbl(tr("<w:sdt><w:sdtContent>" + tc("wrapped") + "</w:sdtContent></w:sdt><w:customXml>" +
                        tc("custom") + "</w:customXml>") +
                     tr("<w:tc>" + wp(wr("before")) + nested + "</w:tc>")));
    EXPECT_EQ(outline(document.blocks),
              "TABLE(P(\"wrapped\")|P(\"custom\") / P(\"before\") P(\"n1 | n2\nn3 | n4\"))");
}

TEST(DocxTables, TablesNestedPastTheCapBecomeText) {
    // Opened and closed in two runs, so building the fixture stays linear.
    std::string opens, closes;
    // 20000 levels would be a risk for a reader that recursed into each table, hence the cap.
    for (int i = 0; i < 20000; ++i) {
        opens += "<w:tbl><w:tr><w:tc>";
        closes += "</w:tc></w:tr></w:tbl>";
    }
    const ImportedDocument document = readBody(opens + wp(wr("core")) + closes);
    // Checks just that one block comes out and the innermost text survives; how the flattened
    // levels are laid out is left open. The size has to be asserted before blocks[0] is used.
    ASSERT_EQ(document.blocks.size(), 1u);
    EXPECT_NE(document.blocks[0].plainText().find("core"), std::string::npos);
}

TEST(DocxImages, AssetsLinksAndAltTexts) {
    // Assets are numbered in the order of first use, and the later uses through rUp and the VML
    // picture refer back to them. An empty description falls back to the title. "ABCDEF12", eight
    // hex digits, is discarded as alt text, while the seven characters of "ABC1234" are kept. The
    // missing part and the unknown file type give neither an image nor a warning.
    const ImportedDocument document = withMedia(
        wp(drawing("rPng", "Chart of sales") + drawing("rUp", "ABCDEF12") + drawing("rJpeg", "", "ABC1234")) +
        wp(drawing("rWeb") + drawing("rGone") + drawing("rOdd")) +
        wp("<w:r><w:pict><v:shape><v:imagedata r:id=\"rJpeg\" o:title=\"\"/></v:shape></w:pict></w:r>"));
    EXPECT_EQ(outline(document.blocks),
              "P(img(asset:图1.png alt=Chart of sales) img(asset:图1.png) img(asset:图2.jpg alt=ABC1234)) "
              "P(img(https://example.com/pic.png)) P(img(asset:图2.jpg))");
    ASSERT_EQ(document.assets.size(), 2u);
    EXPECT_EQ(document.assets[0], (ImportAsset{"图1.png", "PNG-BYTES"}));
    // The extension is normalised from .jpeg to .jpg, while the bytes are passed through
    // unchanged.
    EXPECT_EQ(document.assets[1], (ImportAsset{"图2.jpg", "JPEG-BYTES"}));
    EXPECT_TRUE(document.warnings.empty());
    EXPECT_TRUE(MarkdownWriter::markdown(document, "note.assets")
                    .starts_with("![Chart of sales](<note.assets/图1.png>)"));
}

TEST(DocxImages, MetafilesChartsAndObjectsAreCountedOnce) {
    // The metafile warning counts uses, so one relationship drawn twice gives 2. The 2 for objects
    // fits one for the drawing, although it names its chart twice, and one for the object without
    // a preview. The last object has a preview picture, which is imported in its place.
    const ImportedDocument document = withMedia(
        wp(drawing("rEmf") + drawing("rEmf")) +
        wp("<w:r><w:drawing><a:graphic><a:graphicData><c:chart r:id=\"rChart\"/><c:chart r:id=\"rChart\"/>"
           "</a:graphicData></a:graphic></w:drawing></w:r>") +
        wp("<w:r><w:object><o:OLEObject r:id=\"x\"/></w:object></w:r>") +
        wp("<w:r><w:object><v:shape><v:imagedata r:id=\"rPng\"/></v:shape><o:OLEObject/></w:object></w:r>"));
    EXPECT_EQ(outline(document.blocks), "P(img(asset:图1.png))");
    EXPECT_EQ(document.warnings, (std::vector<std::string>{"2 张图片是 EMF/WMF 格式，无法转换",
                                                           "2 个嵌入对象（表格、图表等）没有带过来"}));
}

TEST(DocxImages, AlternateContentAndTextBoxes) {
    // The box holds whole paragraphs nested inside a run of another paragraph. They can't stay
    // inline, so they follow the host paragraph "shape" as blocks of their own.
    const std::string textBox = "<wps:wsp><wps:txbx><w:txbxContent>" + wp(wr("boxed")) + wp(drawing("rPng")) +
                                "</w:txbxContent></wps:txbx></wps:wsp>";
    // Exactly one branch may be read. In the first paragraph the text box wins, and reading the
    // fallback as well would add the JPEG there. In the second the choice holds an empty drawing,
    // so the fallback supplies the picture.
    const ImportedDocument document = withMedia(
        wp(wr("shape") + "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>" + textBox +
           "</w:drawing></mc:Choice><mc:Fallback><w:pict><v:imagedata r:id=\"rJpeg\"/></w:pict></mc:Fallback>"
           "</mc:AlternateContent></w:r>") +
        wp("<w:r><mc:AlternateContent><mc:Choice Requires=\"new\"><w:drawing/></mc:Choice><mc:Fallback>"
           "<w:pict><v:imagedata r:id=\"rJpeg\"/></w:pict></mc:Fallback></mc:AlternateContent></w:r>"));
    // The box's picture is read once, with the box's own content.
    EXPECT_EQ(outline(document.blocks),
              "P(\"shape\") P(\"boxed\") P(img(asset:图1.png)) P(img(asset:图2.jpg))");
}
