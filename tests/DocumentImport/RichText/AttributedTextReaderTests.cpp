// Rich text to blocks: headings by size, code by monospaced paragraphs, lists, tables, inline
// styles, links and pictures, over AttributedText values built by hand.
#include "../HTML/DocumentOutline.hpp"
#include "../ImportBuilders.hpp"
#include "DocumentImport/RichText/AttributedTextReader.hpp"
#include "RichTextBuilders.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;
using Format = TextList::MarkerFormat;

namespace {

// Tests of pictures call this for the whole result, since the assets sit beside the blocks; the
// others go through blocks, which keeps only the blocks.
ImportedDocument convert(std::vector<TextParagraph> paragraphs) {
    return AttributedTextReader::convert(AttributedText{std::move(paragraphs)});
}

std::vector<ImportBlock> blocks(std::vector<TextParagraph> paragraphs) {
    return convert(std::move(paragraphs)).blocks;
}

// The parameter hides the builder of the same name, so the builder has to be called by its full
// name.
ImportBlock heading(std::int64_t level, std::string text) {
    return ImportBlock::heading(level, {quillet::testing::text(std::move(text))});
}

// Neighbouring monospaced paragraphs come back as one block, so the expected text carries the
// newlines between them itself.
ImportBlock code(std::string text) {
    return ImportBlock::code(std::nullopt, std::move(text));
}

std::string repeated(char c, std::size_t n) {
    return std::string(n, c);
}

ImportCell textCell(std::string text) {
    return cell(std::vector<ImportBlock>{para(std::move(text))});
}

} // namespace

TEST(AttributedTextReader, HeadingsComeFromSizesAboveTheBody) {
    // The body size is the one that carries the most text, so sixty characters at the default 12
    // points outweigh the short lines of other sizes. The case with an 81-character line at 24
    // needs this body twice: 120 characters at 12 against 82 at 24.
    const std::string body = repeated('b', 60);
    // Levels are ranks among the distinct sizes above the body, not fixed point sizes. With 24 and
    // 18 over 12 they are 1 and 2; a monospaced line at 30 pushes 24 down to 2 although that line
    // itself ends up as code. A size barely above the body (13 over 12), an overlong line and a
    // line with a break inside stay paragraphs.
    struct Case {
        const char* name;
        std::vector<TextParagraph> paragraphs;
        std::vector<ImportBlock> expected;
    } cases[] = {
        {"one size", {line("大", sized(24)), line("小", sized(24))}, {para("大"), para("小")}},
        {"24 and 18 over 12",
         {line("一", sized(24)), line("二", sized(18)), line("略大", sized(13)),
          line(repeated('x', 81), sized(24)), line(body), line(body)},
         {heading(1, "一"), heading(2, "二"), para("略大"), para(repeated('x', 81)), para(body), para(body)}},
        {"bold body text",
         {line("粗", sized(12, {.bold = true})), line(body)},
         {para({text("粗", Flags::bold)}), para(body)}},
        {"a line break is no heading",
         {paragraph({run("上\u2028下", sized(24))}), line(body)},
         {para({text("上"), br(), text("下")}), para(body)}},
        {"a large monospaced line joins the code but takes a size",
         {line("大代码", mono(30)), line("二十四", sized(24)), line(body)},
         {code("大代码"), heading(2, "二十四"), para(body)}},
    };
    // The paragraphs are converted a second time for the message only when the comparison fails.
    for (const Case& c : cases)
        EXPECT_EQ(blocks(c.paragraphs), c.expected) << c.name << ": " << outline(blocks(c.paragraphs));

    std::vector<TextParagraph> seven;
    // Gives the seven sizes 30, 28, 26, 24, 22, 20 and 18, each on a two-character line.
    for (int size = 30; size >= 18; size -= 2)
        seven.push_back(line(std::to_string(size), sized(size)));
    // Without this longer line no size would stand out as the body for the others to be measured
    // against.
    seven.push_back(line(body));
    const auto levels = blocks(seven);
    std::vector<std::int64_t> found;
    // Only headings are collected, so the body paragraph at the end adds no entry.
    for (const ImportBlock& block : levels)
        if (const auto* h = block.as<ImportBlock::Heading>()) found.push_back(h->level);
    // 30 to 20 take levels 1 to 6, and the seventh size, 18, shares level 6 because there is no
    // deeper heading.
    EXPECT_EQ(found, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 6}));
}

TEST(AttributedTextReader, MonospacedParagraphsBecomeCodeBlocks) {
    // The leading spaces of the second line are indentation and must survive the joining.
    EXPECT_EQ(blocks({line("int a;", mono()), line("  int b;", mono()), line("return;", mono())}),
              std::vector<ImportBlock>{code("int a;\n  int b;\nreturn;")});
    // An empty paragraph ends the code block and leaves no block of its own. Here it holds one
    // empty monospaced run; the next check has a paragraph with no runs at all, which must act the
    // same.
    EXPECT_EQ(blocks({line("a", mono()), line("", mono()), line("b", mono())}),
              (std::vector<ImportBlock>{code("a"), code("b")}));
    EXPECT_EQ(blocks({line("a", mono()), paragraph({}), line("b", mono())}),
              (std::vector<ImportBlock>{code("a"), code("b")}));
    // A run without a font is proportional.
    EXPECT_EQ(blocks({paragraph({run("x", mono()), TextRun{"y", {}}})}),
              std::vector<ImportBlock>{para({text("x", Flags::code), text("y")})});
}

TEST(AttributedTextReader, ListsNestByLevelWithoutTheirMarkers) {
    // The number of formats is the depth of the paragraph, and the last one decides the kind of
    // its own list: bullet is at the first level, numbered at the second.
    const auto bullet = listStyle({Format::disc});
    const auto numbered = listStyle({Format::disc, Format::decimal});
    // The markers are part of the text, as tab, marker, tab, and the reader has to take them off.
    // The plain paragraph cuts the list, so the hyphen item after it starts a new one instead of
    // becoming a third item.
    const auto doc = blocks({
        paragraph({run("\t•\t苹果")}, bullet),
        paragraph({run("\t1.\t红")}, numbered),
        paragraph({run("\t2.\t青")}, numbered),
        paragraph({run("\t•\t梨")}, bullet),
        line("中间的段落"),
        paragraph({run("\t–\t新的")}, listStyle({Format::hyphen})),
    });
    // Both second-level paragraphs share one list, which hangs inside the item before them (苹果),
    // while 梨 returns to the outer list as its second item.
    const auto inner = ImportBlock::list(ImportList(true, 1, {item({para("红")}), item({para("青")})}));
    EXPECT_EQ(doc, (std::vector<ImportBlock>{
                       bullets({item({para("苹果"), inner}), item({para("梨")})}),
                       para("中间的段落"),
                       bullets({item({para("新的")})}),
                   }));
    // The marker may span runs; an item without text still counts.
    EXPECT_EQ(blocks({paragraph({run("\t"), run("•"), run("\t文字", sized(12, {.bold = true}))}, bullet),
                      paragraph({run("\t•\t")}, bullet)}),
              std::vector<ImportBlock>{bullets({item({para({text("文字", Flags::bold)})}), item({})})});
}

TEST(AttributedTextReader, TableCellsFromTableBlocks) {
    // The first number given to cellStyle tells tables apart: cells at row 0, column 0 of tables 1
    // and 2 give two tables, while two paragraphs with the same table, row and column share one
    // cell.
    struct Case {
        const char* name;
        std::vector<TextParagraph> paragraphs;
        // A cell that spans two columns is listed once with its span, so its row has one entry
        // where the next row has two. A cell without text is still listed, or the cells after it
        // would shift to the left.
        std::vector<ImportBlock> expected;
    } cases[] = {
        {"two paragraphs in a cell, a list paragraph in a cell",
         {paragraph({run("甲")}, cellStyle(1, 0, 0)), paragraph({run("乙")}, cellStyle(1, 0, 0)),
          paragraph({run("\t•\t丙")},
                    [] {
                        auto s = cellStyle(1, 0, 1);
                        // Inside a cell the list membership is dropped: the marker is still
                        // removed, but 丙 is expected as a plain paragraph and not as a list.
                        s.textLists.push_back(TextList{});
                        return s;
                    }())},
         {table({{ImportCell{{para("甲"), para("乙")}, 1, 1}, textCell("丙")}})}},
        {"a spanning cell leaves no placeholder",
         {paragraph({run("宽")}, cellStyle(1, 0, 0, 1, 2)), paragraph({run("a")}, cellStyle(1, 1, 0)),
          paragraph({run("b")}, cellStyle(1, 1, 1))},
         {table({{cell({para("宽")}, 2)}, {textCell("a"), textCell("b")}})}},
        {"two adjacent tables",
         {paragraph({run("一")}, cellStyle(1, 0, 0)), paragraph({run("二")}, cellStyle(2, 0, 0))},
         {table({{textCell("一")}}), table({{textCell("二")}})}},
        {"an empty cell stays in its table",
         {paragraph({run("x")}, cellStyle(1, 0, 0)), paragraph({}, cellStyle(1, 0, 1)),
          paragraph({run("y")}, cellStyle(1, 0, 2)), line("后")},
         {table({{textCell("x"), cell(std::vector<ImportBlock>{}), textCell("y")}}), para("后")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blocks(c.paragraphs), c.expected) << c.name << ": " << outline(blocks(c.paragraphs));
}

TEST(AttributedTextReader, RunAttributesBecomeInlineStyles) {
    TextAttributes all = sized(12, {.bold = true, .italic = true});
    // Underline and strikethrough are numbers, here 1 and 2, and both values simply switch the
    // style on.
    all.underline = 1;
    all.strikethrough = 2;
    TextAttributes raised = sized(12);
    raised.superscript = 1;
    TextAttributes lowered = sized(12);
    // The sign chooses the direction: 1 raises the text and -1 lowers it.
    lowered.superscript = -1;
    // A background counts as a highlight only if it would show: opaque yellow and the light grey
    // of 0.9 do, white and yellow at an opacity of 0.05 do not.
    const auto background = [](RGBAColor color) {
        TextAttributes a = sized(12);
        a.background = color;
        return a;
    };
    // The scheme decides whether a link is kept, whatever its case: https and MAILTO pass with
    // their spelling unchanged, while file and javascript lose the link but keep their text.
    const auto linked = [](std::string link) {
        TextAttributes a = sized(12);
        a.link = std::move(link);
        return a;
    };
    const auto doc = blocks({paragraph({
        run("全", all),
        run("上", raised),
        run("下", lowered),
        run("黄", background({1, 1, 0, 1})),
        run("白", background({1, 1, 1, 1})),
        run("淡", background({1, 1, 0, 0.05})),
        run("灰", background({0.9, 0.9, 0.9, 1})),
        run("网", linked("https://example.com/a")),
        run("文", linked("file:///etc/passwd")),
        run("脚", linked("javascript:alert(1)")),
        run("信", linked("MAILTO:a@example.com")),
        run("a\tb\u2028c"),
    })});
    // Runs that end up without any style, such as 白 and 淡, remain separate pieces and are not
    // joined. In ordinary text a tab becomes a space and U+2028 becomes a line break.
    EXPECT_EQ(doc, std::vector<ImportBlock>{para({
                       text("全", Flags::bold | Flags::italic | Flags::underline | Flags::strikethrough),
                       text("上", Flags::superscript),
                       text("下", Flags::subscript),
                       text("黄", Flags::highlight),
                       text("白"),
                       text("淡"),
                       text("灰", Flags::highlight),
                       text("网", {}, "https://example.com/a"),
                       text("文"),
                       text("脚"),
                       text("信", {}, "MAILTO:a@example.com"),
                       text("a b"),
                       br(),
                       text("c"),
                   })});
}

TEST(AttributedTextReader, AttachmentsBecomeAssets) {
    TextAttachment unnamed;
    // Only the image is set, with neither file contents nor a name, so the reader has to choose
    // the format itself.
    unnamed.image = tinyTIFF();
    // The name promises a TIFF that the bytes cannot deliver, so there is nothing to convert.
    TextAttachment broken = namedFile("scan.tiff", "not a picture");
    const auto doc = convert({
        paragraph({run("图："), attachmentRun(namedFile("photo.JPEG", "jpeg bytes"))}),
        paragraph({attachmentRun(namedFile("scan.TIF", tinyTIFF()))}),
        paragraph({attachmentRun(broken)}),
        paragraph({attachmentRun(unnamed)}),
        paragraph({attachmentRun(namedFile("x.png", "png bytes"))}),
    });
    // Five attachments give four assets: the broken one is dropped and uses up no number, so the
    // unnamed picture after it is number 3.
    ASSERT_EQ(doc.assets.size(), 4u);
    // The asset is named by its position and not by its file; only the extension follows the file,
    // with JPEG written as jpg.
    EXPECT_EQ(doc.assets[0], (ImportAsset{"图1.jpg", "jpeg bytes"}));
    EXPECT_EQ(doc.assets[1].name, "图2.png");
    // A TIFF is converted to PNG. Only the signature is compared, since the rest depends on the
    // encoder.
    EXPECT_TRUE(doc.assets[1].data.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(doc.assets[2].name, "图3.png");
    // PNG files pass through byte for byte, without a look at whether the contents are a picture.
    EXPECT_EQ(doc.assets[3], (ImportAsset{"图4.png", "png bytes"}));
    // The broken picture leaves no empty paragraph behind.
    EXPECT_EQ(doc.blocks, (std::vector<ImportBlock>{
                              para({text("图："), assetImage("图1.jpg")}),
                              para({assetImage("图2.png")}),
                              para({assetImage("图3.png")}),
                              para({assetImage("图4.png")}),
                          }));
}

TEST(AttributedTextReader, APictureInAMonospacedParagraphKeepsItsPlace) {
    // The picture's run has a monospaced font too, so by its font alone the paragraph would join
    // the code around it and the picture would be lost.
    const auto doc = convert({
        line("let a = 1", mono()),
        paragraph({attachmentRun(namedFile("a.png", "png"), mono())}),
        line("let b = 2", mono()),
    });
    EXPECT_EQ(doc.assets, (std::vector<ImportAsset>{ImportAsset{"图1.png", "png"}}));
    // The code is split in two around the picture, which keeps the order of the source.
    EXPECT_EQ(doc.blocks, (std::vector<ImportBlock>{code("let a = 1"), para({assetImage("图1.png")}),
                                                    code("let b = 2")}));
}
