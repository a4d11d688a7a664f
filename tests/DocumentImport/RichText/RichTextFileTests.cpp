// The rich-text file readers on the fixtures LibreOffice saved from one source document, and
// on small hand-made OpenDocument and Word 2003 XML files for what the fixtures do not show;
// the Word 97 conversion through the office program, with stand-in programs for its failures.
#include "../Converter/ConverterFixtures.hpp"
#include "../HTML/DocumentOutline.hpp"
#include "../ImportBuilders.hpp"
#include "../Word/WordFixtures.hpp"
#include "DocumentImport/DocumentConverter.hpp"
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/MarkdownWriter.hpp"
#include "DocumentImport/RichText/AttributedTextReader.hpp"
#include "DocumentImport/RichText/LegacyWordConverter.hpp"
#include "DocumentImport/RichText/ODTReader.hpp"
#include "DocumentImport/RichText/RichTextReader.hpp"
#include "DocumentImport/RichText/WordMLReader.hpp"
#include "DocumentImport/Web/Url.hpp"
#include "RichTextFiles.hpp"
#include "Support/Eventually.hpp"
#include "Support/ScopedVariable.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace quillet;
using namespace quillet::testing;
namespace fs = std::filesystem;

namespace {

const fs::path data = fs::path(QUILLET_TESTS_DIR) / "DocumentImport" / "RichText" / "data";

// A file that cannot be opened gives an empty string and no error, so the callers have to check
// for emptiness where it matters.
std::string readAll(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Columns come before rows: textCell("tall", 1, 2) is one column wide and two rows high.
ImportCell textCell(std::string text, std::int64_t colspan = 1, std::int64_t rowspan = 1) {
    return cell(std::vector<ImportBlock>{para(std::move(text))}, colspan, rowspan);
}

// The extra entries are further files of the package, by their path inside it, such as pictures.
std::vector<ImportBlock> odtBlocks(const std::string& body, const std::string& automaticStyles = "",
                                   const std::map<std::string, std::string>& extra = {}) {
    return AttributedTextReader::convert(ODTReader::read(odtPackage(body, automaticStyles, extra))).blocks;
}

std::vector<ImportBlock> wordMLBlocks(const std::string& body, const std::string& head = "") {
    return AttributedTextReader::convert(WordMLReader::read(wordMLDocument(body, head))).blocks;
}

// Text and properties go in as raw XML without escaping, so a caller has to write entities itself.
// The properties element is left out when there are none.
std::string wrun(const std::string& text, const std::string& properties = "") {
    return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") + "<w:t>" + text +
           "</w:t></w:r>";
}

// The signature of a compound document, which every Word 97 file starts with.
const std::string compoundDocument("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// A stand-in for the office program: a shell script.
fs::path script(const ScratchFolder& folder, const std::string& name, const std::string& body) {
    // The folder owns the file, so the script lives only as long as the test's ScratchFolder.
    const fs::path file = folder.write(name, "#!/bin/sh\n" + body + "\n");
    // Without the right to execute, the program could not be started, and every failure test would
    // pass for the wrong reason.
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

} // namespace

TEST(RichTextFiles, EveryFormatOfTheSampleGivesTheSameMarkdown) {
    // Fails instead of skipping, so a machine without the office program cannot pass with the doc
    // sample untested.
    ASSERT_TRUE(LegacyWordConverter::officeProgram())
        << "the Word 97 sample needs LibreOffice (scripts/setup.sh)";
    const std::string golden = readAll(data / "sample.md");
    // The rtfd sample is a folder with the picture as a plain file in it, which gives the bytes
    // that all the formats must bring back.
    const std::string picture = readAll(data / "sample.rtfd" / "picture.png");
    // Stops here if the expected text is missing, as every format would otherwise be compared with
    // an empty string.
    ASSERT_FALSE(golden.empty());
    // All five files are held against the same text, so a change to one reader that alters its
    // output shows up as a difference between formats.
    for (const std::string extension : {"rtf", "rtfd", "odt", "wordml", "doc"}) {
        const ImportedDocument document = DocumentConverter::convert(data / ("sample." + extension));
        EXPECT_EQ(MarkdownWriter::markdown(document, "sample.assets"), golden) << extension;
        EXPECT_EQ(document.assets, (std::vector<ImportAsset>{{"图1.png", picture}})) << extension;
        // The sample uses only what the readers support, so none of them has a reason to warn.
        EXPECT_TRUE(document.warnings.empty()) << extension;
    }
}

TEST(RichTextFiles, ConverterOutcomesForRichText) {
    const ScratchFolder folder;
    // A picture alone, in a proportional font, is content.
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string hex;
    for (const char c : png) {
        char buffer[3];
        // The cast matters where char is signed: 0x89 would be widened to a negative int and
        // printed as ffffff89, of which the three-byte buffer keeps just ff.
        std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(c));
        hex += buffer;
    }
    const auto only =
        DocumentConverter::convert(folder.write("only.rtf", "{\\rtf1 {\\pict\\pngblip " + hex + "}}"));
    EXPECT_EQ(only.blocks, std::vector<ImportBlock>{para({assetImage("图1.png")})});
    EXPECT_EQ(only.assets.size(), 1u);

    // Gives the code of the failure, or nothing if the conversion succeeds, so an unexpected
    // success also shows as a mismatch. Any exception other than an ImportError passes through and
    // fails the test.
    const auto failure = [](const fs::path& file) -> std::optional<ImportError::Code> {
        try {
            DocumentConverter::convert(file);
        } catch (const ImportError& error) {
            return error.code();
        }
        return std::nullopt;
    };
    // Readable but without content is a different outcome from unreadable: this file is valid RTF
    // and holds nothing but empty paragraphs.
    EXPECT_EQ(failure(folder.write("blank.rtf", "{\\rtf1 \\par\\par}")), ImportError::Code::empty);
    EXPECT_EQ(failure(folder.write("text.rtf", "not rich text")), ImportError::Code::unreadable);
    // Starts with the letters of a zip file, so a look at the first two bytes is not enough to
    // accept it.
    EXPECT_EQ(failure(folder.write("zip.odt", "PK not really")), ImportError::Code::unreadable);
    // Well-formed XML whose root is not that of a Word document.
    EXPECT_EQ(failure(folder.write("other.wordml", "<html/>")), ImportError::Code::unreadable);
    EXPECT_EQ(failure(folder.path() / "missing.rtf"), ImportError::Code::unreadable);
    EXPECT_EQ(failure(folder.write("file.rtfd", "a file, not a folder")), ImportError::Code::unreadable);
    fs::create_directories(folder.path() / "empty.rtfd");
    // The folder exists, but the text file that should be inside it does not.
    EXPECT_EQ(failure(folder.path() / "empty.rtfd"), ImportError::Code::unreadable);
}

TEST(RichTextFiles, RTFDPicturesStayInsideTheirFolder) {
    const ScratchFolder folder;
    // This file really exists next to the package, so the reference to it fails because of its
    // place and not because nothing is there.
    folder.write("secret.png", "outside");
    folder.write("doc.rtfd/photo.jpeg", "jpeg bytes");
    // Each picture is a group that names a file, followed by \'ac as a placeholder character. The
    // width after the first name is not part of the name. The other three names lead to the parent
    // folder, to an absolute path and to a file that is not there.
    folder.write("doc.rtfd/TXT.rtf", "{\\rtf1 {{\\NeXTGraphic photo.jpeg \\width10}\\'ac}\\par"
                                     "{{\\NeXTGraphic ../secret.png}\\'ac}{{\\NeXTGraphic /etc/passwd}\\'ac}"
                                     "{{\\NeXTGraphic missing.png}\\'ac}end\\par}");
    // A path that ends in a slash has an empty file name and so no extension; the converter has to
    // see the rtfd all the same, since folders are often passed in this form.
    EXPECT_TRUE(DocumentConverter::canConvert(folder.path() / "doc.rtfd/"));
    const auto document = DocumentConverter::convert(folder.path() / "doc.rtfd/");
    EXPECT_EQ(document.assets, (std::vector<ImportAsset>{{"图1.jpg", "jpeg bytes"}}));
    // The rejected pictures take their placeholder characters with them, so the second paragraph
    // is just its last word.
    EXPECT_EQ(document.blocks, (std::vector<ImportBlock>{para({assetImage("图1.jpg")}), para("end")}));
}

TEST(ODTReader, StylesListsTablesAndInlines) {
    // Big has no size of its own and becomes a heading through its parent, Title. Off inherits
    // bold and underline from B, cancels the bold and adds a line through the text. The weight 700
    // has to count as bold just as the word would. The list has bullets at its first level and
    // numbers at its second.
    const std::string styles =
        "<style:style style:name=\"Big\" style:family=\"paragraph\" style:parent-style-name=\"Title\"/>"
        "<style:style style:name=\"Code\" style:family=\"paragraph\"><style:text-properties "
        "style:font-name=\"Mono\"/></style:style>"
        "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties fo:font-weight=\"700\" "
        "style:text-underline-style=\"solid\"/></style:style>"
        "<style:style style:name=\"Up\" style:family=\"text\"><style:text-properties "
        "style:text-position=\"33% 58%\" fo:background-color=\"#ffff00\"/></style:style>"
        "<style:style style:name=\"Off\" style:family=\"text\" "
        "style:parent-style-name=\"B\"><style:text-properties "
        "fo:font-weight=\"normal\" style:text-line-through-style=\"solid\"/></style:style>"
        "<text:list-style style:name=\"L\"><text:list-level-style-bullet text:level=\"1\"/>"
        "<text:list-level-style-number text:level=\"2\" style:num-format=\"a\"/></text:list-style>";
    // Runs of spaces in the XML collapse, so the padded title is expected as "Title here", while
    // text:s stands for spaces that must stay. The note's text is left out. The covered cell only
    // fills the grid below the wide cell, and the last picture points outside the package.
    const std::string body =
        "<text:h text:style-name=\"Big\">  Title   here </text:h>"
        "<text:p>Body text that is long enough to set the body size of this little document.</text:p>"
        "<text:p><text:span text:style-name=\"B\">b</text:span><text:span "
        "text:style-name=\"Off\">s</text:span>"
        "<text:span text:style-name=\"Up\">2</text:span><text:s "
        "text:c=\"2\"/>x<text:tab/>y<text:line-break/>z"
        "<text:note><text:note-body><text:p>note</text:p></text:note-body></text:note>"
        "<text:a xlink:href=\"https://example.com/\">link</text:a></text:p>"
        "<text:p text:style-name=\"Code\">let a</text:p><text:p text:style-name=\"Code\"><text:s "
        "text:c=\"2\"/>b</text:p>"
        "<text:list text:style-name=\"L\"><text:list-item><text:p>one</text:p><text:list><text:list-item>"
        "<text:p>sub</text:p></text:list-item></text:list></text:list-item></text:list>"
        "<table:table><table:table-header-rows><table:table-row><table:table-cell "
        "table:number-columns-spanned=\"2\"><text:p>wide</text:p></"
        "table:table-cell><table:covered-table-cell/>"
        "</table:table-row></table:table-header-rows><table:table-row><table:table-cell "
        "table:number-rows-spanned=\"2\"><text:p>tall</text:p></table:table-cell><table:table-cell/>"
        "</table:table-row></table:table>"
        "<text:p>Picture <draw:frame><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame>"
        "<draw:frame><draw:image xlink:href=\"../outside.png\"/></draw:frame></text:p>";
    // Only the first picture is in the package; the second one has no entry and must also not be
    // looked for on disk.
    const auto found = odtBlocks(body, styles, {{"Pictures/a.png", "png bytes"}});
    // s is underlined and struck but not bold, which shows both the inheritance and the override.
    // The two spaces of text:s survive in front of x and as indentation in the code, where the two
    // neighbouring paragraphs are joined. The picture from outside leaves nothing behind.
    const std::vector<ImportBlock> expected = {
        ImportBlock::heading(1, {text("Title here")}),
        para("Body text that is long enough to set the body size of this little document."),
        para({text("b", Flags::bold | Flags::underline), text("s", Flags::underline | Flags::strikethrough),
              text("2", Flags::superscript | Flags::highlight), text("  x y"), br(), text("z"),
              text("link", {}, "https://example.com/")}),
        ImportBlock::code(std::nullopt, "let a\n  b"),
        bullets({item({para("one"), numbered(1, {item({para("sub")})})})}),
        table({{textCell("wide", 2)}, {textCell("tall", 1, 2), cell(std::vector<ImportBlock>{})}}),
        para({text("Picture "), assetImage("图1.png")}),
    };
    EXPECT_EQ(found, expected) << outline(found);

    // The three ways to fail, one after the other: no zip at all, a zip without content.xml, and a
    // content.xml that does not parse.
    EXPECT_THROW(ODTReader::read("not a zip"), RichTextReader::ReadError);
    EXPECT_THROW(ODTReader::read(package({{"styles.xml", "<x/>"}})), RichTextReader::ReadError);
    EXPECT_THROW(ODTReader::read(package({{"content.xml", "<broken"}})), RichTextReader::ReadError);
}

TEST(ODTReader, DeepNestingIsReadAsText) {
    // Blocks and spans are nested separately, as a reader can go deep in either. At 5000 levels
    // the text must still arrive, as plain paragraphs.
    std::string body;
    for (int i = 0; i < 5000; ++i)
        body += "<text:section>";
    body += "<text:p>deep</text:p>";
    for (int i = 0; i < 5000; ++i)
        body += "</text:section>";
    std::string spans = "<text:p>";
    for (int i = 0; i < 5000; ++i)
        spans += "<text:span>";
    spans += "inner";
    for (int i = 0; i < 5000; ++i)
        spans += "</text:span>";
    spans += "</text:p>";
    EXPECT_EQ(odtBlocks(body + spans), (std::vector<ImportBlock>{para("deep"), para("inner")}));
}

TEST(WordMLReader, RunsListsTablesLinksAndPictures) {
    // The fonts table marks Fixed Face as monospaced by its pitch, as its name would not give it
    // away. List 1 leads to definition 3, with bullets at level 0 and numbers at level 1. Sizes
    // are in half points: Normal is 12 points and Big is 24, which makes Big a heading over the
    // body.
    const std::string head =
        "<w:fonts><w:font w:name=\"Fixed Face\"><w:pitch w:val=\"fixed\"/></w:font></w:fonts>"
        "<w:lists><w:listDef w:listDefId=\"3\"><w:lvl w:ilvl=\"0\"><w:nfc w:val=\"23\"/></w:lvl><w:lvl "
        "w:ilvl=\"1\"><w:nfc w:val=\"4\"/></w:lvl></w:listDef><w:list w:ilfo=\"1\"><w:ilst "
        "w:val=\"3\"/></w:list>"
        "</w:lists><w:styles><w:style w:type=\"paragraph\" w:default=\"on\" "
        "w:styleId=\"Normal\"><w:rPr><w:sz "
        "w:val=\"24\"/></w:rPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Big\"><w:basedOn "
        "w:val=\"Normal\"/><w:rPr><w:sz w:val=\"48\"/></w:rPr></w:style></w:styles>";
    // The percent sign is a placeholder for the level, which the lambda below fills in.
    const std::string listPr =
        "<w:pPr><w:listPr><w:ilvl w:val=\"%\"/><w:ilfo w:val=\"1\"/></w:listPr></w:pPr>";
    const auto level = [&](int n) {
        std::string out = listPr;
        out.replace(out.find('%'), 1, std::to_string(n));
        return out;
    };
    const std::string body =
        "<w:p><w:pPr><w:pStyle w:val=\"Big\"/></w:pPr>" + wrun("Title") + "</w:p>" + "<w:p>" +
        wrun("Body text long enough to be the most common size in this small document.") + "</w:p>" +
        "<w:p>" + wrun("b", "<w:b/><w:u w:val=\"single\"/>") + wrun("s", "<w:strike/>") +
        wrun("2", "<w:vertAlign w:val=\"superscript\"/>") + wrun("y", "<w:highlight w:val=\"yellow\"/>") +
        wrun("h", "<w:shd w:fill=\"FFFF00\"/>") + wrun("n", "<w:u w:val=\"none\"/>") +
        "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r>" +
        "<w:hlink w:dest=\"https://example.com/\">" + wrun("link") + "</w:hlink>" +
        "<w:fldSimple w:instr=\" HYPERLINK &quot;https://example.org/&quot; \">" + wrun("simple") +
        "</w:fldSimple>" + "<aml:annotation w:type=\"Word.Deletion\">" + wrun("gone") + "</aml:annotation>" +
        "</w:p>" + "<w:p>" + wrun("let a", "<w:rFonts w:ascii=\"Fixed Face\"/>") + "</w:p>" + "<w:p>" +
        wrun("mono", "<w:rFonts w:ascii=\"Courier New\"/>") + "</w:p>" + "<w:p>" + level(0) + wrun("one") +
        "</w:p>" + "<w:p>" + level(1) + wrun("sub") + "</w:p>" +
        "<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p>" + wrun("wide") +
        "</w:p></w:tc></w:tr><w:tr><w:tc><w:tcPr><w:vmerge w:val=\"restart\"/></w:tcPr><w:p>" + wrun("tall") +
        "</w:p></w:tc><w:tc><w:p/></w:tc></w:tr><w:tr><w:tc><w:tcPr><w:vmerge/></w:tcPr><w:p/></"
        "w:tc><w:tc><w:p>" +
        wrun("x") + "</w:p></w:tc></w:tr></w:tbl>" +
        "<w:p><w:r><w:pict><w:binData w:name=\"wordml://01.gif\">R0lGODlh</w:binData><v:shape><v:imagedata "
        "src=\"wordml://01.gif\"/></v:shape></w:pict></w:r></w:p>";
    const auto found = wordMLBlocks(body, head);
    // Neighbouring runs with equal styles merge: y and h are highlighted in two different ways and
    // come back as one piece, and n, whose underline is none, joins the plain text after it. Both
    // monospaced lines form one code block, although one is known by its pitch and the other by
    // its name. The third row lists only x, as its first cell belongs to the span of 2 above.
    const std::vector<ImportBlock> expected = {
        ImportBlock::heading(1, {text("Title")}),
        para("Body text long enough to be the most common size in this small document."),
        para({text("b", Flags::bold | Flags::underline), text("s", Flags::strikethrough),
              text("2", Flags::superscript), text("yh", Flags::highlight), text("na b"), br(), text("c"),
              text("link", {}, "https://example.com/"), text("simple", {}, "https://example.org/")}),
        ImportBlock::code(std::nullopt, "let a\nmono"),
        bullets({item({para("one"), numbered(1, {item({para("sub")})})})}),
        table({{textCell("wide", 2)},
               {textCell("tall", 1, 2), cell(std::vector<ImportBlock>{})},
               {textCell("x")}}),
        para({assetImage("图1.gif")}),
    };
    EXPECT_EQ(found, expected) << outline(found);

    // The first input lacks the proper root element; the second breaks off inside its first tag.
    EXPECT_THROW(WordMLReader::read("<w:document/>"), RichTextReader::ReadError);
    EXPECT_THROW(WordMLReader::read("<w:wordDocument"), RichTextReader::ReadError);
}

TEST(LegacyWordConverter, FailuresOfTheOfficeProgram) {
    const ScratchFolder folder;
    // The signature is right, so the file gets past the check for compound documents, and the
    // failures below come from the program.
    const fs::path document = folder.write("old.doc", compoundDocument + " not really");
    using ReadError = RichTextReader::ReadError;
    // An empty optional stands for a machine without the office program.
    EXPECT_THROW(LegacyWordConverter::convertToODT(document, std::chrono::seconds(5), std::nullopt),
                 ReadError);
    // An exit status other than zero is a failure.
    EXPECT_THROW(LegacyWordConverter::convertToODT(document, std::chrono::seconds(5),
                                                   script(folder, "fails", "exit 3")),
                 ReadError);
    // Success is not taken from the exit status alone: this program reports none and leaves no
    // output file.
    EXPECT_THROW(LegacyWordConverter::convertToODT(document, std::chrono::seconds(5),
                                                   script(folder, "silent", "exit 0")),
                 ReadError);
    // Here the input is missing, and the program would report success if it were asked.
    EXPECT_THROW(LegacyWordConverter::convertToODT(folder.path() / "missing.doc", std::chrono::seconds(5),
                                                   script(folder, "never", "exit 0")),
                 ReadError);

    // The arguments arrive as a vector: the output folder and the input come last.
    const auto fake = script(folder, "fake",
                             "while [ $# -gt 2 ]; do shift; done\n"
                             "mkdir -p \"$1\" && cp \"$2\" \"$1/document.odt\"");
    // The converter hands back the bytes of document.odt as they are. The script only copies its
    // input there, so getting the input back shows that both paths arrived in the expected order.
    EXPECT_EQ(LegacyWordConverter::convertToODT(document, std::chrono::seconds(5), fake), readAll(document));
}

// Only a compound document reaches the office program, and only its Word 97 filter: a text or
// RTF file named .doc would otherwise be guessed at and come back as garbage. One profile in
// the cache folder serves conversion after conversion.
TEST(LegacyWordConverter, OnlyCompoundDocumentsGoToTheWord97FilterWithAKeptProfile) {
    const ScratchFolder folder;
    // Held in an optional so that it can be ended by hand further down. It has to be set before
    // the first conversion, which places its profile below this folder.
    std::optional<ScopedVariable> cacheHome(std::in_place, "XDG_CACHE_HOME",
                                            (folder.path() / "cache").string());
    const fs::path calls = folder.path() / "calls";
    // Writes all the arguments on one line before the loop shifts them away, then copies the input
    // like a working converter.
    const auto recording = script(folder, "recording",
                                  "echo \"$*\" >> '" + calls.string() +
                                      "'\nwhile [ $# -gt 2 ]; do shift; done\n"
                                      "mkdir -p \"$1\" && cp \"$2\" \"$1/document.odt\"");
    using ReadError = RichTextReader::ReadError;
    // RTF, plain text and the signature with its last byte cut off, so that a partial match is not
    // enough either.
    for (const std::string& bytes :
         {std::string("{\\rtf1\\ansi hello\\par}"), std::string("plain text"), compoundDocument.substr(0, 7)})
        EXPECT_THROW(LegacyWordConverter::convertToODT(folder.write("other.doc", bytes),
                                                       std::chrono::seconds(5), recording),
                     ReadError)
            << bytes;
    // The script creates this file on its first run, so its absence proves that the program was
    // never started.
    EXPECT_FALSE(fs::exists(calls));

    const fs::path document = folder.write("old.doc", compoundDocument + "body");
    // Two runs in a row, to see that the second uses the same profile folder instead of making a
    // new one.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(LegacyWordConverter::convertToODT(document, std::chrono::seconds(5), recording),
                  readAll(document));
    cacheHome.reset();
    // The profile is passed as a file URL. The space at the end closes the argument, so a longer
    // folder name such as office-profile-01 would not match.
    const std::string profile =
        "-env:UserInstallation=" +
        Url::fileURL(folder.path() / "cache/cn.ferrow.quillet/office-profile-0").string() + " ";
    // The script joins its arguments with spaces, so the filter name with its own spaces looks
    // like three words here although it is passed as one argument.
    const std::string expected = profile + "--headless --norestore --nolockcheck --infilter=MS Word 97 ";
    std::istringstream lines(readAll(calls));
    int count = 0;
    // Counts the lines while checking each one; every conversion writes exactly one.
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    // Without the count, an empty record would pass the loop above unnoticed.
    EXPECT_EQ(count, 2);
}

TEST(LegacyWordConverter, ASlowProgramIsKilledWithItsHelpers) {
    const ScratchFolder folder;
    const fs::path document = folder.write("old.doc", compoundDocument);
    const fs::path helperPID = folder.path() / "helper.pid";
    // Starts a helper in the background, notes its process id and then waits itself. Killing only
    // the shell would leave the helper running for its 30 seconds.
    const auto slow = script(folder, "slow", "sleep 30 & echo $! > '" + helperPID.string() + "'\nsleep 30");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(LegacyWordConverter::convertToODT(document, std::chrono::milliseconds(500), slow),
                 RichTextReader::ReadError);
    // Far above the limit of half a second but far below the 30 seconds of the sleep, so waiting
    // for the program to end by itself fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // A missing or empty file reads as an empty string, which atoi turns into 0.
    const pid_t helper = std::atoi(readAll(helperPID).c_str());
    // Must be fatal: kill with process id 0 addresses the test's own process group, which always
    // exists, so the wait below could never succeed.
    ASSERT_GT(helper, 0);
    // A killed process does not vanish at once, so the state is polled instead of being checked a
    // single time.
    EXPECT_TRUE(quillet::testing::eventually([&] {
        // Signal 0 sends nothing and only asks whether the process exists. A helper that is dead
        // but not yet collected by its parent still exists, and is recognised by the state Z that
        // follows the name in /proc.
        return ::kill(helper, 0) != 0 ||
               readAll("/proc/" + std::to_string(helper) + "/stat").find(") Z") != std::string::npos;
    }));
}

TEST(LegacyWordConverter, TheScratchFolderIsRemoved) {
    const ScratchFolder folder;
    const fs::path temporary = folder.path() / "tmp";
    // Has to exist before TMPDIR points to it, and the document and the script are kept outside
    // it, so whatever is found there at the end was left by the converter.
    fs::create_directories(temporary);
    {
        // The inner block limits the changed variable to the conversion.
        const ScopedVariable temporaryFolder("TMPDIR", temporary.string());
        const fs::path document = folder.write("old.doc", compoundDocument);
        // The failing run is the interesting one, since cleaning up must also happen when the
        // conversion leaves through an exception.
        EXPECT_THROW(LegacyWordConverter::convertToODT(document, std::chrono::seconds(5),
                                                       script(folder, "fails", "exit 1")),
                     RichTextReader::ReadError);
    }
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST(RichTextFiles, AWord97FileWithoutTheOfficeProgramIsUnreadable) {
    const ScratchFolder folder;
    const ScopedVariable searchPath("PATH", folder.path().string()); // a search path without soffice
    // Stays empty if nothing is thrown, so a conversion that succeeds also fails the comparison at
    // the end.
    std::optional<ImportError::Code> code;
    try {
        DocumentConverter::convert(data / "sample.doc");
    } catch (const ImportError& error) {
        code = error.code();
    }
    // A caller of DocumentConverter sees an ordinary unreadable file: the ReadError of the lower
    // level does not get out.
    EXPECT_EQ(code, ImportError::Code::unreadable);
}
