// Whole files through the converter and the Markdown writer, as `quillet convert` and the
// application's import see them: one row per way a note came out other than written (stray
// emphasis markers, NUL characters, saved non-pictures, unsafe targets, warnings for nothing,
// link underlines) or a hostile file got further than it should.
#include "../ImportBuilders.hpp"
#include "../RichText/RichTextFiles.hpp"
#include "../Word/WordFixtures.hpp"
#include "ConverterFixtures.hpp"
#include "DocumentImport/DocumentConverter.hpp"
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/MarkdownWriter.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

const std::string bold = "<w:b/>";

std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (at + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 2]);
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += at + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        out += at + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
// A placeable Windows metafile header, which no picture decoder here reads.
const std::string metafile = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0');

std::string html(std::string_view body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>" +
           std::string(body) + "</body></html>";
}

std::string docx(std::string_view bodyXML, std::map<std::string, std::string> parts = {}) {
    parts["word/document.xml"] = body(bodyXML);
    return package(parts);
}

const std::string odtStyles =
    "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/>"
    "</style:style><style:style style:name=\"U\" style:family=\"text\"><style:text-properties "
    "style:text-underline-style=\"solid\"/></style:style>";

struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    std::vector<std::string> present;    // each must occur in the note
    std::vector<std::string> absent;     // none may occur in the note
    std::vector<std::string> warnings{}; // exactly these, in order
};

} // namespace

TEST(ConvertedNotes, ReadAsWritten) {
    const ScratchFolder folder;
    const Case cases[] = {
        // Emphasis that ends in a line break closes before the break.
        {"bold ending in a break, HTML",
         "break.html",
         html("<p><b>Name:<br></b>Alice</p>"),
         {"**Name:**\\\nAlice"},
         {"\\\n**"}},
        {"bold ending in a break, Word",
         "break.docx",
         docx(wp(wr("Name:", bold) + "<w:r><w:rPr><w:b/></w:rPr><w:br/></w:r>" + wr("Alice"))),
         {"**Name:**\\\nAlice"},
         {"\\\n**"}},
        {"bold ending in a break, RTF",
         "break.rtf",
         "{\\rtf1\\ansi {\\b Name:\\line}Alice\\par}",
         {"**Name:**\\\nAlice"},
         {"\\\n**"}},
        {"bold ending in a break, OpenDocument",
         "break.odt",
         odtPackage(
             "<text:p><text:span text:style-name=\"B\">Name:<text:line-break/></text:span>Alice</text:p>",
             odtStyles),
         {"**Name:**\\\nAlice"},
         {"\\\n**"}},
        // NUL characters never reach a note.
        {"UTF-16 text without a byte order mark",
         "utf16.txt",
         utf16le("Hello world\nSecond line\n"),
         {"Hello world"},
         {std::string(1, '\0')}},
        {"a raw NUL in HTML text",
         "nul.html",
         html(std::string("<p>a\0b</p>", 10)),
         {"ab"},
         {std::string(1, '\0')}},
        // Only picture bytes are saved as pictures, whatever the address declares.
        {"data: launcher and page are no pictures",
         "data.html",
         html("<p>text</p><img src=\"data:application/x-desktop;base64," +
              base64("[Desktop Entry]\nExec=rm -rf ~\n") + "\"><img src=\"data:text/html;base64," +
              base64("<script>alert(1)</script>") + "\"><img src=\"data:image/gif;base64," + base64(png) +
              "\">"),
         {"图1.png"},
         {"desktop", "图1.html", "图2", "图1.gif"}},
        // Word drops the targets the other readers drop.
        {"script link and file picture in Word",
         "unsafe.docx",
         docx(wp("<w:hyperlink r:id=\"rJ\">" + wr("click") + "</w:hyperlink>" +
                 "<w:r><w:drawing><a:blip r:link=\"rF\"/></w:drawing></w:r>" +
                 "<w:r><w:pict><v:imagedata r:id=\"rF\"/></w:pict></w:r>"),
              {{"word/_rels/document.xml.rels",
                relationships({{"rJ", "javascript:alert(1)", true}, {"rF", "file:///etc/passwd", true}})}}),
         {"click"},
         {"javascript", "file:", "passwd"}},
        // Control and line-ending characters in inline text are spaces.
        {"control characters in HTML text",
         "controls.html",
         html("<h1>one\rtwo\xC2\x85three\x1B[31mfour</h1><p>five\xE2\x80\xA8six</p>"),
         {"# one two three \\[31mfour\n", "five six"},
         {"\r", "\x1B", "\xC2\x85", "\xE2\x80\xA8"}},
        // An empty comments part, as converters write one into every package, is no comment.
        {"empty comments part",
         "comments.docx",
         docx(wp(wr("正文")), {{"word/comments.xml", "<w:comments/>"}}),
         {"正文"},
         {},
         {}},
        {"one comment",
         "comment.docx",
         docx(wp(wr("正文")), {{"word/comments.xml", oneComment()}}),
         {"正文"},
         {},
         {"批注没有带过来"}},
        // The underline a word processor draws under every link is the link's.
        {"underlined link, RTF",
         "link.rtf",
         "{\\rtf1\\ansi {\\field{\\*\\fldinst HYPERLINK \"https://example.com/page\"}{\\fldrslt "
         "{\\ul link}}}\\par}",
         {"[link](https://example.com/page)"},
         {"<u>"}},
        {"underlined link, OpenDocument",
         "link.odt",
         odtPackage("<text:p><text:a xlink:href=\"https://example.com/page\"><text:span "
                    "text:style-name=\"U\">link</text:span></text:a></text:p>",
                    odtStyles),
         {"[link](https://example.com/page)"},
         {"<u>"}},
        {"underlined link, Word",
         "link.docx",
         docx(wp("<w:hyperlink r:id=\"rL\">" + wr("link", "<w:u w:val=\"single\"/>") + "</w:hyperlink>"),
              {{"word/_rels/document.xml.rels", relationships({{"rL", "https://example.com/page", true}})}}),
         {"[link](https://example.com/page)"},
         {"<u>"}},
        // What the rich-text readers cannot bring over is said, as the Word reader says it.
        {"footnote, formula and metafile, OpenDocument",
         "lost.odt",
         odtPackage(
             "<text:p>正文<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
             "<text:note-body><text:p>脚注</text:p></text:note-body></text:note><draw:frame><draw:object>"
             "<math:math><math:mi>x</math:mi></math:math></draw:object><draw:image "
             "xlink:href=\"./ObjectReplacements/Object 1\"/></draw:frame><draw:frame><draw:image "
             "xlink:href=\"Pictures/a.wmf\"/></draw:frame></text:p>",
             "", {{"Pictures/a.wmf", metafile}, {"ObjectReplacements/Object 1", "VCLMTF"}}),
         {"正文"},
         {"脚注"},
         {"1 个脚注没有带过来", "1 个公式没有带过来", "1 张图片是 EMF/WMF 格式，无法转换"}},
        {"footnote, comment and metafile, RTF",
         "lost.rtf",
         "{\\rtf1\\ansi text{\\super\\chftn}{\\*\\footnote\\pard note}{\\*\\annotation remark}"
         "{\\pict\\wmetafile8 d7cdc69a00000000}\\par}",
         {"text"},
         {"note", "remark"},
         {"1 个脚注没有带过来", "批注没有带过来", "1 张图片是 EMF/WMF 格式，无法转换"}},
        {"footnote, formula, metafile and chart, Word 2003 XML",
         "lost.wordml",
         wordMLDocument(
             "<w:p><w:r><w:t>text</w:t></w:r><w:r><w:footnote><w:p><w:r><w:t>note</w:t></w:r></w:p>"
             "</w:footnote></w:r><w:r><w:object><v:shape><v:imagedata src=\"wordml://1.wmf\"/>"
             "</v:shape><o:OLEObject ProgID=\"Equation.3\"/></w:object></w:r><w:r><w:object><o:OLEObject "
             "ProgID=\"Excel.Chart.8\"/></w:object></w:r><w:r><w:pict><w:binData w:name=\"wordml://2.wmf\">" +
             base64(metafile) +
             "</w:binData><v:shape><v:imagedata src=\"wordml://2.wmf\"/></v:shape></w:pict></w:r></w:p>"),
         {"text"},
         {"note"},
         {"1 个脚注没有带过来", "1 个公式没有带过来", "1 张图片是 EMF/WMF 格式，无法转换",
          "1 个嵌入对象（表格、图表等）没有带过来"}},
    };
    for (const Case& c : cases) {
        ImportedDocument document;
        try {
            document = DocumentConverter::convert(folder.write(c.file, c.bytes));
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
            continue;
        }
        const std::string note = MarkdownWriter::markdown(document, "a.assets");
        for (const std::string& text : c.present)
            EXPECT_NE(note.find(text), std::string::npos) << c.name << ": no " << text << " in\n" << note;
        for (const std::string& text : c.absent)
            EXPECT_EQ(note.find(text), std::string::npos) << c.name << ": " << text << " in\n" << note;
        EXPECT_EQ(document.warnings, c.warnings) << c.name;
    }
}

// Files that must fail, with the sentence the user reads.
TEST(ConvertedNotes, HostileAndWrongFilesFailWithTheirSentence) {
    const ScratchFolder folder;
    std::string emptyParagraphs;
    for (int i = 0; i < 4'000'001; ++i)
        emptyParagraphs += "<w:p/>";
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        ImportError::Code code;
    } cases[] = {
        // Four million empty paragraphs in 24 MB of XML: a tree of gigabytes before any text.
        {"a main part of empty elements", "paragraphs.docx", docx(emptyParagraphs),
         ImportError::Code::tooLarge},
        // One run of 70 MB of text, in a package of 70 KB.
        {"a main part over 64 MiB", "run.docx", docx(wp(wr(std::string(70'000'000, 'a')))),
         ImportError::Code::tooLarge},
        {"the same in OpenDocument", "run.odt",
         odtPackage("<text:p>" + std::string(70'000'000, 'a') + "</text:p>"), ImportError::Code::tooLarge},
        // A Word 97 file is a compound document; anything else is not handed to the office program.
        {"text named .doc", "text.doc", "这不是 Word 文件，只是文字。", ImportError::Code::unreadable},
        {"RTF named .doc", "rich.doc", "{\\rtf1\\ansi hello\\par}", ImportError::Code::unreadable},
    };
    for (const auto& c : cases) {
        std::optional<ImportError::Code> code;
        std::string sentence;
        try {
            DocumentConverter::convert(folder.write(c.file, c.bytes));
        } catch (const ImportError& error) {
            code = error.code();
            sentence = error.what();
        } catch (const std::exception& error) {
            sentence = error.what();
        }
        EXPECT_EQ(code, c.code) << c.name << ": " << sentence;
    }
}
