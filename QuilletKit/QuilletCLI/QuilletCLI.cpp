/*
 * Runs the command-line tool: main() parses the arguments, runCommand() picks the command, and a
 * query command opens a reader, asks it one question and prints the answer as JSON or through a
 * layout function. Output, errors, the reader, URL opening and conversion are all reached through
 * the Environment, so a caller can replace them. Commands report failure by throwing, and main()
 * turns that into a message and an exit status: 2 for wrong usage, 1 for other failures.
 */
#include "QuilletCLI/QuilletCLI.hpp"

#include "Platform/SystemErrorText.hpp"
#include "Platform/Unicode.hpp"
#include "QuilletCLI/MCPClientConfig.hpp"
#include "QuilletCLI/MCPServer.hpp"
#include "QuilletCLI/MCPTools.hpp"
#include "QuilletCLI/NoteReaderOpening.hpp"
#include "QuilletCLI/StreamIO.hpp"
#include "QuilletCLI/Subprocess.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unistd.h>

#ifndef QUILLET_LIBEXEC_DIR
// Used only when the build does not define the folder; startConverter() looks here second.
#define QUILLET_LIBEXEC_DIR "/usr/local/libexec/quillet"
#endif

namespace quillet::QuilletCLI {
namespace {

// --- text layouts --------------------------------------------------------------------------

std::string listLayout(const std::vector<NoteSummary>& notes) {
    // Only the empty list gets a message of its own. Each note otherwise takes two or three lines:
    // title with number and tags, path, and a snippet or summary if there is text to show.
    if (notes.empty()) return "没有找到\n";
    std::string out;
    for (const NoteSummary& note : notes) {
        out += note.title + "  [" + std::to_string(note.id) + "]";
        if (!note.tags.empty()) {
            out += " ";
            for (const std::string& tag : note.tags)
                out += " #" + tag;
        }
        out += "\n  " + note.path + "\n";
        // A present snippet always wins, even an empty one.
        const std::optional<std::string>& shown = note.snippet ? note.snippet : note.summary;
        if (shown && !shown->empty()) {
            // Line feeds become spaces so that the text stays on one line, and the cut counts 120
            // graphemes, not bytes, so a multi-byte character is not split.
            std::string oneLine = *shown;
            std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
            out += "  " + std::string(unicode::prefixGraphemes(oneLine, 120)) + "\n";
        }
    }
    return out;
}

// An emoji takes the place of the "#": a tag "work" with 12 notes prints as "#work  12" without
// one.
std::string tagLayout(const std::vector<TagInfo>& tags) {
    std::string out;
    for (const TagInfo& tag : tags)
        out += (tag.emoji ? *tag.emoji + " " : std::string("#")) + tag.name + "  " +
               std::to_string(tag.count) + "\n";
    return out;
}

// Both headings appear even with a count of 0. An outgoing link without a path is marked as not
// yet created, while a backlink without one just leaves the path blank.
std::string linksLayout(const NoteLinks& links) {
    std::string out = "链接到（" + std::to_string(links.outgoing.size()) + "）\n";
    for (const NoteLink& link : links.outgoing)
        out += "  → " + link.title + (link.path ? "  " + *link.path : std::string("  （未创建）")) + "\n";
    out += "反向链接（" + std::to_string(links.backlinks.size()) + "）\n";
    for (const NoteLink& link : links.backlinks)
        out += "  ← " + link.title + "  " + link.path.value_or("") + "\n";
    return out;
}

std::string projectLayout(const std::vector<ProjectInfo>& projects) {
    std::string out;
    for (const ProjectInfo& project : projects)
        out += project.name + "  " + std::to_string(project.count) + "  " + project.path.value_or("") + "\n";
    return out;
}

// --- commands ------------------------------------------------------------------------------

struct Command {
    // These are references to the caller's objects, so a Command must not outlive the call it is
    // built for; main() passes a temporary one.
    const Options& options;
    const Environment& environment;
    const std::vector<std::string>& arguments; // after the command word

    void print(const std::string& text) const { environment.writeOutput(text + "\n"); }

    // A null reader becomes an error here, which lets the commands use the result without testing
    // it.
    std::unique_ptr<NoteReading> openReader() const {
        std::unique_ptr<NoteReading> reader = environment.openReader();
        if (!reader) throw NoteReadError::noIndex();
        return reader;
    }

    // The JSON text when "--json" was given, else the text layout.
    template <typename T, typename Layout> void show(const T& value, Layout layout) const {
        // The JSON text has no line feed at its end, so print() adds one; the layouts end their
        // own lines and are written as they are.
        if (options.has("--json"))
            print(MCPTools::json(value));
        else
            environment.writeOutput(layout(value));
    }
};

// Returns 0 when the command finishes and 2 for an unknown word; other failures leave as
// exceptions. Commands that need text call options.text() before opening the reader, so a missing
// word is reported as a usage error even when there is no index.
int runCommand(const std::string& word, const Command& command) {
    const Options& options = command.options;
    const Environment& environment = command.environment;
    if (word == "help" || word == "-h" || word == "--help") {
        command.print(usage());
    } else if (word == "version" || word == "--version" || word == "-v") {
        command.print(version);
    } else if (word == "mcp") {
        // The server receives the opener, not an open reader, so it can start without an index.
        MCPServer(environment.openReader).run(environment.input, environment.output, environment.errors);
    } else if (word == "mcp-config") {
        command.print(MCPClientConfig::snippet(executablePath(environment.programName)));
    } else if (word == "search") {
        std::string query = options.text("要找什么");
        auto reader = command.openReader();
        auto mode = options.has("--keyword") ? SearchMode::keyword : SearchMode::semantic;
        command.show(reader->search(query, mode, options.integer("--limit", 20)), listLayout);
    } else if (word == "read") {
        std::string reference = options.text("文档");
        auto reader = command.openReader();
        // Asks for the whole document as a single page, with the largest possible length, whereas
        // the read_note tool reads in limited parts.
        NoteContent page = reader->read(reference, 0, std::numeric_limits<int64_t>::max());
        // A line feed is added only if the text lacks one, so the shell prompt starts on a new
        // line; an empty document prints one line feed.
        environment.writeOutput(page.content.ends_with('\n') ? page.content : page.content + "\n");
    } else if (word == "recent") {
        auto reader = command.openReader();
        command.show(reader->recent(options.integer("--days", 7), options.integer("--limit", 20)),
                     listLayout);
    } else if (word == "tags") {
        auto reader = command.openReader();
        command.show(reader->tags(), tagLayout);
    } else if (word == "tag") {
        std::string tag = options.text("标签");
        auto reader = command.openReader();
        command.show(reader->notes(tag, options.integer("--limit", 50)), listLayout);
    } else if (word == "links") {
        std::string reference = options.text("文档");
        auto reader = command.openReader();
        command.show(reader->links(reference), linksLayout);
    } else if (word == "projects") {
        auto reader = command.openReader();
        command.show(reader->projects(), projectLayout);
    } else if (word == "open") {
        std::string reference = options.text("文档");
        auto reader = command.openReader();
        NoteSummary note = reader->locate(reference);
        // The link carries only the number found by locate(), so no path or title has to be
        // escaped.
        environment.openURL("quillet://open?id=" + std::to_string(note.id));
    } else if (word == "convert") {
        // Called for its check alone, which throws when no file or address was given. The
        // converter gets the raw words, options included, and not the parsed ones.
        options.text("文件或网址");
        environment.convert(command.arguments, environment);
    } else {
        environment.writeError("不认识的命令：" + word + "\n\n" + usage() + "\n");
        return 2;
    }
    return 0;
}

void openWithDesktop(const std::string& url) {
    Subprocess::run({"xdg-open", url}, {});
}

// Replaces this process by the converter program with the same arguments, so that its output,
// its errors and its status are the tool's. Throws the system's error when none can be started.
void startConverter(const std::vector<std::string>& arguments, const Environment& environment) {
    // The folder of the running program is tried first, so a converter lying beside the tool wins
    // over the installed one.
    const std::vector<std::filesystem::path> folders = {
        std::filesystem::path(executablePath(environment.programName)).parent_path(), QUILLET_LIBEXEC_DIR};
    for (const std::filesystem::path& folder : folders) {
        const std::string program = (folder / converterProgram).string();
        if (::access(program.c_str(), X_OK) != 0) continue;
        // The first word is the program's own name, by convention; "convert" is put back because
        // main() stripped the command word from the arguments.
        std::vector<std::string> words = {program, "convert"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `words`, so that vector must not change between
        // here and execv().
        for (std::string& word : words)
            argv.push_back(word.data());
        // execv() finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Reached only if execv() failed, since on success it does not return. An executable that
        // cannot be started ends the search; the next folder is not tried.
        throw std::system_error(errno, std::generic_category(), program);
    }
    // Neither folder held an executable converter.
    throw std::system_error(ENOENT, std::generic_category(), converterProgram);
}

} // namespace

const std::string& usage() {
    static const std::string text =
        std::string("Quillet 命令行 ") + version +
        "\n"
        "\n"
        "用法：\n"
        "  quillet search <要找什么> [--keyword] [--limit N] [--json]   按意思找（--keyword 精确匹配）\n"
        "  quillet read <编号|路径|名字>                                 输出全文\n"
        "  quillet recent [--days N] [--limit N] [--json]               最近修改的文档\n"
        "  quillet tags [--json]                                        全部标签\n"
        "  quillet tag <标签> [--limit N] [--json]                       带某个标签的文档\n"
        "  quillet links <编号|路径|名字> [--json]                       双链与反向链接\n"
        "  quillet projects [--json]                                    项目列表\n"
        "  quillet open <编号|路径|名字>                                 在 Quillet 里打开\n"
        "  quillet convert <文件|网址> [--assets 目录]                   把 Word、网页、RTF、CSV "
        "或网页链接转成 Markdown 输出（不写文库）\n"
        "  quillet mcp                                                  作为 MCP 服务运行（给 AI 客户端用）\n"
        "  quillet mcp-config                                           输出可粘贴的 MCP 配置\n"
        "\n"
        "说明：convert 不用打开 Quillet，图片写进 --assets 指定的目录；其余命令只读访问 Quillet "
        "的索引（需要先打开过 Quillet）；“不参与 AI”目录里的和疑似含密钥的文档不会输出。";
    return text;
}

// Wires the tool to the real process: descriptors 1 and 2, the library's reader, the desktop and
// the converter. An empty program name becomes "quillet", which has no slash and so makes
// executablePath() ask the system.
Environment Environment::standard(std::string programName) {
    Environment environment;
    environment.writeOutput = [](std::string_view text) { writeAll(1, text); };
    environment.writeError = [](std::string_view text) { writeAll(2, text); };
    environment.openReader = openLibraryNoteReader;
    environment.openURL = openWithDesktop;
    environment.convert = startConverter;
    environment.programName = programName.empty() ? "quillet" : std::move(programName);
    return environment;
}

// No arguments at all prints the usage and counts as success. UsageError has to be caught before
// std::exception, its base class, or wrong usage would end with status 1.
int main(const std::vector<std::string>& arguments, const Environment& environment) {
    try {
        if (arguments.empty()) {
            environment.writeOutput(usage() + "\n");
            return 0;
        }
        // Stepping past the first element is valid only because the empty case has returned above.
        const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
        Options options(rest);
        return runCommand(arguments.front(), Command{options, environment, rest});
    } catch (const Options::UsageError& failure) {
        environment.writeError(failure.message() + "\n");
        return 2;
    } catch (const std::exception& failure) {
        environment.writeError(SystemErrorText::describe(failure) + "\n");
        return 1;
    }
}

// Tries three sources in turn: a name with a slash resolved to an absolute path, the link to the
// running executable, and finally the name as given.
std::string executablePath(const std::string& programName) {
    // A bare name was found on PATH by the shell; resolving it against the current folder
    // could name an unrelated file that happens to be called the same.
    if (programName.find('/') != std::string::npos) {
        char resolved[PATH_MAX];
        if (::realpath(programName.c_str(), resolved)) return resolved;
    }
    char running[PATH_MAX];
    // readlink() writes no terminating null, so the string is built from the returned length; -1
    // on failure falls through to the last resort.
    ssize_t length = ::readlink("/proc/self/exe", running, sizeof running - 1);
    if (length > 0) return std::string(running, static_cast<std::size_t>(length));
    return programName.empty() ? "quillet" : programName;
}

} // namespace quillet::QuilletCLI
