// Times the HTML import path (decode, parse, read, write Markdown) on whole pages, each
// conversion in a fresh child process so that its peak resident memory is its own, next to
// `pandoc -f html -t gfm` on the same files in the same rounds (interleaved, medians).
//   html_bench [--rounds N] [FILE...]   without files: generated pages of 100 KB, 1 MiB,
//                                       10 MiB and one nested 20,000 elements deep
//   html_bench --convert FILE           prints the Markdown of one file (used by the rounds
//                                       and by the peer scripts in tests/peer)
//   html_bench --decode FILE            prints the decoded text of one file
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "DocumentImport/HTML/HTMLReader.hpp"
#include "DocumentImport/MarkdownWriter.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace quillet;
namespace fs = std::filesystem;

namespace {

// The work of one child process: the result goes to standard output, which the parent's rounds
// time along with everything else. With `markdown` false it stops after decoding. A file that
// cannot be read is treated as empty text.
int convert(const fs::path& path, bool markdown) {
    const std::string text = HTMLReader::decode(bench::readFile(path).value_or(""));
    if (!markdown) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    // The path may be relative to the working directory, while a file URL needs the whole path.
    const ImportedDocument document = HTMLReader::read(text, Url::fileURL(fs::absolute(path)));
    // The second argument is derived from the file name: page-1MiB.html gives page-1MiB.assets.
    const std::string out = MarkdownWriter::markdown(document, path.stem().string() + ".assets");
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// An article page: headings, paragraphs with inline styles and links (about a third Chinese),
// lists, tables, code and images, until the page reaches `size` bytes.
std::string generatedPage(std::size_t size, unsigned seed) {
    // The C++ standard fixes this engine's sequence for a seed. Draws are reduced with % because
    // the results of the standard distributions differ between libraries.
    std::mt19937 random(seed);
    const std::vector<std::string> words = {"import",  "library",   "note",    "search", "index",
                                            "render",  "clip",      "archive", "table",  "list",
                                            "heading", "paragraph", "quote"};
    const std::vector<std::string> chinese = {"笔记", "导入", "搜索", "索引", "网页", "剪藏", "表格",
                                              "列表", "标题", "段落", "引用", "代码", "图片"};
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    const auto sentence = [&] {
        std::string out;
        // 8 to 27 words per sentence.
        const int count = 8 + static_cast<int>(random() % 20);
        for (int k = 0; k < count; ++k) {
            // Four of the 30 values wrap the word in an element, so about one word in eight
            // carries inline markup.
            const unsigned roll = random() % 30;
            const std::string word = random() % 3 == 0 ? pick(chinese) : pick(words);
            if (roll == 0)
                out += "<b>" + word + "</b> ";
            else if (roll == 1)
                out += "<em>" + word + "</em> ";
            else if (roll == 2)
                out += "<a href=\"/docs/" + word + ".html\">" + word + "</a> ";
            else if (roll == 3)
                out += "<code>" + word + "()</code> ";
            else
                out += word + " ";
        }
        // Ends each sentence with an entity, so that entity decoding is part of the load
        // throughout the page.
        return out + "&amp; more.";
    };
    // The bare < inside the script is legal there: script content is raw text and must not be read
    // as the start of a tag.
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Bench</title>"
                       "<style>body{font:16px sans-serif}</style><script>var x = 1 < 2;</script></head><body>"
                       "<nav><a href=\"/\">Home</a></nav><article>\n";
    // The size is checked only between sections, so the page ends up longer than `size` by the
    // rest of its last section and the closing tags.
    for (int section = 0; page.size() < size; ++section) {
        page += "<h2 id=\"s" + std::to_string(section) + "\">" + sentence() + "</h2>\n";
        for (int k = 0; k < 4; ++k)
            page += "<p>" + sentence() + " " + sentence() + "</p>\n";
        // Sections take turns: 0, 4, 8 get a list, 1, 5, 9 a table, 2, 6, 10 code, and 3, 7, 11 a
        // figure.
        switch (section % 4) {
        case 0:
            page += "<ul>";
            // The third item holds a nested list, so that indentation of inner lists is exercised
            // too.
            for (int k = 0; k < 5; ++k)
                page +=
                    "<li>" + sentence() + (k == 2 ? "<ul><li>" + sentence() + "</li></ul>" : "") + "</li>";
            page += "</ul>\n";
            break;
        case 1:
            page += "<table><thead><tr><th>名称</th><th>value</th><th>note</th></tr></thead><tbody>";
            for (int k = 0; k < 6; ++k)
                page += "<tr><td>" + pick(chinese) + "</td><td>" + std::to_string(random() % 1000) +
                        "</td><td>" + pick(words) + "</td></tr>";
            page += "</tbody></table>\n";
            break;
        case 2:
            page += "<pre><code class=\"language-cpp\">int main() {\n  return a &lt; b;\n}\n</code></pre>\n";
            break;
        default:
            page += "<figure><img src=\"/img/" + std::to_string(section) + ".png\" alt=\"" + pick(chinese) +
                    "\" srcset=\"/img/a.png 1x, /img/b.png 2x\"><figcaption>" + sentence() +
                    "</figcaption></figure>\n";
        }
    }
    return page + "</article><footer>footer</footer></body></html>\n";
}

// Opens elements in a fixed cycle of ten and closes none, with a text after each opening:
// <div>t0<span>t1<b>t2 and so on. `depth` counts the openings, some of which hold several tags:
// one cycle has 13, so 20,000 openings write 26,000 tags.
std::string deepPage(int depth) {
    const std::vector<std::string> opens = {
        "<div>",      "<span>",          "<b>", "<ul><li>", "<blockquote>",
        "<a href=x>", "<table><tr><td>", "<p>", "<i>",      "<section>"};
    std::string html = "<html><body>";
    for (int k = 0; k < depth; ++k)
        html += opens[static_cast<std::size_t>(k) % opens.size()] + "t" + std::to_string(k);
    return html;
}

// One entry per successful run, pushed to both vectors together. A failed run adds nothing, so
// there may be fewer entries than rounds.
struct Figures {
    std::vector<double> seconds, peakMB;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Must come before the other arguments are read: the rounds below start this same program with
    // --convert, and that child has to end here instead of taking the option for a file name.
    if (arguments.size() == 2 && (arguments[0] == "--convert" || arguments[0] == "--decode"))
        return convert(arguments[1], arguments[0] == "--convert");

    int rounds = 3;
    // Recognised only in first place. Erasing the pair leaves just the files, and leaves
    // `arguments` empty when none were named, which the clean-up at the end relies on.
    if (arguments.size() >= 2 && arguments[0] == "--rounds") {
        rounds = std::max(1, std::stoi(arguments[1]));
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    std::vector<fs::path> files(arguments.begin(), arguments.end());
    // All files are checked before the first round, so a mistyped name does not surface after
    // minutes of timing.
    for (const fs::path& file : files)
        if (!fs::is_regular_file(file)) {
            std::fprintf(stderr, "html_bench: not a file: %s\n", file.c_str());
            return 1;
        }
    // The process id keeps two benchmarks running at once out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("quillet-html-bench-" + std::to_string(getpid()));
    if (files.empty()) {
        fs::create_directories(folder);
        const std::vector<std::pair<std::string, std::string>> pages = {
            {"page-100KB.html", generatedPage(100 * 1000, 1)},
            {"page-1MiB.html", generatedPage(1 << 20, 2)},
            {"page-10MiB.html", generatedPage(10 << 20, 3)},
            {"deep-20000.html", deepPage(20000)},
        };
        for (const auto& [name, html] : pages) {
            // The temporary stream is closed at the end of the statement, so the children find the
            // whole page on disk.
            std::ofstream(folder / name, std::ios::binary) << html;
            files.push_back(folder / name);
        }
    }

    // The path of the running binary itself; argv[0] may be a bare name or relative to another
    // folder.
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::printf("%-18s %10s | %9s %9s %7s | %9s %9s | %8s\n", "file", "bytes", "ours s", "ours MB", "RSS/in",
                "pandoc s", "pandoc MB", "time x");
    for (const fs::path& file : files) {
        Figures ours, pandoc;
        for (int round = 0; round < rounds; ++round) {
            if (const auto run = bench::runChild({self, "--convert", file.string()})) {
                ours.seconds.push_back(run->seconds);
                ours.peakMB.push_back(run->peakMB);
            }
            // pandoc takes minutes and gigabytes on the deep page (tens of gigabytes when left
            // to run): it gets three minutes, and a slow or failed first round is not repeated.
            if (round > 0 && (pandoc.seconds.empty() || pandoc.seconds.front() > 10)) continue;
            // The time limit applies to pandoc alone. After a first round over 10 seconds the
            // check above skips this part, so pandoc's median is then that single run, while ours
            // still has all its rounds.
            bench::ChildOptions peer;
            peer.timeoutSeconds = 180;
            if (const auto run =
                    bench::runChild({"pandoc", "-f", "html", "-t", "gfm", file.string()}, peer)) {
                pandoc.seconds.push_back(run->seconds);
                pandoc.peakMB.push_back(run->peakMB);
            }
        }
        // In units of 2^20 bytes, the divisor for the RSS/in column: a peak of 200 on the 10 MiB
        // page prints 20.0.
        const double inputMB = static_cast<double>(fs::file_size(file)) / (1 << 20);
        const double oursSeconds = bench::median(ours.seconds), oursMB = bench::median(ours.peakMB);
        const double pandocSeconds = bench::median(pandoc.seconds), pandocMB = bench::median(pandoc.peakMB);
        // The last column is pandoc's median time over ours: 6 s beside 0.5 s prints 12.0. The
        // checks for empty vectors print 0 where pandoc has no figures.
        std::printf("%-18s %10ju | %9.3f %9.1f %7.1f | %9.3f %9.1f | %8.1f\n", file.filename().c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(file)), oursSeconds, oursMB, oursMB / inputMB,
                    pandoc.seconds.empty() ? 0.0 : pandocSeconds, pandoc.peakMB.empty() ? 0.0 : pandocMB,
                    oursSeconds > 0 && !pandoc.seconds.empty() ? pandocSeconds / oursSeconds : 0.0);
        std::fflush(stdout);
    }
    std::printf("medians of %d interleaved rounds; pandoc columns are 0 where it failed or is missing\n",
                rounds);
    // Still empty only when no files were named, which is when the folder was created here; files
    // given by the user are not touched.
    if (arguments.empty()) fs::remove_all(folder);
    return 0;
}
