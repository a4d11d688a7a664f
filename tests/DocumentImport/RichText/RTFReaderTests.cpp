// Our RTF parser: text in code pages and Unicode escapes, fonts and character formatting,
// colours, fields, pictures, tables with merges, lists, and the bounds on hostile input.
#include "../HTML/DocumentOutline.hpp"
#include "../ImportBuilders.hpp"
#include "DocumentImport/RichText/AttributedTextReader.hpp"
#include "DocumentImport/RichText/RTFReader.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace quillet;
using namespace quillet::testing;

namespace {

// The outer group stays open here, and parse closes it after the body. Fonts 1, 2 and 3 are each
// monospaced for a different reason: the family, the pitch and the face name. Font 4 brings its
// own character set. The colour table begins with an empty entry, so yellow is colour 1 and white
// is colour 2.
const std::string header =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\fmodern Courier New;}"
    "{\\f2\\fnil\\fprq1 Fixed;}{\\f3\\fswiss Consolas;}{\\f4\\fnil\\fcharset134 SimSun;}}"
    "{\\colortbl;\\red255\\green255\\blue0;\\red255\\green255\\blue255;}";

// A fatal assertion cannot be used in a function that returns a value, so a refused document is
// reported here and the test goes on with an empty text.
AttributedText parse(const std::string& body) {
    auto text = RTFReader::read(header + body + "}");
    EXPECT_TRUE(text);
    return text.value_or(AttributedText{});
}

std::vector<ImportBlock> blocks(const std::string& body) {
    return AttributedTextReader::convert(parse(body)).blocks;
}

// The length is given because the bytes contain zeros, at which a plain literal would end: eight
// bytes of PNG signature, four of chunk length and the four letters IHDR make 16.
const std::string pngBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Each byte becomes two lowercase digits, the high half first, so 0x89 gives 89.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

ImportCell textCell(std::string text) {
    return cell(std::vector<ImportBlock>{para(std::move(text))});
}

} // namespace

TEST(RTFReader, TextInCodePagesAndUnicodeEscapes) {
    struct Case {
        const char* name;
        std::string rtf;
        // A final \par ends its paragraph without adding a newline or an empty paragraph, so the
        // expected texts have no line end.
        std::string text;
    } cases[] = {
        {"plain and escaped symbols", "a\\{b\\}c\\\\d\\par", "a{b}c\\d"},
        {"windows-1252 bytes", "caf\\'e9 \\'93q\\'94\\par", "café “q”"},
        {"document code page 936", "\\ansicpg936 \\'c4\\'e3\\'ba\\'c3\\par", "你好"},
        {"font charset 134", "\\f4 \\'d6\\'d0\\'ce\\'c4\\f0  ok\\par", "中文 ok"},
        {"unicode with one fallback", "\\u20320?\\u22909?\\par", "你好"},
        {"fallback as hex byte", "\\u20320\\'3f!\\par", "你!"},
        {"\\uc2 skips two", "{\\uc2\\u20320??x}\\par", "你x"},
        {"\\uc0 skips nothing", "{\\uc0\\u20320 x}\\par", "你x"},
        {"negative values", "\\u-3913?\\par", "\uF0B7"},
        {"surrogate pair", "\\u-10179?\\u-8704?\\par", "\U0001F600"},
        {"specials", "a\\emdash b\\~c\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\par",
         "a—b\u00A0c–•‘’“”"},
        {"line and tab", "a\\line b\\tab c\\par", "a\u2028b\tc"},
        {"spaces of set widths", "a\\emspace b\\enspace c\\qmspace d\\par", "a\u2003b\u2002c\u2005d"},
        {"a fallback swallows a word", "\\u20320\\emdash x\\par", "你x"},
        {"specials in a field's instruction stay out", "{\\field{\\*\\fldinst{X\\par Y}}{\\fldrslt r}}\\par",
         "r"},
        {"a paragraph without its mark", "last words", "last words"},
        {"skipped destinations", "{\\info{\\title T}}{\\*\\unknown x}{\\header h}{\\footnote f}body\\par",
         "body"},
        {"hidden text", "shown {\\v hidden}\\v  too\\v0  again\\par", "shown  again"},
        {"\\bin bytes are skipped", "a{\\*\\blob\\bin3 x}y}b\\par", "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.rtf).string(), c.text) << c.name;
}

TEST(RTFReader, CharacterFormattingBecomesRunAttributes) {
    // Each group limits its formatting to itself, so no case leaks into the next. The three ways
    // to set a background, \cb, \highlight and \chcbpat, all name colour 1 here. \ab makes text
    // bold only after \dbch.
    const auto doc =
        blocks("\\fs24 {\\b bold}{\\i it}{\\ul u}{\\ulnone n}{\\strike s}{\\super 2}{\\sub x}{\\up6 h}{\\dn4 "
               "l}{\\cb1 y}{\\highlight1 h}{\\chcbpat1 c}{\\cb2 w}{\\b\\plain p}{\\b0 q}{\\dbch\\ab "
               "cjk}{\\ab latin}\\par");
    // Neighbouring runs with equal attributes are merged by the parser. That is why y, h and c,
    // highlighted in three different ways, come back as one piece, and why p and q do as well once
    // \plain and \b0 have cancelled their bold.
    EXPECT_EQ(doc, std::vector<ImportBlock>{para({
                       text("bold", Flags::bold),
                       text("it", Flags::italic),
                       text("u", Flags::underline),
                       text("n"),
                       text("s", Flags::strikethrough),
                       text("2", Flags::superscript),
                       text("x", Flags::subscript),
                       text("h", Flags::superscript),
                       text("l", Flags::subscript),
                       text("yhc", Flags::highlight),
                       text("w"), // a white background is no highlight, but still its own run
                       text("pq"),
                       text("cjk", Flags::bold),
                       text("latin"),
                   })})
        << outline(doc);
}

TEST(RTFReader, FontSizesAndMonospacedFaces) {
    // \fs counts half points, so \fs48 is a size of 24.
    const auto text = parse("{\\fs48 Big}\\par{\\f1 a}{\\f2 b}{\\f3 c}{\\f0 d}\\par");
    ASSERT_EQ(text.paragraphs.size(), 2u);
    EXPECT_EQ(text.paragraphs[0].runs.at(0).attributes.font->pointSize, 24);
    // Only the text and the monospace flag are compared, as the three faces differ in how they are
    // recognised and not in the result.
    std::vector<std::pair<std::string, bool>> runs;
    for (const TextRun& run : text.paragraphs[1].runs)
        runs.emplace_back(run.text, run.attributes.font->monospace);
    // Fonts 1, 2 and 3 give equal attributes, so their letters merge into one run, and only the
    // proportional d stands apart.
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{{"abc", true}, {"d", false}}));
}

TEST(RTFReader, HyperlinkFieldsLinkTheirResult) {
    // The second field is a jump within the document (the \l switch) and has no address to link
    // to; the third is no hyperlink at all. Both keep just the text of their result, which joins
    // the words around them.
    const auto doc =
        blocks("see {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/a\"}}{\\fldrslt{\\ul here}}} and "
               "{\\field{\\*\\fldinst HYPERLINK \\\\l \"anchor\"}{\\fldrslt there}}{\\field{\\*\\fldinst "
               "PAGE}{\\fldrslt 3}}\\par");
    // The underline drawn under the link is the link's own and is not kept.
    EXPECT_EQ(doc, std::vector<ImportBlock>{para(
                       {text("see "), text("here", {}, "https://example.com/a"), text(" and there3")})})
        << outline(doc);
}

TEST(RTFReader, PicturesOfPNGAndJPEGOnly) {
    // The same picture is stored twice, as PNG and as a metafile for older readers, and must come
    // out once. The nested property group stands before the data, and its text must not be taken
    // for hexadecimal digits.
    const std::string png =
        "{\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn x}{\\sv y}}}\\pngblip\\picw1\\pich1 " + hex(pngBytes) +
        "}}{\\nonshppict{\\pict\\wmetafile8 0102}}";
    // After \bin4 and one space come four raw bytes instead of hexadecimal digits; they have to be
    // counted, since raw data may contain braces.
    const std::string jpeg = "{\\pict\\jpegblip\\bin4 \xFF\xD8\xFF\xE0}";
    // A metafile gives neither an asset nor a gap in the text, so the x that follows sits directly
    // behind the JPEG.
    const std::string metafile = "{\\pict\\emfblip 01020304}";
    const auto document = AttributedTextReader::convert(parse(png + "\\par " + jpeg + metafile + "x\\par"));
    ASSERT_EQ(document.assets.size(), 2u);
    EXPECT_EQ(document.assets[0], (ImportAsset{"图1.png", pngBytes}));
    EXPECT_EQ(document.assets[1], (ImportAsset{"图2.jpg", "\xFF\xD8\xFF\xE0"}));
    EXPECT_EQ(document.blocks, (std::vector<ImportBlock>{para({assetImage("图1.png")}),
                                                         para({assetImage("图2.jpg"), text("x")})}));
    // Odd or broken hexadecimal data keeps the whole bytes it has.
    const auto odd = AttributedTextReader::convert(parse("{\\pict\\pngblip 8950zz4e4\\par}"));
    // From 8950zz4e4 the reader takes 89 and 50, passes over zz, takes 4e and drops the single 4
    // at the end.
    EXPECT_EQ(odd.assets.at(0).data, "\x89\x50\x4e");
}

TEST(RTFReader, TablesWithWideAndMergedCells) {
    // \cellx gives the right edge of a cell, so this row has three columns of equal width.
    const std::string row = "\\trowd\\cellx1000\\cellx2000\\cellx3000";
    struct Case {
        const char* name;
        std::string rtf;
        // Columns come from the edges of all rows together. A row with edges 2000 and 3000 above
        // one with 1000, 2000 and 3000 has a first cell that covers two columns, hence its span of
        // 2. In explicit merges the continuing cells still have a \cell of their own in the
        // source, but they are not listed; their space is counted in the span of the cell that
        // started the merge.
        std::vector<ImportBlock> expected;
    } cases[] = {
        {"plain rows",
         row + "\\pard\\intbl a\\cell b\\cell c\\cell\\row " + row +
             "\\pard\\intbl d\\cell\\cell f\\cell\\row\\pard after\\par",
         {table({{textCell("a"), textCell("b"), textCell("c")},
                 {textCell("d"), cell(std::vector<ImportBlock>{}), textCell("f")}}),
          para("after")}},
        {"a wide cell spans the columns it covers",
         "\\trowd\\cellx2000\\cellx3000\\pard\\intbl wide\\cell c\\cell\\row " + row +
             "\\pard\\intbl a\\cell b\\cell c\\cell\\row",
         {table({{cell({para("wide")}, 2), textCell("c")}, {textCell("a"), textCell("b"), textCell("c")}})}},
        {"horizontal merge",
         "\\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\cellx3000\\pard\\intbl m\\cell\\cell c\\cell\\row",
         {table({{cell({para("m")}, 2), textCell("c")}})}},
        {"vertical merge",
         "\\trowd\\clvmgf\\cellx1000\\cellx2000\\pard\\intbl v\\cell b\\cell\\row"
         "\\trowd\\clvmrg\\cellx1000\\cellx2000\\pard\\intbl\\cell d\\cell\\row",
         {table({{cell({para("v")}, 1, 2), textCell("b")}, {textCell("d")}})}},
        {"two paragraphs in a cell",
         row + "\\pard\\intbl one\\par\\intbl two\\cell x\\cell y\\cell\\row",
         {table({{cell({para("one"), para("two")}), textCell("x"), textCell("y")}})}},
    };
    // Converted once and kept, because both the comparison and the message need the result.
    for (const Case& c : cases) {
        const auto found = blocks(c.rtf);
        EXPECT_EQ(found, c.expected) << c.name << ": " << outline(found);
    }
}

TEST(RTFReader, ListsFromTheListTable) {
    // A paragraph finds its list in two steps: \ls1 names the override, which leads to the list
    // with id 7, and \ilvl picks the level there. Level 0 is expected as bullets and level 1 as a
    // numbered list.
    const std::string lists =
        "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext \\'01\\u8226 "
        "?;}{\\levelnumbers;}}"
        "{\\listlevel\\levelnfc0{\\leveltext \\'02\\'01.;}{\\levelnumbers\\'01;}}\\listid7}}"
        "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}";
    // The \listtext and \pntext groups repeat the marker for readers without list support and must
    // not reach the text. The last \pard clears the list, so the final paragraph stands outside
    // it.
    const auto doc = blocks(lists + "\\pard\\ls1\\ilvl0{\\listtext \\'b7\\tab}one\\par"
                                    "\\pard\\ls1\\ilvl1{\\listtext 1.\\tab}sub\\par"
                                    "\\pard\\ls1\\ilvl0{\\pntext x}two\\tab words\\par\\pard after\\par");
    EXPECT_EQ(doc, (std::vector<ImportBlock>{bullets({item({para("one"), numbered(1, {item({para("sub")})})}),
                                                      item({para("two words")})}),
                                             para("after")}))
        << outline(doc);
}

TEST(RTFReader, HostileInputIsBounded) {
    // Refusal is kept for input without the RTF signature; anything that starts with it is read as
    // far as possible.
    EXPECT_FALSE(RTFReader::read("plain text"));
    EXPECT_FALSE(RTFReader::read(""));

    // Deep nesting: a million groups are read flat past the cap, without recursion.
    const int depth = 1'000'000;
    // The closing braces match the opening ones, so the second paragraph is back in the outermost
    // group.
    std::string deep =
        "{\\rtf1 " + std::string(depth, '{') + "deep\\par" + std::string(depth, '}') + "after\\par}";
    // A steady clock is not moved by changes of the system time.
    const auto started = std::chrono::steady_clock::now();
    const auto text = RTFReader::read(deep);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), "deep\nafter");
    // Loose on purpose for slow machines: it catches a cost that grows out of proportion to the
    // input, not a few lost milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // Lengths that claim more than the input holds.
    struct Case {
        const char* name;
        // Whole documents with their own signature, handed to the reader directly and not through
        // parse. Several end in the middle of a group, an escape or a picture.
        std::string rtf;
    } cases[] = {
        {"\\bin past the end", "{\\rtf1 {\\pict\\pngblip\\bin999999999 ab"},
        {"huge parameters", "{\\rtf1 \\fs999999999999999999 \\uc99999 \\u999999999 \\cellx-99999999999 x"},
        {"unbalanced braces", "{\\rtf1 }}}}} x {{{"},
        {"truncated escapes", "{\\rtf1 \\'4"},
        {"backslash at the end", "{\\rtf1 a\\"},
        {"a row and cells without a table", "{\\rtf1 \\cell\\row\\cell x\\intbl\\row"},
    };
    // Only success is required; how much text is rescued from such input is left open.
    for (const Case& c : cases)
        EXPECT_TRUE(RTFReader::read(c.rtf)) << c.name;
}

TEST(RTFReader, DamagedCopiesOfARealFileStillRead) {
    std::ifstream stream(std::string(QUILLET_TESTS_DIR) + "/DocumentImport/RichText/data/sample.rtf",
                         std::ios::binary);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    const std::string sample((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // A fixture that cannot be opened reads as an empty string, and the modulo by its size below
    // would then divide by zero.
    ASSERT_GT(sample.size(), 1000u);
    // The seed is fixed and the sequence of this generator is laid down by the standard, so a
    // failing round fails again in the same way.
    std::mt19937 random(20240611);
    // Single characters are drawn from this text, not whole words. Most of them mean something to
    // RTF, so the damage hits its syntax more often than random bytes would.
    const std::string noise = "{}\\'0123456789abcdefu-;\\bin\\pict\\cell\\row\\trowd\\ls\xff\x80";
    for (int round = 0; round < 400; ++round) {
        std::string damaged = sample;
        // Between one and eight edits, each made on the result of the one before.
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % damaged.size();
            switch (random() % 4) {
            case 0:
                damaged[at] = noise[random() % noise.size()];
                break;
            case 1:
                damaged.insert(at, 1, noise[random() % noise.size()]);
                break;
            case 2:
                damaged.erase(at, 1 + random() % 40);
                break;
            default:
                // Cuts the rest off but keeps at least six bytes, one more than the signature that
                // is checked after the edits.
                damaged.resize(std::max<std::size_t>(at, 6));
                break;
            }
        }
        // An edit may hit the signature itself. Such a copy is rightly refused, so it says nothing
        // about reading damaged files.
        if (!damaged.starts_with("{\\rtf")) continue;
        const auto text = RTFReader::read(damaged);
        ASSERT_TRUE(text) << round;
        // The result is not looked at: the conversion must merely get through whatever paragraphs,
        // cells and lists the damage has left.
        AttributedTextReader::convert(*text);
    }
}
