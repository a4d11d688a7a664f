// Starts one quillet-preview process per file, cold start included, and prints its wall time,
// processor time and peak memory next to pandoc making a self-contained page of the same file
// (`pandoc -s --self-contained -f gfm`) and the cmark-gfm command as the floor, with the
// processor-time ratio to cmark-gfm (the figure a busy machine disturbs least). With --before,
// another build's previewer runs in the same rounds and gets the same ratio. Without
// files: real Markdown from Debian's documentation cut to 10 KB, 1 MiB, 2 MiB, 2 MiB + 1 byte
// (code highlighting switches off there) and 8 MiB, then a note with 40 pictures of 10 MiB,
// whose peak memory should stay near the pictures' total. Medians of interleaved runs. The
// inputs are written by a child run of this program, so that this process stays small: a
// spawned child's peak memory starts from its parent's.
// Usage: preview_bench [-n RUNS] [--no-pandoc] [--before PREVIEWER] [FILE...]
#include "ChildRun.hpp"
#include "Corpus.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quillet::bench::ChildRun;
using quillet::bench::median;
using quillet::bench::runChild;

namespace {

const std::vector<std::pair<std::string, std::size_t>> sizeCases = {
    {"10 KB", 10'000},
    {"1 MiB", 1'048'576},
    {"2 MiB (highlighted)", 2'097'152},
    {"2 MiB + 1 (not highlighted)", 2'097'153},
    {"8 MiB", 8'388'608},
};
const std::vector<std::size_t> sizes = [] {
    std::vector<std::size_t> values;
    for (const auto& entry : sizeCases)
        values.push_back(entry.second);
    return values;
}();

struct Figures {
    double milliseconds = -1, peakMB = -1, processorMilliseconds = -1;
};

std::string realMarkdown(std::size_t atLeast) {
    // Node.js's API documentation: real prose, tables and code, and no remote pictures (which
    // pandoc would try to download).
    const std::vector<fs::path> files = quillet::bench::markdownFilesBelow("/usr/share/doc/nodejs/api");
    std::string text;
    while (!files.empty() && text.size() < atLeast) {
        for (const fs::path& file : files) {
            text += quillet::bench::readFile(file).value_or(std::string()) + "\n\n";
            if (text.size() >= atLeast) break;
        }
    }
    return text;
}

// Exactly `size` bytes: whole lines of the real text, then plain letters.
std::string cut(const std::string& text, std::size_t size) {
    std::size_t end = text.rfind('\n', std::min(size, text.size()) - 1);
    std::string out = text.substr(0, end == std::string::npos ? 0 : end + 1);
    out.resize(size, 'x');
    return out;
}

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Medians; none when any run failed.
Figures medians(const std::vector<ChildRun>& runs) {
    if (std::any_of(runs.begin(), runs.end(), [](const ChildRun& run) { return run.seconds < 0; })) return {};
    std::vector<double> times, peaks, processor;
    for (const ChildRun& run : runs) {
        times.push_back(run.seconds * 1000);
        peaks.push_back(run.peakMB);
        processor.push_back(run.processorSeconds * 1000);
    }
    return {median(times), median(peaks), median(processor)};
}

// The figures of the commands ours, pandoc, cmark-gfm and (with --before) the other build:
// wall and processor milliseconds and peak MiB each, ours against pandoc in wall time, then
// ours and the other build against cmark-gfm in processor time.
void printRow(const std::string& label, std::size_t bytes, const std::vector<Figures>& figures) {
    std::printf("%-28s %10zu", label.c_str(), bytes);
    for (const Figures& f : figures) {
        if (f.milliseconds < 0)
            std::printf(" %9s %9s %7s", "-", "-", "-");
        else
            std::printf(" %9.1f %9.1f %7.1f", f.milliseconds, f.processorMilliseconds, f.peakMB);
    }
    auto ratio = [](double a, double b) {
        if (a > 0 && b > 0)
            std::printf(" %8.2fx", a / b);
        else
            std::printf(" %9s", "-");
    };
    if (figures.size() >= 3) {
        ratio(figures[0].milliseconds, figures[1].milliseconds);
        ratio(figures[0].processorMilliseconds, figures[2].processorMilliseconds);
    }
    if (figures.size() >= 4) ratio(figures[3].processorMilliseconds, figures[2].processorMilliseconds);
    std::printf("\n");
}

// Runs the commands in turn, `runs` times over, and gives each one's medians.
std::vector<Figures> compare(const std::vector<std::vector<std::string>>& commands, int runs) {
    std::vector<std::vector<ChildRun>> results(commands.size());
    for (int round = 0; round < runs; ++round)
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].empty()) continue;
            std::optional<ChildRun> run = runChild(commands[i]);
            results[i].push_back(run ? *run : ChildRun{-1, -1, -1});
        }
    std::vector<Figures> figures;
    for (std::size_t i = 0; i < commands.size(); ++i)
        figures.push_back(commands[i].empty() ? Figures{} : medians(results[i]));
    return figures;
}

} // namespace

// The generated inputs, written into `scratch`.
int prepare(const fs::path& scratch) {
    const std::string text = realMarkdown(8'388'608);
    if (text.empty()) return 1;
    for (std::size_t size : sizes)
        write(scratch / ("doc-" + std::to_string(size) + ".md"), cut(text, size));
    // Forty pictures of 10 MiB (random bytes: the previewer never decodes them).
    std::mt19937 random(7);
    std::string picture(10'485'760, '\0');
    std::string note = "# 四十张图片\n\n";
    for (int i = 0; i < 40; ++i) {
        for (char& byte : picture)
            byte = static_cast<char>(random());
        write(scratch / ("picture-" + std::to_string(i) + ".png"), picture);
        note += "![图 " + std::to_string(i) + "](picture-" + std::to_string(i) + ".png)\n\n";
    }
    write(scratch / "pictures.md", note);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--prepare") return prepare(argv[2]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 5;
    bool pandoc = std::system("pandoc --version >/dev/null 2>&1") == 0;
    std::vector<fs::path> files;
    std::string before;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-n" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--no-pandoc")
            pandoc = false;
        else if (argument == "--before" && i + 1 < argc)
            before = argv[++i];
        else if (argument.starts_with("-")) {
            std::fprintf(stderr,
                         "用法：preview_bench [-n 次数] [--no-pandoc] [--before 预览程序] [文件...]\n");
            return 2;
        } else
            files.emplace_back(argument);
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string previewer = (self.parent_path().parent_path() / "quillet-preview").string();
    const fs::path scratch = fs::temp_directory_path() / ("preview_bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);

    std::vector<std::pair<std::string, fs::path>> cases;
    if (files.empty()) {
        if (!runChild({self.string(), "--prepare", scratch.string()})) {
            std::fprintf(stderr, "no Markdown under /usr/share/doc/nodejs/api: install the nodejs package\n");
            return 1;
        }
        for (const auto& [label, size] : sizeCases)
            cases.emplace_back(label, scratch / ("doc-" + std::to_string(size) + ".md"));
    } else {
        for (const fs::path& file : files)
            cases.emplace_back(file.filename().string(), file);
    }

    std::printf("One process per file, cold start included; medians of %d interleaved runs; load %s\n", runs,
                quillet::bench::loadAverage().c_str());
    std::printf("%-28s %10s %9s %9s %7s %9s %9s %7s %9s %9s %7s", "file", "bytes", "ours ms", "cpu ms", "MiB",
                "pandoc ms", "cpu ms", "MiB", "cmark ms", "cpu ms", "MiB");
    if (!before.empty()) std::printf(" %9s %9s %7s", "before ms", "cpu ms", "MiB");
    std::printf(" %9s %9s%s\n", "vs pandoc", "cpu/cmark", before.empty() ? "" : " before/cmark");
    for (const auto& [label, file] : cases) {
        const std::string path = file.string();
        std::vector<std::vector<std::string>> commands = {
            {previewer, path},
            pandoc ? std::vector<std::string>{"pandoc", "-s", "--self-contained", "-f", "gfm", "--metadata",
                                              "title=preview", path}
                   : std::vector<std::string>{},
            {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist", "-e", "autolink", path},
        };
        if (!before.empty()) commands.push_back({before, path});
        printRow(label, fs::file_size(file), compare(commands, runs));
    }

    if (files.empty()) {
        const fs::path file = scratch / "pictures.md";
        const std::vector<Figures> figures =
            compare({{previewer, file.string()}, {}, {"cmark-gfm", file.string()}}, std::max(1, runs / 2));
        printRow("40 pictures of 10 MiB", fs::file_size(file), figures);
        std::printf("pictures' total: %.1f MiB; peak of the previewer: %.1f MiB\n", 40 * 10.0,
                    figures[0].peakMB);
    }
    fs::remove_all(scratch);
    return 0;
}
