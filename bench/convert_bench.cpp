// Times the whole document converter (reading, the coverage check of Word files, the
// Markdown writer) per file, each conversion in a fresh child process so that its peak
// resident memory is its own, next to `pandoc -t plain` and, for RTF, `unrtf --text` on the
// same files in the same rounds (interleaved, medians).
//   convert_bench [--rounds N] [FILE...]   always adds generated RTF files of 50 and 5 MiB
//                                          (tables and Chinese text) and a large .docx
//   convert_bench --generate FOLDER        writes the generated files there and ends
//   convert_bench --convert FILE           prints the Markdown of one file as `quillet
//                                          convert` would (errors are their Chinese
//                                          sentences on standard error, exit 2)
#include "ChildRun.hpp"
#include "DocumentImport/DocumentConverter.hpp"
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/MarkdownWriter.hpp"
#include "ZipPackage.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <unistd.h>

using namespace quillet;
namespace fs = std::filesystem;

namespace {

// Compares the converter with outside programs by running every conversion as a child process.
// Depending on its arguments, main is either such a child, converting one file or generating the
// test files, or the parent that has the files made, runs each command on each file round by round
// and prints the medians. The generators derive their text from counters, so the same size gives
// the same content. convert keeps the Markdown on standard output and messages on standard error,
// and its exit code separates an ImportError (2) from other exceptions (1).
int convert(const fs::path& path) {
    try {
        const ImportedDocument document = DocumentConverter::convert(path);
        // The name of the asset folder follows the input: report.docx gives report.assets.
        const std::string out = MarkdownWriter::markdown(document, path.stem().string() + ".assets");
        std::fwrite(out.data(), 1, out.size(), stdout);
        for (const std::string& warning : document.warnings)
            std::fprintf(stderr, "%s\n", warning.c_str());
        return 0;
    } catch (const ImportError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

// MARK: - Generated files

const char* const chinese[] = {"季度", "报告", "工作", "文档", "整理", "数据",
                               "分析", "结果", "计划", "同事", "支持", "感谢"};

// Picks words by stepping 7 places through the list of 12. As 7 and 12 share no factor, twelve
// words in a row use the whole list once. Seed 0 starts with indexes 0, 7 and 2.
std::string rtfChinese(std::size_t seed, int words) {
    std::string out;
    for (int k = 0; k < words; ++k) {
        const std::string word = chinese[(seed + static_cast<std::size_t>(k) * 7) % 12];
        // Each character as \uN with a "?" fallback, as word processors write it.
        std::u32string scalars;
        // Decodes UTF-8 by hand, since RTF wants the code point as a decimal number. The lead byte
        // gives the length and the loop trusts it, so the word list must be valid UTF-8.
        for (std::size_t i = 0; i < word.size();) {
            const auto c = static_cast<unsigned char>(word[i]);
            const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t scalar = length == 1 ? c : c & (0xFF >> (length + 1));
            for (int j = 1; j < length; ++j)
                scalar = (scalar << 6) |
                         (static_cast<unsigned char>(word[i + static_cast<std::size_t>(j)]) & 0x3F);
            scalars += scalar;
            i += static_cast<std::size_t>(length);
        }
        for (const char32_t scalar : scalars)
            out += "\\u" + std::to_string(static_cast<long>(scalar)) + "?";
    }
    return out;
}

void generateRTF(const fs::path& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    // The empty first entry of the colour table is number 0, the automatic colour, so yellow is
    // number 1, the one \highlight1 refers to below. Font f1 is the monospaced one used for the
    // code line.
    std::string header = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\froman\\fcharset134 SimSun;}"
                         "{\\f1\\fmodern\\fprq1 Courier New;}}{\\colortbl;\\red255\\green255\\blue0;}\n";
    out << header;
    std::size_t written = header.size();
    // Only whole blocks are written, so the file ends slightly above `size`. The block number
    // feeds both the headings and the word seeds, which makes the sections differ.
    for (std::size_t block = 0; written < size; ++block) {
        std::string chunk;
        chunk +=
            "\\pard\\plain\\fs36 " + rtfChinese(block, 3) + " Section " + std::to_string(block) + "\\par\n";
        for (int p = 0; p < 6; ++p)
            chunk += "\\pard\\plain\\fs24 " + rtfChinese(block + static_cast<std::size_t>(p), 30) +
                     " plain words {\\b bold} {\\i italic} {\\highlight1 marked} " +
                     rtfChinese(block * 3 + static_cast<std::size_t>(p), 20) + "\\par\n";
        for (int r = 0; r < 8; ++r) {
            // RTF has no table object: each row states its own column edges, here three \cellx,
            // and the inner loop must end exactly that many cells with \cell.
            chunk += "\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\plain\\intbl\\fs24 ";
            for (int c = 0; c < 3; ++c)
                chunk += rtfChinese(block + static_cast<std::size_t>(r * 3 + c), 2) + " " +
                         std::to_string(r * c) + "\\cell ";
            chunk += "\\row\n";
        }
        // The sample line has no braces or backslashes of its own, which would need escaping in
        // RTF.
        chunk += "\\pard\\plain\\f1\\fs20 for (int i = 0; i < n; ++i) sum += i;\\par\n";
        out << chunk;
        written += chunk.size();
    }
    // Closes the group opened by the first brace of the header.
    out << "}\n";
}

// A Word document of text paragraphs, headings and tables whose main part is `size` bytes.
void generateDocx(const fs::path& path, std::size_t size) {
    // Without xml:space="preserve" a reader may drop spaces at the ends of the text, such as the
    // one after "plain words".
    const std::string run = "<w:r><w:t xml:space=\"preserve\">";
    std::string body;
    // The size is that of the uncompressed body, so the packed file on disk comes out much
    // smaller.
    for (std::size_t block = 0; body.size() < size; ++block) {
        body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + run + "第" + std::to_string(block) +
                "节 Section</w:t></w:r></w:p>";
        for (int p = 0; p < 6; ++p) {
            body += "<w:p>" + run;
            // The step through the words is the paragraph number. Paragraph 0 repeats one word
            // thirty times, paragraph 1 walks the whole list, and paragraph 2 in block 0 takes 0,
            // 2, 4 and so on, coming round after six words.
            for (int k = 0; k < 30; ++k)
                body += chinese[(block + static_cast<std::size_t>(p * k)) % 12];
            body += " plain words </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r></w:p>";
        }
        body += "<w:tbl>";
        for (int r = 0; r < 8; ++r) {
            body += "<w:tr>";
            for (int c = 0; c < 3; ++c)
                body += "<w:tc><w:p>" + run + chinese[(block + static_cast<std::size_t>(r + c)) % 12] + " " +
                        std::to_string(r * c) + "</w:t></w:r></w:p></w:tc>";
            body += "</w:tr>";
        }
        body += "</w:tbl>";
    }
    // Joining copies the body, so two large strings stand in memory here, one reason to generate
    // in a child.
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
        body + "</w:body></w:document>";
    // The styleId must equal the w:pStyle value in the body. Outline level 0 is what marks the
    // style as a top level heading.
    const std::string styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles "
                               "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
                               "main\"><w:style w:type=\"paragraph\" "
                               "w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:pPr><w:outlineLvl "
                               "w:val=\"0\"/></w:pPr></w:style>"
                               "</w:styles>";
    // The part names here carry a leading slash but must otherwise match the names given to
    // writeZip below.
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
        "Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>";
    // The package's entry point: a reader follows this relationship to find the main part.
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    // Targets resolve against the folder of the part that owns them, so styles.xml here means
    // word/styles.xml.
    const std::string documentRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    std::ofstream file(path, std::ios::binary);
    bench::writeZip(file, {{"[Content_Types].xml", types},
                           {"_rels/.rels", rels},
                           {"word/_rels/document.xml.rels", documentRels},
                           {"word/document.xml", document},
                           {"word/styles.xml", styles}});
}

// `command -v` is built into the shell, hence the sh. The name is joined to the command unquoted,
// so it must be a plain word.
bool has(const char* program) {
    return bench::runChild({"sh", "-c", std::string("command -v ") + program}).has_value();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "--convert") return convert(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == "--generate") {
        // These three names are repeated in the parent's file list and have to change together
        // with it.
        generateRTF(fs::path(arguments[1]) / "generated.rtf", 50u * 1024 * 1024);
        generateRTF(fs::path(arguments[1]) / "generated-5MiB.rtf", 5u * 1024 * 1024);
        generateDocx(fs::path(arguments[1]) / "generated.docx", 40u * 1024 * 1024);
        return 0;
    }

    int rounds = 3;
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The bound keeps ++i inside the list. A last --rounds with no value after it is therefore
        // taken as a file name.
        if (arguments[i] == "--rounds" && i + 1 < arguments.size())
            rounds = std::max(1, std::atoi(arguments[++i].c_str()));
        else
            files.emplace_back(arguments[i]);
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "quillet-convert-bench-XXXXXX").string();
    const fs::path work = ::mkdtemp(pattern.data());
    // The files are made by a child: a child's peak memory counts its parent's from before it
    // started the program, so this process must stay small.
    if (!bench::runChild({self.string(), "--generate", work.string()})) {
        std::fprintf(stderr, "could not generate the files\n");
        return 1;
    }
    files.insert(files.begin(),
                 {work / "generated.rtf", work / "generated-5MiB.rtf", work / "generated.docx"});
    // Looked up once, before any timing. A peer that is not installed is left out of the table.
    const bool pandoc = has("pandoc"), unrtf = has("unrtf");

    std::printf("%s\n", bench::loadAverage().c_str());
    std::printf("%d rounds, medians; peak resident memory per process\n", rounds);
    for (const fs::path& file : files) {
        std::string extension = file.extension().string();
        const bool isRTF = extension == ".rtf";
        // Keyed by program name. The maps are ordered, so each round runs pandoc, quillet and
        // unrtf in that order.
        std::map<std::string, std::vector<double>> seconds, memory;
        std::map<std::string, std::vector<std::string>> commands = {
            {"quillet", {self.string(), "--convert", file.string()}}};
        // Peers get 180 s each and pandoc a 4 GiB heap: on the 50 MiB RTF pandoc grows past 16 GiB
        // and runs for many minutes, more than a shared machine can give. A run stopped by
        // either limit is reported as failed.
        const std::string format = isRTF ? "rtf" : extension == ".docx" ? "docx" : "html";
        // The options between +RTS and -RTS go to pandoc's Haskell runtime, where -M sets the heap
        // limit. `timeout` exits with 124 when the time is up.
        if (pandoc)
            commands["pandoc"] = {"timeout", "180",  "pandoc", "+RTS",  "-M4g",       "-RTS",
                                  "-f",      format, "-t",     "plain", file.string()};
        if (unrtf && isRTF) commands["unrtf"] = {"timeout", "180", "unrtf", "--text", file.string()};
        std::map<std::string, bool> failed;
        for (int round = 0; round < rounds; ++round)
            for (const auto& [name, command] : commands) {
                const auto run = bench::runChild(command);
                // A failed run adds neither time nor memory: with one failure in three rounds, the
                // medians cover the other two.
                if (!run) {
                    failed[name] = true;
                    continue;
                }
                seconds[name].push_back(run->seconds);
                memory[name].push_back(run->peakMB);
            }
        std::printf("\n%s (%.1f MiB)\n", file.filename().c_str(),
                    static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0));
        const double ours = bench::median(seconds["quillet"]);
        for (const auto& [name, command] : commands) {
            if (seconds[name].empty()) {
                std::printf("  %-8s failed or stopped at its limit (180 s; for pandoc also a 4 GiB heap)\n",
                            name.c_str());
                continue;
            }
            const double time = bench::median(seconds[name]);
            std::printf("  %-8s %8.2f s  %8.1f MiB%s", name.c_str(), time, bench::median(memory[name]),
                        failed[name] ? "  (some rounds failed)" : "");
            // Above 1 means the peer is slower: 12 s against our 4 s prints 3.00x. The check on
            // `ours` avoids dividing by zero.
            if (name != "quillet" && ours > 0) std::printf("  (%.2fx our time)", time / ours);
            std::printf("\n");
        }
    }
    fs::remove_all(work);
    return 0;
}
