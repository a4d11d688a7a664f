// Times the Word import path (open the package, read it, write Markdown) per file, each
// conversion in a fresh child process so that its peak resident memory is its own, next to
// `pandoc -f docx -t gfm` on the same files in the same rounds (interleaved, medians); then the
// ZIP reader's inflate throughput next to `unzip -p FILE > /dev/null`.
//   docx_bench [--rounds N] [FILE...]   always adds a generated 150 MiB package of pictures
//   docx_bench --convert FILE           prints the Markdown of one file, as the converter
//                                       would (errors are its Chinese sentences, exit 2)
//   docx_bench --inspect FILE           one JSON record: Markdown, warnings, error and the
//                                       counts the peer script in tests/peer compares
//   docx_bench --inflate FILE           reads every entry once; prints bytes and seconds
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/MarkdownWriter.hpp"
#include "DocumentImport/Word/DocxReader.hpp"
#include "DocumentImport/ZipArchive.hpp"
#include "ZipPackage.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace quillet;
namespace fs = std::filesystem;

namespace {

// The converter's rules for the Word family: the size limit, the password wrapper, and every
// failure that is not already an import error reported as unreadable.
ImportedDocument importWord(const fs::path& path) {
    if (fs::file_size(path) > 209715200) throw ImportError(ImportError::Code::tooLarge);
    std::string bytes = bench::readFile(path).value_or("");
    if (bytes.starts_with("\xD0\xCF\x11\xE0")) throw ImportError(ImportError::Code::encrypted);
    try {
        return DocxReader(ZipArchive(std::move(bytes))).read();
    } catch (const ImportError&) {
        throw;
    } catch (const std::exception&) {
        throw ImportError(ImportError::Code::unreadable);
    }
}

int convert(const fs::path& path) {
    try {
        const std::string out = MarkdownWriter::markdown(importWord(path), path.stem().string() + ".assets");
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const ImportError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}

struct Counts {
    int headings = 0, tableCells = 0, images = 0;
    std::map<int, int> listItems; // by depth, 0 outermost
};

void count(const std::vector<ImportBlock>& blocks, int depth, Counts& counts) {
    for (const ImportBlock& block : blocks) {
        if (block.is<ImportBlock::Heading>()) ++counts.headings;
        if (const auto* list = block.as<ImportBlock::List>()) {
            for (const ImportListItem& item : list->list.items) {
                ++counts.listItems[depth];
                count(item.blocks, depth + 1, counts);
            }
        }
        if (const auto* quote = block.as<ImportBlock::Quote>()) count(quote->blocks, depth, counts);
        if (const auto* table = block.as<ImportBlock::Table>())
            for (const auto& row : table->table.rows)
                for (const ImportCell& cell : row) {
                    ++counts.tableCells;
                    count(cell.blocks, depth, counts);
                }
    }
}

int inspect(const fs::path& path) {
    nlohmann::json record;
    try {
        const ImportedDocument document = importWord(path);
        Counts counts;
        count(document.blocks, 0, counts);
        for (const auto& note : document.footnotes)
            count(note, 0, counts);
        document.forEachInline([&](const ImportInline& inline_) {
            if (std::holds_alternative<ImportInline::Image>(inline_.content)) ++counts.images;
        });
        nlohmann::json depths = nlohmann::json::object();
        for (const auto& [depth, items] : counts.listItems)
            depths[std::to_string(depth)] = items;
        record["markdown"] = MarkdownWriter::markdown(document, path.stem().string() + ".assets");
        record["warnings"] = document.warnings;
        record["counts"] = {{"headings", counts.headings},
                            {"listItems", depths},
                            {"tableCells", counts.tableCells},
                            {"footnotes", document.footnotes.size()},
                            {"images", counts.images}};
    } catch (const ImportError& error) {
        record["error"] = error.what();
    }
    std::cout << record.dump() << "\n";
    return 0;
}

// Reads every entry; the seconds cover the reads only, not loading the file.
std::pair<std::uint64_t, double> inflateAll(const fs::path& path) {
    const ZipArchive archive(bench::readFile(path).value_or(""));
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t bytes = 0;
    for (const auto& [name, entry] : archive.entries())
        if (const auto data = archive.read(name)) bytes += data->size();
    return {bytes, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};
}

// MARK: - Generated package

// A Word package of `pictures` pictures of one MiB each (bytes of half the entropy, so that
// DEFLATE halves them), each in a paragraph of its own with some text.
void writePackage(const fs::path& path, int pictures) {
    std::mt19937 random(7);
    std::vector<std::pair<std::string, std::string>> parts;
    std::string body, rels;
    for (int k = 1; k <= pictures; ++k) {
        std::string picture(1 << 20, '\0');
        for (char& c : picture)
            c = static_cast<char>(random() % 16 * 16);
        parts.emplace_back("word/media/image" + std::to_string(k) + ".png", std::move(picture));
        rels += "<Relationship Id=\"rId" + std::to_string(k) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                "Target=\"media/image" +
                std::to_string(k) + ".png\"/>";
        body +=
            "<w:p><w:r><w:t>图片 " + std::to_string(k) +
            " and some words around it</w:t></w:r><w:r><w:drawing><wp:inline><wp:docPr id=\"" +
            std::to_string(k) + "\" descr=\"picture " + std::to_string(k) +
            "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rId" + std::to_string(k) +
            "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    }
    parts.emplace_back("word/document.xml",
                       "<?xml version=\"1.0\"?><w:document "
                       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                       "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                       "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" +
                           body + "</w:body></w:document>");
    parts.emplace_back(
        "_rels/.rels",
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    parts.emplace_back("word/_rels/document.xml.rels",
                       "<?xml version=\"1.0\"?><Relationships>" + rels + "</Relationships>");
    parts.emplace_back(
        "[Content_Types].xml",
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"><Default Extension=\"png\" ContentType=\"image/png\"/><Default "
        "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+"
        "xml\"/></Types>");
    std::ofstream file(path, std::ios::binary);
    bench::writeZip(file, parts);
}

struct Figures {
    std::vector<double> seconds, peakMB;
    void add(const std::optional<bench::ChildRun>& run) {
        if (!run) return;
        seconds.push_back(run->seconds);
        peakMB.push_back(run->peakMB);
    }
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "--convert") return convert(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == "--inspect") return inspect(arguments[1]);
    // In a child of its own, so that the pictures it holds never count in the peak memory
    // that the conversion children inherit at their start.
    if (arguments.size() == 2 && arguments[0] == "--generate") {
        writePackage(arguments[1], 300);
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == "--inflate") {
        const auto [bytes, seconds] = inflateAll(arguments[1]);
        std::printf("%ju %.6f\n", static_cast<std::uintmax_t>(bytes), seconds);
        return 0;
    }
    int rounds = 3;
    if (arguments.size() >= 2 && arguments[0] == "--rounds") {
        rounds = std::max(1, std::stoi(arguments[1]));
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    std::vector<fs::path> files(arguments.begin(), arguments.end());
    const fs::path folder = fs::temp_directory_path() / ("quillet-docx-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path generated = folder / "pictures-150MiB.docx";
    bench::runChild({self, "--generate", generated.string()});
    files.push_back(generated);

    std::printf("%-28s %10s | %9s %9s | %9s %9s | %8s\n", "file", "bytes", "ours s", "ours MB", "pandoc s",
                "pandoc MB", "time x");
    for (const fs::path& file : files) {
        Figures ours, pandoc;
        for (int round = 0; round < rounds; ++round) {
            ours.add(bench::runChild({self, "--convert", file.string()}));
            pandoc.add(bench::runChild({"pandoc", "-f", "docx", "-t", "gfm", file.string()}));
        }
        const double oursSeconds = bench::median(ours.seconds), pandocSeconds = bench::median(pandoc.seconds);
        std::printf("%-28s %10ju | %9.3f %9.1f | %9.3f %9.1f | %8.1f\n", file.filename().c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(file)), oursSeconds, bench::median(ours.peakMB),
                    pandocSeconds, bench::median(pandoc.peakMB),
                    oursSeconds > 0 ? pandocSeconds / oursSeconds : 0.0);
        std::fflush(stdout);
    }

    // Ours twice: the reads alone in this process, and a whole process (start, read the file,
    // inflate every entry) as unzip is timed.
    std::printf("\ninflate throughput (every entry once)\n%-28s %10s | %9s %9s | %10s %10s | %8s\n", "file",
                "bytes out", "inflate ms", "MB/s", "ours ms", "unzip ms", "unzip/us");
    for (const fs::path& file : files) {
        std::vector<double> inflateSeconds, oursSeconds, unzipSeconds;
        std::uint64_t bytes = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto [out, seconds] = inflateAll(file);
            bytes = out;
            inflateSeconds.push_back(seconds);
            if (const auto run = bench::runChild({self, "--inflate", file.string()}))
                oursSeconds.push_back(run->seconds);
            if (const auto run = bench::runChild({"unzip", "-p", file.string()}))
                unzipSeconds.push_back(run->seconds);
        }
        const double inflate = bench::median(inflateSeconds), ours = bench::median(oursSeconds),
                     unzip = bench::median(unzipSeconds);
        std::printf("%-28s %10ju | %10.2f %9.0f | %10.1f %10.1f | %8.1f\n", file.filename().c_str(),
                    static_cast<std::uintmax_t>(bytes), inflate * 1000,
                    static_cast<double>(bytes) / (1 << 20) / inflate, ours * 1000, unzip * 1000,
                    ours > 0 ? unzip / ours : 0.0);
    }
    std::printf("load %s\n", bench::loadAverage().c_str());
    std::printf("medians of %d interleaved rounds; pandoc and unzip columns are 0 where they failed or are "
                "missing; unzip's time includes starting it and reading the file\n",
                rounds);
    fs::remove_all(folder);
    return 0;
}
