// The import writer and the delimited-text reader at size: the Markdown writer's throughput
// on a generated document of 50,000 blocks (about 10 MiB of Markdown, 30 % of its paragraphs
// Chinese), and the time and peak resident memory of reading a generated 200 MiB CSV file into
// a table (only its first 2,001 rows become cells). The CSV read runs in a child process of its
// own so that its peak memory is its own; the input text itself counts towards that peak.
//
//   build/bench/import_writer_bench [rounds] [writer|delimited]
#include "../bench/ChildRun.hpp"
#include "DocumentImport/MarkdownWriter.hpp"
#include "DocumentImport/TextReader.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

using namespace quillet;
using Flags = InlineStyle::Flags;

namespace {

// Several entries hold characters that carry meaning in Markdown or HTML, such as `a_b`, `x<y`,
// `AT&T` and `*star*`, so the writer meets text it can't treat as plain letters. `2024.` looks
// like a list number when it starts a line.
const char* const englishWords[] = {"import",  "table", "note", "library", "markdown", "value",  "quick",
                                    "(draft)", "a_b",   "x<y",  "AT&T",    "2024.",    "*star*", "list"};
// Punctuation marks are entries of their own, because Chinese pieces are joined without spaces.
const char* const chineseWords[] = {"文档", "导入", "表格", "笔记",     "资料库",
                                    "中文", "，",   "。",   "「引用」", "测试"};

// Builds a document from one random engine that all the helpers share. Each draw moves that engine
// on, so adding, dropping or reordering a call to `uniform` changes everything generated after it,
// and figures from before and after such a change describe different documents.
class DocumentGenerator {
public:
    ImportedDocument make(int blocks) {
        ImportedDocument d;
        for (int i = 0; i < blocks; ++i)
            d.blocks.push_back(block(i));
        return d;
    }

private:
    // The fixed seed gives each new generator the same sequence, so repeated runs of one build
    // measure the same text.
    std::mt19937 random_{7};

    // Both ends are included, which is why callers indexing an array pass its size minus one.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string sentence(bool chinese, int words) {
        std::string out;
        for (int i = 0; i < words; ++i) {
            if (chinese) {
                out += chineseWords[uniform(0, std::size(chineseWords) - 1)];
            } else {
                if (i > 0) out += ' ';
                out += englishWords[uniform(0, std::size(englishWords) - 1)];
            }
        }
        return out;
    }

    ImportInlines inlines(bool chinese) {
        ImportInlines out;
        const int pieces = uniform(2, 6);
        // Of the ten style values, 0, 1 and 2 give bold, italic and code, and the other seven
        // leave the piece plain. About one piece in thirteen gets a link, whose address has a
        // space and parentheses, so it can't stand bare as a Markdown link target.
        for (int i = 0; i < pieces; ++i) {
            Flags flags;
            const int style = uniform(0, 9);
            if (style == 0) flags = Flags::bold;
            if (style == 1) flags = Flags::italic;
            if (style == 2) flags = Flags::code;
            std::optional<std::string> link;
            if (uniform(0, 12) == 0) link = "https://example.com/page (" + std::to_string(i) + ")";
            // The trailing space separates the pieces but lies inside the styled text, and
            // Markdown emphasis can't close right after a space.
            out.push_back(ImportInline::text(sentence(chinese, uniform(3, 11)) + " ", flags, link));
        }
        return out;
    }

    ImportBlock block(int index) {
        const bool chinese = uniform(0, 9) < 3;
        // The last digit of the index picks the kind: of every ten blocks one is a heading, one a
        // list, one code, one a table and six are paragraphs. For 50,000 blocks that makes 30,000
        // plain paragraphs.
        switch (index % 10) {
        case 0:
            return ImportBlock::heading(uniform(1, 3), inlines(chinese));
        case 1: {
            std::vector<ImportListItem> items;
            for (int i = 0; i < 3; ++i)
                items.push_back({{ImportBlock::paragraph(inlines(chinese))}, std::nullopt});
            // The flag alternates from one list to the next: true for block 1, false for 11, true
            // for 21.
            return ImportBlock::list(ImportList(index % 20 == 1, 1, std::move(items)));
        }
        case 2:
            // The body has three backticks of its own in the middle of a line, so the writer meets
            // fence characters inside code.
            return ImportBlock::code("cpp",
                                     "int main() {\n    return 0; // ``` " + sentence(false, 6) + "\n}\n");
        case 3: {
            ImportTable table;
            for (int r = 0; r < 3; ++r) {
                std::vector<ImportCell> row;
                for (int c = 0; c < 3; ++c)
                    row.push_back({{ImportBlock::paragraph({ImportInline::text(sentence(chinese, 3))})}});
                table.rows.push_back(std::move(row));
            }
            return ImportBlock::table(std::move(table));
        }
        default:
            return ImportBlock::paragraph(inlines(chinese));
        }
    }
};

std::string temporaryPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// About `bytes` of CSV: quoted fields with commas and doubled quotes, Chinese fields, numbers.
void writeCSV(const std::string& path, std::size_t bytes) {
    // Binary mode keeps each newline a single byte, so the sizes added up below match what reaches
    // the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "id,name,comment,城市,amount\n";
    std::size_t written = 0;
    std::string row;
    // Stops after the first row that reaches `bytes`, so the file runs over by less than a row
    // plus the header, which isn't counted.
    for (std::size_t i = 0; written < bytes; ++i) {
        // Row 10007 becomes `10007,item 237,"a comment, with ""quotes"" and a
        // comma",Springfield,0.25`: 10007 % 977 is 237, its last digit 7 picks the English city,
        // and 10007 % 10007 is 0.
        row = std::to_string(i) + ",item " + std::to_string(i % 977) +
              ",\"a comment, with \"\"quotes\"\" and a comma\"," +
              (i % 10 < 3 ? "北京市朝阳区" : "Springfield") + "," + std::to_string(i % 10007) + ".25\n";
        out << row;
        written += row.size();
    }
}

// Runs in the child process. Loading the file stays outside the timer, which covers only the
// parse.
int csvChild(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Moving the string out of the stream avoids a second copy of the whole input, which would
    // raise the peak memory being measured.
    const std::string text = std::move(buffer).str();
    const auto started = std::chrono::steady_clock::now();
    const ImportedDocument document = TextReader::delimited(text, ",");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The parent reads these three numbers back in this order, separated by blanks, so nothing
    // else may go to stdout before them.
    std::printf("%.3f %zu %zu\n", seconds, text.size(), document.warnings.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the round count is parsed, since the child's first argument is a mode and
    // not a number.
    if (argc == 3 && std::string(argv[1]) == "csv-child") return csvChild(argv[2]);
    // `atoi` gives 0 for text that isn't a number, which the lower bound turns into one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    std::cout << "load: " << bench::loadAverage() << std::endl;

    // The writer.
    if (only != "delimited") {
        // Built once, before any timer starts, so each round writes the same document and only the
        // writer is timed.
        const ImportedDocument document = DocumentGenerator().make(50'000);
        std::vector<double> throughputs;
        std::size_t size = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto started = std::chrono::steady_clock::now();
            const std::string markdown = MarkdownWriter::markdown(document, "Note.assets");
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            size = markdown.size();
            throughputs.push_back(static_cast<double>(size) / (1024.0 * 1024.0) / seconds);
        }
        std::printf("writer: 50000 blocks, %.1f MiB of Markdown, median %.1f MiB/s over %d rounds\n",
                    static_cast<double>(size) / (1024.0 * 1024.0), bench::median(throughputs), rounds);
    }
    if (only == "writer") return 0;

    // The delimited reader, in a child of its own.
    const std::string csv = temporaryPath("quillet-import-bench.csv");
    writeCSV(csv, 200u * 1024 * 1024);
    const std::string output = temporaryPath("quillet-import-bench.out");
    std::vector<double> seconds, peaks;
    double inputMB = 0;
    // At most three rounds, even with the default of five; all of them read the one CSV file
    // written above.
    for (int round = 0; round < std::min(rounds, 3); ++round) {
        // On Linux this path names the running program itself, so the child is the same build
        // wherever it was started from.
        const auto run = bench::runChild({"/proc/self/exe", "csv-child", csv}, {.output = output});
        if (!run) {
            std::cerr << "the CSV child failed\n";
            return 1;
        }
        double parse = 0;
        std::size_t bytes = 0, warnings = 0;
        std::ifstream(output) >> parse >> bytes >> warnings;
        seconds.push_back(parse);
        peaks.push_back(run->peakMB);
        inputMB = static_cast<double>(bytes) / (1024.0 * 1024.0);
    }
    std::printf(
        "delimited: %.0f MiB CSV, median %.2f s (%.0f MiB/s), peak RSS median %.0f MiB = %.2f x the input\n",
        inputMB, bench::median(seconds), inputMB / bench::median(seconds), bench::median(peaks),
        bench::median(peaks) / inputMB);
    std::filesystem::remove(csv);
    std::filesystem::remove(output);
}
