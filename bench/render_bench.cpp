// Renders each Markdown file N times and prints the milliseconds per document, next to the
// same files through the cmark-gfm command (started with posix_spawn, output discarded) in
// the same run, two ways: one process per document, and one process given the file N times
// (it renders the concatenation) with the command's start-up time on an empty input taken
// off, which compares rendering with rendering rather than with process creation.
// Usage: render_bench [-n N] [--highlight] FILE...
#include "MarkdownRendering/MarkdownRenderer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return std::move(bytes).str();
}

// One run of the peer on the files; false when it could not be started or failed.
bool runPeer(const std::vector<std::string>& paths) {
    std::vector<std::string> arguments = {"cmark-gfm", "-e",       "table", "-e",      "strikethrough",
                                          "-e",        "tasklist", "-e",    "autolink"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, "cmark-gfm", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    int iterations = 20;
    bool highlight = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-n" && i + 1 < argc)
            iterations = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--highlight")
            highlight = true;
        else
            files.push_back(argument);
    }
    if (files.empty()) {
        std::fprintf(stderr, "用法：render_bench [-n 次数] [--highlight] 文件...\n");
        return 2;
    }

    Clock::time_point start = Clock::now();
    for (int i = 0; i < iterations; ++i) {
        if (!runPeer({"/dev/null"})) {
            std::fprintf(stderr, "无法运行 cmark-gfm\n");
            return 1;
        }
    }
    const double startup = millisecondsSince(start) / iterations;
    std::printf("cmark-gfm start-up (empty input): %.3f ms; %d runs per file\n", startup, iterations);
    std::printf("%-40s %9s %12s %15s %15s %7s\n", "file", "bytes", "ours ms/doc", "peer process ms",
                "peer in-run ms", "ratio");

    quillet::RenderOptions options(std::nullopt, highlight);
    double oursTotal = 0, peerTotal = 0;
    std::size_t sink = 0;
    for (const std::string& path : files) {
        std::optional<std::string> text = readFile(path);
        if (!text) {
            std::fprintf(stderr, "无法读取 %s\n", path.c_str());
            continue;
        }
        // One render first: it loads the engines a document with code or math needs.
        sink += quillet::MarkdownRenderer::render(*text, options).html.size();

        start = Clock::now();
        for (int i = 0; i < iterations; ++i)
            sink += quillet::MarkdownRenderer::render(*text, options).html.size();
        const double ours = millisecondsSince(start) / iterations;

        start = Clock::now();
        bool peerOK = true;
        for (int i = 0; i < iterations && peerOK; ++i)
            peerOK = runPeer({path});
        const double perProcess = millisecondsSince(start) / iterations;

        start = Clock::now();
        peerOK = peerOK && runPeer(std::vector<std::string>(iterations, path));
        const double inRun = std::max(millisecondsSince(start) - startup, 0.0) / iterations;

        std::string name = path.size() > 40 ? "…" + path.substr(path.size() - 39) : path;
        if (!peerOK) {
            std::printf("%-40s %9zu %12.3f %15s %15s %7s\n", name.c_str(), text->size(), ours, "failed", "-",
                        "-");
            continue;
        }
        std::printf("%-40s %9zu %12.3f %15.3f %15.3f %7.2f\n", name.c_str(), text->size(), ours, perProcess,
                    inRun, inRun > 0 ? ours / inRun : 0.0);
        oursTotal += ours;
        peerTotal += inRun;
    }
    if (peerTotal > 0) {
        std::printf("%-40s %9s %12.3f %15s %15.3f %7.2f\n", "total", "", oursTotal, "", peerTotal,
                    oursTotal / peerTotal);
    }
    return sink == 0 ? 1 : 0;
}
