/*
 * Finds, writes and removes the server's entry in the configuration of each supported AI client.
 * JSON files are parsed, changed as a value and written out again; the TOML file is edited line by
 * line, so that text outside the server's table stays as the user wrote it; Claude Code is changed
 * by running its own program, and its file is only read here. Edits to a file go in a fixed order:
 * read and check, save a backup, then replace the file, so a failure in an earlier step leaves the
 * live file untouched.
 */
#include "QuilletCLI/MCPClientConfig.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/ReplaceAll.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"
#include "QuilletCLI/JSONText.hpp"
#include "QuilletCLI/Subprocess.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Both the text that tomlBlock writes and the mark by which an existing table is found. If the two
// differed, connecting again would add a second table instead of replacing the first.
constexpr const char* tomlHeader = "[mcp_servers.quillet]";

// --- files -------------------------------------------------------------------------------

std::optional<std::string> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// No file gives nothing; a file of blank lines is an empty object; anything that is not a
// JSON object fails, so that a file we do not understand is never overwritten.
std::optional<json> readJSON(const std::string& path) {
    auto bytes = readBytes(path);
    if (!bytes) return std::nullopt;
    if (bytes->find_first_not_of(" \t\n\r") == std::string::npos) return json::object();
    // With exceptions off, a syntax error comes back as a discarded value, which the next line
    // turns into the ConfigError that callers expect.
    json value = json::parse(*bytes, nullptr, false);
    if (value.is_discarded() || !value.is_object()) throw MCPClientConfig::ConfigError::invalidFile(path);
    return value;
}

// Saves the file as it is now beside it; nothing when there is no file.
std::optional<std::string> backUp(const std::string& path) {
    std::error_code ignored;
    if (!fs::exists(path, ignored)) return std::nullopt;
    std::string backup = path + ".quillet-backup";
    // copy_file refuses to overwrite an existing file, so the backup of an earlier change has to
    // go first. One backup is kept per file: the state just before the latest change.
    fs::remove(backup, ignored);
    fs::copy_file(path, backup); // throws, before anything is written
    return backup;
}

// Replaces the file in one step: a temporary file beside it, then a rename. A symbolic link
// is written through (a dotfiles folder often links these files), and the file keeps its
// permissions; a new file is readable by its owner only.
void writeAtomically(const std::string& path, std::string_view text) {
    fs::path target = path;
    std::error_code error;
    if (fs::is_symlink(target, error)) {
        fs::path resolved = fs::weakly_canonical(target, error);
        if (!error) target = resolved;
    }
    // The client may never have created its folder, and the temporary file needs one to be written
    // in.
    fs::create_directories(target.parent_path());
    AtomicFile::write(target.string(), text, 0600);
}

json serverEntry(const std::string& command) {
    // The inner braces make a one-element array, so the entry reads "args": ["mcp"], the same
    // argument list that tomlBlock writes.
    return json{{"command", command}, {"args", {"mcp"}}};
}

// --- TOML ----------------------------------------------------------------------------------

// A line as compared: a carriage return before the line feed is not part of it.
std::string_view trimmedLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return unicode::trimmedSpacesAndTabs(line);
}

// Matches the header with surrounding blanks or a trailing comment, as in "  [mcp_servers.quillet]
// # mine". The closing bracket is part of the compared text, so "[mcp_servers.quillet.env]" is a
// different table, and other text after the bracket is no match either.
bool isServerHeader(std::string_view line) {
    std::string_view trimmed = trimmedLine(line);
    if (!trimmed.starts_with(tomlHeader)) return false;
    std::string_view rest =
        unicode::trimmedSpacesAndTabs(trimmed.substr(std::string_view(tomlHeader).size()));
    return rest.empty() || rest.front() == '#';
}

bool isShellSafe(char32_t scalar) {
    return unicode::isAlphanumeric(scalar) || scalar == U'/' || scalar == U'.' || scalar == U'_' ||
           scalar == U'-';
}

} // namespace

// --- clients -------------------------------------------------------------------------------

const std::vector<MCPClient>& allMCPClients() {
    // mcpClientFromRawValue searches this list, so a new enumerator must be added here too or its
    // raw value will not be recognised.
    static const std::vector<MCPClient> clients = {MCPClient::claudeDesktop, MCPClient::claudeCode,
                                                   MCPClient::cursor, MCPClient::codex};
    return clients;
}

std::string_view rawValue(MCPClient client) {
    switch (client) {
    case MCPClient::claudeDesktop:
        return "claudeDesktop";
    case MCPClient::claudeCode:
        return "claudeCode";
    case MCPClient::cursor:
        return "cursor";
    case MCPClient::codex:
        return "codex";
    }
    // Reached only by a value outside the enumeration; the same holds for the final returns of the
    // other switches over MCPClient.
    return "";
}

// The inverse of rawValue, found by comparing each client's text. The match is exact: "cursor" is
// found, "Cursor" is not.
std::optional<MCPClient> mcpClientFromRawValue(std::string_view raw) {
    for (MCPClient client : allMCPClients())
        if (rawValue(client) == raw) return client;
    return std::nullopt;
}

std::string_view displayName(MCPClient client) {
    switch (client) {
    case MCPClient::claudeDesktop:
        return "Claude 桌面版";
    case MCPClient::claudeCode:
        return "Claude Code";
    case MCPClient::cursor:
        return "Cursor";
    case MCPClient::codex:
        return "Codex";
    }
    return "";
}

std::string_view activationHint(MCPClient client) {
    switch (client) {
    case MCPClient::claudeDesktop:
        return "完全退出并重新打开 Claude 后生效";
    case MCPClient::claudeCode:
        return "新开的 Claude Code 会话里生效";
    case MCPClient::cursor:
        return "在 Cursor 的设置 → MCP 里确认已启用";
    case MCPClient::codex:
        return "新开的 Codex 会话里生效";
    }
    return "";
}

// --- TOML helpers ------------------------------------------------------------------------------

std::optional<std::string> tomlServerCommand(std::string_view text) {
    std::vector<std::string_view> lines = split(text, '\n');
    std::size_t index = 0;
    while (index < lines.size() && !isServerHeader(lines[index]))
        ++index;
    // The increment steps past the header. When no header was found, index is already at the end
    // and the loop body does not run.
    for (++index; index < lines.size(); ++index) {
        std::string_view line = trimmedLine(lines[index]);
        // The next table begins here, so a command key further down belongs to something else.
        if (line.starts_with("[")) return std::nullopt;
        if (!line.starts_with("command")) continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view value = unicode::trimmedSpacesAndTabs(line.substr(equals + 1));
        if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
            value.back() != value.front())
            return std::nullopt;
        std::string inner(value.substr(1, value.size() - 2));
        if (value.front() == '\'') return inner;
        // Undoes the escaping of tomlBlock: the written form /a\"b is read back as /a"b.
        // Single-quoted TOML strings have no escapes, which is why they are returned unchanged
        // above.
        return replacingAll(replacingAll(inner, "\\\"", "\""), "\\\\", "\\");
    }
    return std::nullopt;
}

std::string tomlReplacingServer(std::string_view original, const std::optional<std::string>& block) {
    // A file written with CR LF keeps CR LF; the work is done on line feeds alone.
    std::size_t firstFeed = original.find('\n');
    bool crlf = firstFeed != std::string_view::npos && firstFeed > 0 && original[firstFeed - 1] == '\r';
    // The views in lines and kept point into this string, so it has to stay alive and unmodified
    // until the result has been joined.
    std::string text = crlf ? replacingAll(original, "\r\n", "\n") : std::string(original);

    std::vector<std::string_view> lines = split(text, '\n');
    std::vector<std::string_view> kept;
    bool removed = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (!removed && isServerHeader(lines[index])) {
            removed = true;
            // Drops the table's body by moving index to the last line before the next header, or
            // to the last line of the file. Comments and blank lines in between go with it.
            while (index + 1 < lines.size() && !trimmedLine(lines[index + 1]).starts_with("["))
                ++index;
            continue;
        }
        kept.push_back(lines[index]);
    }
    std::string result;
    for (std::size_t index = 0; index < kept.size(); ++index) {
        if (index > 0) result += '\n';
        result.append(kept[index]);
    }
    // Leaves at most one line feed at the end, so that connecting and disconnecting repeatedly
    // does not pile up blank lines.
    while (result.size() >= 2 && result.ends_with("\n\n"))
        result.pop_back();
    if (block) {
        // Puts one blank line before the table: "a = 1\n" gains one line feed and "a = 1" gains
        // two, both giving "a = 1\n\n" ahead of the block. An empty file starts with the block
        // itself.
        if (!result.empty()) result += result.ends_with('\n') ? "\n" : "\n\n";
        result += *block;
    }
    return crlf ? replacingAll(result, "\n", "\r\n") : result;
}

std::string shellQuoted(std::string_view word) {
    // An empty word counts as unsafe and becomes '', since unquoted it would vanish from the
    // command line.
    bool safe = !word.empty();
    for (char32_t scalar : unicode::codePoints(word))
        if (!isShellSafe(scalar)) safe = false;
    if (safe) return std::string(word);
    // A quote cannot appear inside single quotes, so each one closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    return "'" + replacingAll(word, "'", "'\\''") + "'";
}

// --- configuration ---------------------------------------------------------------------------

MCPClientConfig::MCPClientConfig(std::string command, std::string home)
    : command_(std::move(command)), home_(std::move(home)) {}

std::string MCPClientConfig::configurationPath(MCPClient client) {
    switch (client) {
    case MCPClient::claudeDesktop:
        return ".config/Claude/claude_desktop_config.json";
    case MCPClient::claudeCode:
        return ".claude.json";
    case MCPClient::cursor:
        return ".cursor/mcp.json";
    case MCPClient::codex:
        return ".codex/config.toml";
    }
    return "";
}

// The folder is checked apart from the configuration file because the two need not lie together:
// Claude Code keeps .claude.json beside its .claude folder, not in it.
std::string MCPClientConfig::installedFolder(MCPClient client) {
    switch (client) {
    case MCPClient::claudeDesktop:
        return ".config/Claude";
    case MCPClient::claudeCode:
        return ".claude";
    case MCPClient::cursor:
        return ".cursor";
    case MCPClient::codex:
        return ".codex";
    }
    return "";
}

// Looks for the entry first and for the client's folder only when there is none, so a configured
// client counts as connected or outdated even if its folder is missing. An entry that is not an
// object, or whose command is not a string, is treated as no entry.
MCPConnection MCPClientConfig::connection(MCPClient client) const {
    std::string path = fullPath(configurationPath(client));
    std::optional<std::string> found;
    if (client == MCPClient::codex) {
        if (auto text = readBytes(path); text && unicode::isValidUTF8(*text))
            found = tomlServerCommand(*text);
    } else {
        try {
            if (auto object = readJSON(path)) {
                auto servers = object->find("mcpServers");
                if (servers != object->end() && servers->is_object()) {
                    auto entry = servers->find(serverName);
                    if (entry != servers->end() && entry->is_object()) {
                        auto command = entry->find("command");
                        if (command != entry->end() && command->is_string())
                            found = command->get<std::string>();
                    }
                }
            }
        } catch (const ConfigError&) {
            // A malformed file has no entry.
        }
    }
    // The paths are compared as plain text. With command_ "/opt/quillet", an entry that starts
    // "/usr/bin/quillet" is outdated and carries that second path.
    if (found)
        return *found == command_ ? MCPConnection{MCPConnection::State::connected, ""}
                                  : MCPConnection::outdated(*found);
    std::error_code ignored;
    return fs::is_directory(fullPath(installedFolder(client)), ignored)
               ? MCPConnection{MCPConnection::State::notConnected, ""}
               : MCPConnection{MCPConnection::State::clientMissing, ""};
}

std::optional<std::string> MCPClientConfig::connect(MCPClient client) const {
    std::string path = fullPath(configurationPath(client));
    switch (client) {
    case MCPClient::claudeDesktop:
    case MCPClient::cursor: {
        // A missing or blank file starts as an empty object, while a malformed one throws here,
        // before the backup and the write.
        json object = readJSON(path).value_or(json::object());
        auto servers = object.find("mcpServers");
        json entries = servers != object.end() && servers->is_object() ? *servers : json::object();
        // Replaces the whole entry, including keys the user may have added to it; the other
        // servers are carried over.
        entries[serverName] = serverEntry(command_);
        object["mcpServers"] = std::move(entries);
        // The backup must come before the write. A file that exists but may not be read looks the
        // same as a missing one to readJSON, leaving object with nothing but the new entry;
        // copying that file then throws, and the write is not reached.
        auto backup = backUp(path);
        writeAtomically(path, prettyJSON(object) + "\n");
        return backup;
    }
    case MCPClient::codex: {
        // A file that is there but not UTF-8 text is refused rather than replaced by the
        // table alone: the user's other settings would be gone from the live file.
        std::string text = readBytes(path).value_or("");
        if (!unicode::isValidUTF8(text)) throw ConfigError::invalidFile(path);
        auto backup = backUp(path);
        writeAtomically(path, tomlReplacingServer(text, tomlBlock()));
        return backup;
    }
    case MCPClient::claudeCode:
        // Clears an earlier registration under this name before adding the new one. A non-zero
        // exit is accepted, since there may be nothing to remove, but a missing program or a
        // timeout still throws.
        runClaudeCommand({"mcp", "remove", "--scope", "user", serverName}, ExitCheck::mayFail);
        runClaudeCommand({"mcp", "add", "--scope", "user", serverName, "--", command_, "mcp"},
                         ExitCheck::mustSucceed);
        return std::nullopt;
    }
    return std::nullopt;
}

void MCPClientConfig::disconnect(MCPClient client) const {
    std::string path = fullPath(configurationPath(client));
    switch (client) {
    case MCPClient::claudeDesktop:
    case MCPClient::cursor: {
        auto object = readJSON(path);
        // Without a file, or with an empty one, there is no entry to remove, so neither a backup
        // nor a new file is made.
        if (!object || object->empty()) return;
        auto servers = object->find("mcpServers");
        if (servers == object->end() || !servers->is_object()) return;
        // Erasing a key that is not there does nothing, but the file is still backed up and
        // rewritten.
        servers->erase(serverName);
        backUp(path);
        writeAtomically(path, prettyJSON(*object) + "\n");
        return;
    }
    case MCPClient::codex: {
        auto text = readBytes(path);
        // Unlike connect, which refuses such a file with an error, this returns quietly and leaves
        // the file as it is.
        if (!text || !unicode::isValidUTF8(*text)) return;
        backUp(path);
        writeAtomically(path, tomlReplacingServer(*text, std::nullopt));
        return;
    }
    case MCPClient::claudeCode:
        runClaudeCommand({"mcp", "remove", "--scope", "user", serverName}, ExitCheck::mustSucceed);
        return;
    }
}

std::string MCPClientConfig::snippet(const std::string& command) {
    try {
        // The ordered type keeps "command" ahead of "args" in the text shown to the user, as they
        // are listed here.
        nlohmann::ordered_json entry{{"command", command}, {"args", {"mcp"}}};
        nlohmann::ordered_json servers{{serverName, entry}};
        return prettyJSON(nlohmann::ordered_json{{"mcpServers", servers}});
    } catch (const std::exception&) {
        return "";
    }
}

std::string MCPClientConfig::tomlBlock() const {
    // Backslashes are doubled first; the other way round, the backslash added before a quote would
    // itself be doubled and the string would end early.
    std::string escaped = replacingAll(replacingAll(command_, "\\", "\\\\"), "\"", "\\\"");
    return std::string(tomlHeader) + "\ncommand = \"" + escaped + "\"\nargs = [\"mcp\"]\n";
}

std::string MCPClientConfig::claudeCodeCommand() const {
    return "claude mcp add --scope user quillet -- " + shellQuoted(command_) + " mcp";
}

void MCPClientConfig::runClaudeCommand(const std::vector<std::string>& arguments, ExitCheck check) const {
    // A program name containing a slash is used as a path without any lookup.
    std::optional<std::string> program = claudeProgram.find('/') != std::string::npos
                                             ? std::optional(claudeProgram)
                                             : Subprocess::find(claudeProgram, {home_ + "/.local/bin"});
    if (!program) throw ConfigError::commandFailed("找不到 claude 命令");
    std::vector<std::string> argv{*program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    Subprocess::Result result;
    try {
        result = Subprocess::run(argv, {Subprocess::StandardOutput::discard,
                                        Subprocess::StandardError::capture, commandTimeLimit});
    } catch (const std::system_error& failure) {
        // Covers a given path that does not exist, and a program that disappears between the
        // lookup and the start. Other system errors are passed on unchanged.
        if (failure.code() == std::errc::no_such_file_or_directory)
            throw ConfigError::commandFailed("找不到 claude 命令");
        throw;
    }
    // Tested before the exit status, so a command that ran out of time is an error even when it
    // may fail.
    if (result.timedOut) throw ConfigError::commandFailed("等待超时");
    if (result.exitStatus == 0 || check == ExitCheck::mayFail) return;
    // The program's own error output becomes the reason shown to the user, with a fixed text when
    // it printed nothing.
    std::string message(unicode::trimmed(unicode::toUTF8(unicode::toUTF16(result.standardError))));
    throw ConfigError::commandFailed(message.empty() ? "找不到 claude 命令" : message);
}

} // namespace quillet
