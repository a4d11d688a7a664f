// The converter's choice of reader, its guards (extension, size, password wrapper, broken
// packages, empty results) and the coverage check of Word files against their flat text.
#include "../ImportBuilders.hpp"
#include "../Word/WordFixtures.hpp"
#include "ConverterFixtures.hpp"
#include "DocumentImport/DocumentConverter.hpp"
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/Word/WordPlainText.hpp"
#include "Platform/Unicode.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;
namespace fs = std::filesystem;

namespace {

// The import error's case, or none when the call succeeds or throws something else.
std::optional<ImportError::Code> failure(const std::function<void()>& call) {
    // Only an ImportError yields a code. Success and foreign exceptions both come back as none, so
    // a comparison with an expected code fails for either, and a test that expects a system error
    // has to use EXPECT_THROW instead.
    try {
        call();
    } catch (const ImportError& error) {
        return error.code();
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<ImportError::Code> convertFailure(const fs::path& file) {
    return failure([&] { DocumentConverter::convert(file); });
}

// The smallest Word package these tests use: a body part alone, without relationships or styles.
// Tests that need styles call package themselves.
std::string docx(std::string_view bodyXML) {
    return package({{"word/document.xml", body(bodyXML)}});
}

// resize_file extends the empty file with zero bytes, which most file systems record without
// storing them, so a file of 200 MB costs almost no disk or time.
void makeSparse(const fs::path& file, std::uintmax_t size) {
    std::ofstream(file, std::ios::binary).close();
    fs::resize_file(file, size);
}

std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(DocumentConverter, ExtensionsAndContentTypes) {
    // The count is pinned, so adding or dropping an extension has to be repeated here.
    EXPECT_EQ(DocumentConverter::extensions().size(), 17u);
    // No file named a.docx and so on is created here, so canConvert has to answer from the name
    // alone. The entries themselves must be lower case, while names given to the converter may use
    // either case, as the next test shows.
    for (const std::string& ext : DocumentConverter::extensions()) {
        EXPECT_EQ(ext, unicode::lowercased(ext));
        EXPECT_TRUE(DocumentConverter::canConvert("a." + ext));
    }
    EXPECT_EQ(DocumentConverter::contentType("docx"),
              std::optional<std::string>(
                  "application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
    EXPECT_EQ(DocumentConverter::contentType("rtf"), std::optional<std::string>("application/rtf"));
    EXPECT_FALSE(DocumentConverter::contentType("rtfd")); // a folder: no type to pick it by
    const auto types = DocumentConverter::contentTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), "application/msword"), types.end());
    // A type may serve more than one extension but must be listed once; a plain list with one
    // entry per extension would repeat it.
    EXPECT_EQ(std::count(types.begin(), types.end(), "text/html"), 1);
}

TEST(DocumentConverter, RefusedNamesAgreeWithCanConvert) {
    const ScratchFolder folder;
    const auto word = folder.write("Report.DOCX", docx(wp(wr("大写的扩展名也能读"))));
    EXPECT_TRUE(DocumentConverter::canConvert(word));
    EXPECT_EQ(DocumentConverter::convert(word).blocks, std::vector<ImportBlock>{para("大写的扩展名也能读")});

    // The names cover a missing extension, unknown ones, a lone trailing dot and a leading-dot
    // name. std::filesystem treats .docx as a stem without an extension, so it is refused although
    // its letters match a supported one.
    for (const std::string name :
         {"README", "Keynote.pages", "notes.md", "archive.zip", "trailing.", ".docx"}) {
        // The file exists and holds readable text, so the refusal can only come from its name.
        const auto file = folder.write(name, "text");
        EXPECT_FALSE(DocumentConverter::canConvert(file)) << name;
        EXPECT_EQ(convertFailure(file), ImportError::Code::unsupported) << name;
    }
    try {
        // This file was written by the loop above, so the sentence checked is the one for the
        // format and not for a missing file.
        DocumentConverter::convert(folder.path() / "Keynote.pages");
        FAIL();
    } catch (const ImportError& error) {
        EXPECT_STREQ(error.what(), "不支持这种格式");
    }
}

TEST(DocumentConverter, SizeGuardComesBeforeAnyRead) {
    // Zero bytes are no ZIP archive: a file that got past the guard is refused as unreadable.
    const ScratchFolder folder;
    // 209715200 is 200 × 1024 × 1024, and the limit is inclusive: this file passes the guard and
    // then fails as unreadable, while one byte more gives tooLarge. Both files hold only zeros, so
    // getting tooLarge for the second proves that its size was judged before its content.
    makeSparse(folder.path() / "limit.docx", 209715200);
    makeSparse(folder.path() / "over.docx", 209715201);
    // The same size under another extension shows that the guard does not belong to the Word
    // reader.
    makeSparse(folder.path() / "over.rtf", 209715201);
    EXPECT_EQ(convertFailure(folder.path() / "limit.docx"), ImportError::Code::unreadable);
    EXPECT_EQ(convertFailure(folder.path() / "over.docx"), ImportError::Code::tooLarge);
    EXPECT_EQ(convertFailure(folder.path() / "over.rtf"), ImportError::Code::tooLarge);
    // That this call throws is already checked above; here only the sentence shown to the user
    // matters.
    try {
        DocumentConverter::convert(folder.path() / "over.docx");
    } catch (const ImportError& error) {
        EXPECT_STREQ(error.what(), "文件太大");
    }
}

TEST(DocumentConverter, WordFailures) {
    const ScratchFolder folder;
    // Each file breaks at a later stage than the one before. The first is 8 signature bytes and
    // 504 zeros, 512 in all, and that start under a docx name is enough for encrypted. Then come
    // bytes that are no archive, an archive without the document part, a part with unclosed XML,
    // and a sound document whose only paragraph has no text, which is empty and not unreadable.
    struct Case {
        const char* name;
        std::string bytes;
        ImportError::Code code;
    } cases[] = {
        {"wrapped.docx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
         ImportError::Code::encrypted},
        {"text.docx", "这不是压缩包", ImportError::Code::unreadable},
        {"nobody.docx", package({{"word/other.xml", "<x/>"}}), ImportError::Code::unreadable},
        {"badxml.docm", package({{"word/document.xml", "<w:document><w:body>"}}),
         ImportError::Code::unreadable},
        {"blank.docx", docx(wp("")), ImportError::Code::empty},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertFailure(folder.write(c.name, c.bytes)), c.code) << c.name;

    // A file that cannot be read at all keeps the system's error.
    EXPECT_THROW(DocumentConverter::convert(folder.path() / "missing.docx"), fs::filesystem_error);
    // Both extensions are supported, so the name check passes and the failure comes from reaching
    // the file. It must hold for plain text as well as for packages.
    EXPECT_THROW(DocumentConverter::convert(folder.path() / "missing.txt"), fs::filesystem_error);
}

TEST(DocumentConverter, DelimitedTextChoosesItsSeparator) {
    const ScratchFolder folder;
    // Reports the number of cells in each row of the first block, which must be a table: {3, 3}
    // means two rows of three cells. at(0) throws when the document has no blocks, which fails the
    // test.
    const auto cells = [](const ImportedDocument& document) {
        std::vector<std::size_t> widths;
        for (const auto& row : document.blocks.at(0).as<ImportBlock::Table>()->table.rows)
            widths.push_back(row.size());
        return widths;
    };
    using Widths = std::vector<std::size_t>;
    // With no comma in the text, a csv file is split at its tabs: a, b and c become three cells.
    EXPECT_EQ(cells(DocumentConverter::convert(folder.write("tabs.csv", "a\tb\tc\n1\t2\t3\n"))),
              (Widths{3, 3}));
    // Splitting at both separators would give three cells a row; two show that a single one is
    // chosen for the file.
    EXPECT_EQ(cells(DocumentConverter::convert(folder.write("both.csv", "a,b\tc\n1,2\t3\n"))),
              (Widths{2, 2}));
    // Neither separator occurs, so each line stays one cell, space included.
    EXPECT_EQ(cells(DocumentConverter::convert(folder.write("plain.csv", "a b\n1 2\n"))), (Widths{1, 1}));
    EXPECT_EQ(cells(DocumentConverter::convert(folder.write("commas.tsv", "a,b\tc\n1,2\t3\n"))),
              (Widths{2, 2}));
    // A tsv file without tabs is not split at its commas, unlike a csv file without commas, which
    // does turn to tabs.
    EXPECT_EQ(cells(DocumentConverter::convert(folder.write("only.tsv", "a,b,c\n"))), (Widths{1}));
}

TEST(DocumentConverter, OtherFamiliesAndTheContentCheck) {
    const ScratchFolder folder;
    // HTML resolves against the file: a picture beside it becomes an asset.
    folder.write("pic.png", "\x89PNG\r\n\x1a\nbytes");
    // The relative src is looked up in the page's own folder, so the picture has to be written
    // before the page is converted. The upper-case HTM also has to reach the HTML reader.
    const auto page =
        DocumentConverter::convert(folder.write("page.HTM", "<p>你好 <img src=\"pic.png\"></p>"));
    ASSERT_EQ(page.assets.size(), 1u);
    EXPECT_EQ(page.assets[0].data, "\x89PNG\r\n\x1a\nbytes");

    // The final line break ends the paragraph and is not part of its text.
    EXPECT_EQ(DocumentConverter::convert(folder.write("a.text", "一行\n")).blocks,
              std::vector<ImportBlock>{para("一行")});
    // Plain text is also kept whole in verbatim, final line break included, so characters that
    // look like Markdown survive exactly as typed.
    EXPECT_EQ(DocumentConverter::convert(folder.write("a.txt", "# 标题\n[链接](x)\n")).verbatim,
              std::optional<std::string>("# 标题\n[链接](x)\n"));

    // Content is judged after reading: white space alone counts as nothing, and so does an HTML
    // page whose only text is its title.
    struct Empty {
        const char* name;
        std::string bytes;
    } empties[] = {
        {"empty.txt", ""},
        {"blank.txt", " \n\t\n"},
        {"empty.html", "<html><head><title>只有标题</title></head><body> <div></div></body></html>"},
        {"empty.csv", ""},
    };
    for (const Empty& e : empties)
        EXPECT_EQ(convertFailure(folder.write(e.name, e.bytes)), ImportError::Code::empty) << e.name;
    // Here the extension picks the reader and the reader rejects the bytes, so the result is
    // unreadable and neither unsupported nor empty.
    EXPECT_EQ(convertFailure(folder.write("junk.webarchive", "no property list")),
              ImportError::Code::unreadable);
    EXPECT_EQ(convertFailure(folder.write("junk.rtf", "no rich text")), ImportError::Code::unreadable);
}

TEST(DocumentConverterCoverage, CountsLettersAndDigitsByCharacter) {
    // Case is folded, so A and a make 2. The e with its combining accent is one character, ß is
    // not expanded to ss, and the Arabic-Indic digit keeps its own entry apart from 1. Punctuation
    // of either width, spaces, the tab, the hyphen and the underscore are not counted.
    const auto counts = DocumentConverter::characterCounts("Ab a1，中文 中! e\u0301 ١ ß\t-_");
    const std::unordered_map<std::string, std::int64_t> expected = {
        {"a", 2}, {"b", 1}, {"1", 1}, {"中", 2}, {"文", 1}, {"e\u0301", 1}, {"١", 1}, {"ß", 1}};
    EXPECT_EQ(counts, expected);
}

TEST(DocumentConverterCoverage, WarnsBelowNinetyEightPercentOnce) {
    // One repeated letter makes the share easy to set: 979 of 1000 is 97.9%, below the limit and
    // printed as 97 because the figure is cut, not rounded. 980 is exactly 98% and passes.
    const std::string reference = repeated("a", 1000);
    struct Case {
        int covered;
        std::optional<std::string> warning;
    } cases[] = {
        {979, "可能有内容没转过来（核对出 97% 的字）"}, {980, std::nullopt},  {1000, std::nullopt},
        {0, "可能有内容没转过来（核对出 0% 的字）"},    {1500, std::nullopt}, // more than the reference is no
                                                                              // gap
    };
    for (const Case& c : cases) {
        ImportedDocument document({para(repeated("a", c.covered))});
        DocumentConverter::checkCoverage(document, reference);
        // The second call on the same document must not add the warning again.
        DocumentConverter::checkCoverage(document, reference);
        EXPECT_EQ(document.warnings,
                  c.warning ? std::vector<std::string>{*c.warning} : std::vector<std::string>{})
            << c.covered;
    }

    ImportedDocument none({para("x")});
    DocumentConverter::checkCoverage(none, std::nullopt);
    // The document shares nothing with this reference, so a check would report 0%. It stays silent
    // because 49 letters are too few to judge by, and the punctuation, white space and 100 hyphens
    // do not add to that number.
    DocumentConverter::checkCoverage(none, repeated("字", 49) + "，。！ \n\t" + repeated("-", 100));
    EXPECT_TRUE(none.warnings.empty()); // no reference, then 49 letters only
}

TEST(DocumentConverterCoverage, ContentsLinesWithPageNumbersAreLeftOut) {
    ImportedDocument document({para(repeated("正文", 30))});
    std::string reference = repeated("正文", 30) + "\r\n";
    // Each of the 20 lines, such as 第10章, a tab and 10, has six countable characters, 120 in all.
    // Counted against the 60 of the body they would leave 60 of 180 covered, or 33%, and raise the
    // warning.
    for (int page = 10; page < 30; ++page)
        reference += "第" + std::to_string(page) + "章\t" + std::to_string(page) + "\u2029";
    DocumentConverter::checkCoverage(document, reference);
    EXPECT_TRUE(document.warnings.empty());

    // This line also ends in a number, but after a space and not a tab, so it counts as content.
    // Its 9 characters bring the reference to 69, of which 60 are covered: 86%, below the limit.
    reference += "尾注没有页码 123";
    DocumentConverter::checkCoverage(document, reference);
    EXPECT_EQ(document.warnings.size(), 1u);
}

TEST(DocumentConverterCoverage, WordFilesAreCheckedAgainstTheirFlatText) {
    const ScratchFolder folder;
    // A contents field whose lines end in a tab and a page number.
    const std::string contents =
        repeated(wp(wr("目录条目") + "<w:r><w:tab/></w:r>" + wr("12"), "<w:pStyle w:val=\"TOC1\"/>"), 10);
    // The Word reader leaves contents paragraphs out; their flat lines must not count as lost.
    const auto file = folder.write(
        "toc.docx", package({{"word/document.xml", body(contents + wp(wr(repeated("正文内容", 20))))},
                             {"word/styles.xml", styles(style("TOC1", "toc 1"))}}));
    // The body has 20 × 4 = 80 characters, all converted. If the ten contents lines counted, each
    // would add four letters and two digits, and 80 of 140 would give a warning of 57%.
    EXPECT_TRUE(DocumentConverter::convert(file).warnings.empty());
    // Without page numbers the same lines are content, and their loss is reported.
    const std::string plain = repeated(wp(wr("目录条目"), "<w:pStyle w:val=\"TOC1\"/>"), 10);
    const auto lost = folder.write(
        "lost.docx", package({{"word/document.xml", body(plain + wp(wr(repeated("正文内容", 20))))},
                              {"word/styles.xml", styles(style("TOC1", "toc 1"))}}));
    EXPECT_EQ(DocumentConverter::convert(lost).warnings,
              std::vector<std::string>{"可能有内容没转过来（核对出 66% 的字）"});
}

TEST(WordPlainText, ReadsEveryRunOnceInDocumentOrder) {
    // The tab stop inside the paragraph properties is a setting, not a typed tab, so it must add
    // nothing to the text. Deleted text and field instructions must be left out too, and the box,
    // stored once as Choice and once as Fallback, must be read once.
    const std::string inner =
        wp("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>" + wr("一") +
           "<w:r><w:tab/><w:t>二</w:t><w:br/><w:t>三</w:t><w:cr/></w:r>") +
        "<w:tbl><w:tr><w:tc>" + wp(wr("格")) + "</w:tc></w:tr></w:tbl>" +
        wp("<w:del><w:r><w:delText>删掉</w:delText></w:r></w:del>"
           "<w:r><w:instrText> PAGE </w:instrText></w:r>"
           "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:r><w:drawing><w:txbxContent>" +
           wp(wr("框")) +
           "</w:txbxContent></w:drawing></w:r></mc:Choice><mc:Fallback><w:r><w:pict><w:txbxContent>" +
           wp(wr("框")) + "</w:txbxContent></w:pict></w:r></mc:Fallback></mc:AlternateContent>") +
        wp("");
    const ZipArchive zip(package({{"word/document.xml", body(inner)}}));
    // The first paragraph gives a tab for w:tab and a line break each for w:br and w:cr, then its
    // own closing break, hence the two breaks after 三. The box's paragraph ends with one break,
    // the paragraph around it with another, and the empty last paragraph with a third.
    EXPECT_EQ(WordPlainText::read(zip), std::optional<std::string>("一\t二\n三\n\n格\n框\n\n\n"));

    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"/word/main.xml\"/></Relationships>";
    // There is no word/document.xml here, so the main part can only be found through the package
    // relationship. Its target starts with a slash, which the entry name in the archive does not
    // have.
    const ZipArchive moved(package({{"_rels/.rels", rels}, {"word/main.xml", body(wp(wr("主")))}}));
    EXPECT_EQ(WordPlainText::read(moved), std::optional<std::string>("主\n"));
    // A body that cannot be parsed gives no text instead of an exception.
    EXPECT_FALSE(WordPlainText::read(ZipArchive(package({{"word/document.xml", "<broken"}}))));
    // The XML is sound but stands under a name that nothing points to, so there is again no text,
    // which is different from an empty string.
    EXPECT_FALSE(WordPlainText::read(ZipArchive(package({{"word/other.xml", body("")}}))));
}
