// quillet-preview: the previewer's reply for one Markdown file, for file managers and other
// hosts that take a page rather than a reply with attachments.
//   quillet-preview [--format html|json] [-o OUT] FILE   the page (images inline) or the reply
//   quillet-preview --show FILE                          a preview window (quillet-preview-window)
// Exit status: 0; 64 bad usage; 65 a file that cannot be previewed (over 8 MiB, not a regular
// file, not text), with nothing written; 66 a file that cannot be opened and 74 one that cannot
// be read, with the system's message on stderr; 73/74 when the output cannot be written.
// This program starts for every preview, so it links only the renderer (statically) and
// leaves the window, with its toolkit, to a program of its own.
#include "Platform/ProcessHeap.hpp"
#include "PreviewOutput.hpp"
#include "PreviewProvider.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef QUILLET_LIBEXEC_DIR
#define QUILLET_LIBEXEC_DIR "/usr/local/libexec/quillet"
#endif

namespace {

constexpr int exitUsage = 64, exitCannotCreate = 73, exitIOError = 74;

int usage() {
    std::fputs("用法：quillet-preview [--format html|json] [-o 输出文件] 文件\n"
               "      quillet-preview --show 文件\n",
               stderr);
    return exitUsage;
}

int failure(int status, const std::string& what, int errorNumber) {
    std::fprintf(stderr, "quillet-preview: %s: %s\n", what.c_str(), std::strerror(errorNumber));
    return status;
}

int show(const std::string& file) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) folders.push_back(self.parent_path());
    folders.emplace_back(QUILLET_LIBEXEC_DIR);
    for (const std::filesystem::path& folder : folders) {
        const std::string window = (folder / "quillet-preview-window").string();
        if (access(window.c_str(), X_OK) != 0) continue;
        execl(window.c_str(), window.c_str(), "--", file.c_str(), static_cast<char*>(nullptr));
        return failure(exitIOError, window, errno);
    }
    return failure(exitIOError, "quillet-preview-window", ENOENT);
}

} // namespace

int main(int argc, char** argv) {
    std::string format = "html", outputPath, file;
    bool showWindow = false, filesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!filesOnly && argument == "--format" && i + 1 < argc)
            format = argv[++i];
        else if (!filesOnly && argument == "-o" && i + 1 < argc)
            outputPath = argv[++i];
        else if (!filesOnly && argument == "--show")
            showWindow = true;
        else if (!filesOnly && argument == "--")
            filesOnly = true;
        else if ((filesOnly || !argument.starts_with("-")) && file.empty())
            file = argument;
        else
            return usage();
    }
    if (file.empty() || (format != "html" && format != "json")) return usage();
    if (showWindow) return outputPath.empty() && format == "html" ? show(file) : usage();

    // One preview and the program ends: nothing it frees is worth handing back before that.
    quillet::ProcessHeap::keepFreedMemoryUntilExit();
    quillet::PreviewReply reply;
    try {
        reply = quillet::PreviewProvider::providePreview(file);
    } catch (const quillet::PreviewError& error) {
        if (error.kind() == quillet::PreviewError::Kind::corruptFile) return error.exitStatus();
        return failure(error.exitStatus(), file, error.errorNumber());
    }

    std::FILE* output = stdout;
    if (!outputPath.empty()) {
        output = std::fopen(outputPath.c_str(), "wb");
        if (output == nullptr) return failure(exitCannotCreate, outputPath, errno);
    }
    const bool written = format == "json" ? quillet::PreviewOutput::writeJSON(reply, output)
                                          : quillet::PreviewOutput::writePage(reply, output);
    const int writeError = errno;
    const bool closed = output == stdout || std::fclose(output) == 0;
    if (!written || !closed)
        return failure(exitIOError, outputPath.empty() ? "stdout" : outputPath, writeError);
    return 0;
}
