// The command-line tool: one process runs one command and ends with its status: 0 on
// success, 1 when the command failed, 2 for a usage error or an unknown command. Normal
// output goes to standard output; every error is one message and a line feed on standard
// error, written at once. The tool only reads the index the application writes, through the
// note reader, and writes no file of its own apart from the pictures "convert" is asked to save.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"
#include "DocumentImport/Web/WebFetcher.hpp"
#include "LibraryCore/NoteReader/NoteReading.hpp"
#include "QuilletCLI/MCPServer.hpp"
#include "QuilletCLI/Options.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::QuilletCLI {

// The server reports the same version as the tool.
inline constexpr const char* version = MCPServer::version;

// The help text, without a line feed at the end.
const std::string& usage();

// Everything a command touches outside the process, so tests can run commands in-process.
struct Environment {
    std::function<void(std::string_view)> writeOutput;
    std::function<void(std::string_view)> writeError;
    NoteReaderOpener openReader;
    // Hands a quillet:// URL to the desktop's opener and waits for the opener to exit.
    std::function<void(const std::string& url)> openURL;
    // The descriptors the MCP server talks over.
    int input = 0, output = 1, errors = 2;
    // The name the tool was started under (its first argument).
    std::string programName = "quillet";
    // How "convert" reaches the web (tests route it to loopback sites).
    WebFetcher::SessionOptions webSession;
    // Runs "convert" with the arguments after the command word (the file or address already
    // checked). The tool hands them to its converter program, which alone links the import
    // libraries (web, Word, pictures): the commands that read the library then start without
    // loading them. The converter program and tests run `convertInProcess`.
    std::function<void(const std::vector<std::string>& arguments, const Environment& environment)> convert;

    // Standard streams, the library's index, xdg-open and the converter program.
    static Environment standard(std::string programName);
};

// Runs one command; never throws.
int main(const std::vector<std::string>& arguments, const Environment& environment);

// The tool's own file: the started name resolved to a real path when it holds a "/", else
// (or when that fails) the running executable.
std::string executablePath(const std::string& programName);

// Converts a file or web page to Markdown on standard output, its notes on standard error;
// writes the pictures into the "--assets" folder when one is named, never over a file.
void convert(const Options& options, const Environment& environment);
// `convert` over the arguments after the command word, for Environment::convert.
void convertInProcess(const std::vector<std::string>& arguments, const Environment& environment);
// The converter program's name; `quillet convert` starts the one beside the running tool, else
// the one in the installation's folder of helper programs.
inline constexpr const char* converterProgram = "quillet-convert";
// Writes the document's assets into the folder ("~" expanded; created with its parents), in
// order, each as a new file. Throws the system's error at the first that fails, leaving those
// written before it; a name that is not one plain file-name component fails the same way.
void writeAssets(const ImportedDocument& document, const std::string& folder);

} // namespace quillet::QuilletCLI
