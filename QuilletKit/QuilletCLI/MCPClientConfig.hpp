// Connects the MCP server to the outside AI clients by writing, or removing, one entry named
// "quillet" in each client's own configuration: two JSON files, one TOML file, and one client
// configured through its own command line. Another program's file is changed only after a
// copy of it has been saved beside it, and every write replaces the file atomically, keeping
// its permissions (these files may hold other servers' keys) and writing through a symbolic
// link rather than replacing it. A file that cannot be parsed is never changed.
//
// All operations are synchronous; those of the command-line client wait up to
// `commandTimeLimit` for each command, so interactive callers run them off their main thread.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

enum class MCPClient { claudeDesktop, claudeCode, cursor, codex };

const std::vector<MCPClient>& allMCPClients();
std::string_view rawValue(MCPClient client);
std::optional<MCPClient> mcpClientFromRawValue(std::string_view raw);
std::string_view displayName(MCPClient client);
// What the user must do for a change to take effect.
std::string_view activationHint(MCPClient client);

struct MCPConnection {
    enum class State { outdated, clientMissing, notConnected, connected };
    State state = State::clientMissing;
    std::string command; // the other command an outdated entry starts

    static MCPConnection outdated(std::string command) { return {State::outdated, std::move(command)}; }
    bool operator==(const MCPConnection&) const = default;
};

class MCPClientConfig {
public:
    static constexpr const char* serverName = "quillet";

    class ConfigError : public std::runtime_error {
    public:
        static ConfigError invalidFile(const std::string& path) {
            return ConfigError("配置文件格式不对，没有改动：" + path + "。请手动粘贴配置");
        }
        static ConfigError commandFailed(const std::string& text) {
            return ConfigError("添加失败：" + text + "。请复制命令到终端里运行");
        }

    private:
        explicit ConfigError(const std::string& message) : std::runtime_error(message) {}
    };

    // `command` is the absolute path of the tool the entries start; `home` the home folder
    // every configuration path is relative to.
    MCPClientConfig(std::string command, std::string home);

    // The client's command-line program: a path, or a name looked up on PATH and then in the
    // home folder's ".local/bin".
    std::string claudeProgram = "claude";
    std::chrono::milliseconds commandTimeLimit = std::chrono::seconds(30);

    // Never fails: an unreadable or malformed file counts as having no entry.
    MCPConnection connection(MCPClient client) const;
    // Adds or replaces the entry; returns the backup's path when a file was backed up.
    std::optional<std::string> connect(MCPClient client) const;
    void disconnect(MCPClient client) const;

    // The JSON text to paste into any other MCP client.
    static std::string snippet(const std::string& command);
    // The TOML table of the entry, three lines each ending with a line feed.
    std::string tomlBlock() const;
    // The command line that registers the server with the command-line client by hand.
    std::string claudeCodeCommand() const;

    // Where each client keeps its configuration and which folder shows it is installed,
    // relative to the home folder.
    static std::string configurationPath(MCPClient client);
    static std::string installedFolder(MCPClient client);

    const std::string& command() const { return command_; }
    const std::string& home() const { return home_; }

private:
    std::string fullPath(const std::string& relative) const { return home_ + "/" + relative; }
    // Whether a command that ran and exited non-zero is an error, or may fail (a removal of
    // what may not be there).
    enum class ExitCheck : bool { mustSucceed, mayFail };
    void runClaudeCommand(const std::vector<std::string>& arguments, ExitCheck check) const;

    std::string command_;
    std::string home_;
};

// The TOML helpers, exposed for their tests. Line endings may be LF or CR LF; a table
// header may carry a trailing comment.
std::optional<std::string> tomlServerCommand(std::string_view text);
std::string tomlReplacingServer(std::string_view text, const std::optional<std::string>& block);
// A word for a POSIX shell: unchanged when it is only letters, digits and / . _ -, otherwise
// single-quoted.
std::string shellQuoted(std::string_view word);

} // namespace quillet
