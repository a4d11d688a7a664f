/*
 * Checks how MCPClientConfig registers the quillet command with MCP clients. Three routes are
 * covered: JSON files under a home folder, a TOML table for Codex, and a run of the `claude`
 * program. The file tests build a temporary home, call connect or disconnect, and compare the
 * bytes on disk, the backup and the reported state, so most steps depend on what the steps before
 * them left behind. The command-line tests swap in a shell script whose log shows the exact
 * arguments. Other tests call the text helpers directly, without touching a file.
 */
#include "QuilletCLI/MCPClientConfig.hpp"
#include "Support/ScopedVariable.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using namespace quillet;
using quillet::testing::ScopedVariable;
using quillet::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// This path needs no escaping in JSON, TOML or a shell, so the expected texts can contain it as it
// stands.
const std::string tool = "/opt/Quillet/quillet";

// Gives the exact bytes expected after connecting to an absent or blank file: keys in alphabetical
// order, a space before each colon and a final line feed. `command` is inserted unescaped, so pass
// only paths without quotes or backslashes.
std::string entryFile(const std::string& command) {
    return "{\n"
           "  \"mcpServers\" : {\n"
           "    \"quillet\" : {\n"
           "      \"args\" : [\n"
           "        \"mcp\"\n"
           "      ],\n"
           "      \"command\" : \"" +
           command +
           "\"\n"
           "    }\n"
           "  }\n"
           "}\n";
}

mode_t permissions(const fs::path& file) {
    // The zeroed struct makes a failed stat give 0, which matches neither of the modes the tests
    // expect.
    struct stat status {};
    ::stat(file.c_str(), &status);
    // The mask drops the file-type bits, so the result compares directly with an octal mode such
    // as 0600.
    return status.st_mode & 0777;
}

// A stand-in for the client's command-line program: it records its arguments, one bracketed
// word each, one line per run, and then runs `body`.
std::string fakeClaude(const TemporaryDirectory& home, const std::string& body) {
    // The script appends to this log, so runs under the same home add up. The path goes between
    // single quotes in the script and must not contain one itself.
    std::string log = (home / "claude.log").string();
    // Quoting "$@" keeps an argument with spaces as one bracketed word. `body` comes last, so it
    // decides the exit status, and the arguments are logged even when it fails.
    fs::path program = home.write("bin/claude", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" +
                                                    log + "'; done\necho >> '" + log + "'\n" + body + "\n");
    // The script is started as a program, so it needs the execute bit, and the shell must also be
    // able to read it.
    fs::permissions(program, fs::perms::owner_all);
    return program.string();
}

} // namespace

TEST(MCPClientConfig, ClientsAndTheirNames) {
    // A client added to the list without a matching raw value in both directions fails here.
    for (MCPClient client : allMCPClients())
        EXPECT_EQ(mcpClientFromRawValue(rawValue(client)), client);
    // A name that matches no raw value gives nullopt instead of some default client.
    EXPECT_EQ(mcpClientFromRawValue("ClaudeCode"), std::nullopt);
    EXPECT_EQ(displayName(MCPClient::claudeDesktop), "Claude 桌面版");
    EXPECT_EQ(activationHint(MCPClient::cursor), "在 Cursor 的设置 → MCP 里确认已启用");
}

TEST(MCPClientConfig, JSONClientsConnectDisconnectAndReportTheirState) {
    TemporaryDirectory home;
    // The same object reports different states below as the disk changes, so the state must be
    // read afresh on every call, not remembered.
    MCPClientConfig config(tool, home.string());
    using State = MCPConnection::State;
    // The `.cursor` folder is the sign that the client is installed: without it the state is
    // clientMissing, and creating it empty is enough for notConnected.
    EXPECT_EQ(config.connection(MCPClient::cursor).state, State::clientMissing);
    fs::create_directories(home / ".cursor");
    EXPECT_EQ(config.connection(MCPClient::cursor).state, State::notConnected);

    EXPECT_EQ(config.connect(MCPClient::cursor), std::nullopt) << "no file, so no backup";
    EXPECT_EQ(TemporaryDirectory::read(home / ".cursor/mcp.json"), entryFile(tool));
    // A newly created file is private to its owner; a file that already exists keeps its own mode,
    // as the next test shows.
    EXPECT_EQ(permissions(home / ".cursor/mcp.json"), 0600u);
    EXPECT_EQ(config.connection(MCPClient::cursor).state, State::connected);

    // A second config with another command path plays a quillet that has moved. It finds the entry
    // but with a different command, so the state is outdated and carries the old path.
    MCPClientConfig moved("/new/place/quillet", home.string());
    EXPECT_EQ(moved.connection(MCPClient::cursor), MCPConnection::outdated(tool));
    auto backup = moved.connect(MCPClient::cursor);
    // An assertion, not an expectation, because the next lines dereference the optional.
    ASSERT_TRUE(backup);
    EXPECT_EQ(*backup, (home / ".cursor/mcp.json.quillet-backup").string());
    EXPECT_EQ(TemporaryDirectory::read(*backup), entryFile(tool));
    EXPECT_EQ(moved.connection(MCPClient::cursor).state, State::connected);

    moved.disconnect(MCPClient::cursor);
    // Disconnecting removes the quillet entry but leaves the now empty `mcpServers` object in
    // place.
    EXPECT_EQ(TemporaryDirectory::read(home / ".cursor/mcp.json"), "{\n  \"mcpServers\" : {}\n}\n");
    // The second change reuses the same backup name, so the copy of the first entry has been
    // overwritten by the one holding the new path.
    EXPECT_EQ(TemporaryDirectory::read(*backup), entryFile("/new/place/quillet"))
        << "the latest state before the change";
    EXPECT_EQ(moved.connection(MCPClient::cursor).state, State::notConnected);
}

TEST(MCPClientConfig, ConnectingKeepsEverythingElseInTheFile) {
    TemporaryDirectory home;
    const std::string file = ".config/Claude/claude_desktop_config.json";
    // The old quillet entry has an `env` key that the expected result lacks: the entry is replaced
    // whole, not merged, while `other`, `theme` and `numbers` survive.
    home.write(file, R"({"theme":"dark","mcpServers":{"other":{"command":"/bin/other"},)"
                     R"("quillet":{"command":"/old","env":{"A":"1"}}},"numbers":[1,2.5]})");
    ::chmod((home / file).c_str(), 0640);
    MCPClientConfig config(tool, home.string());
    config.connect(MCPClient::claudeDesktop);
    // Comparing parsed values leaves key order and spacing out of this check.
    nlohmann::json written = nlohmann::json::parse(TemporaryDirectory::read(home / file));
    EXPECT_EQ(written,
              nlohmann::json::parse(R"({"theme":"dark","numbers":[1,2.5],"mcpServers":{)"
                                    R"("other":{"command":"/bin/other"},)"
                                    R"("quillet":{"command":"/opt/Quillet/quillet","args":["mcp"]}}})"));
    EXPECT_EQ(permissions(home / file), 0640u) << "the file keeps its permissions";

    // An `mcpServers` value that is not an object cannot hold an entry, so connecting replaces it
    // and the result equals a fresh file.
    home.write(file, R"({"mcpServers":["not","an","object"]})");
    config.connect(MCPClient::claudeDesktop);
    EXPECT_EQ(TemporaryDirectory::read(home / file), entryFile(tool));

    // A file of nothing but white space counts as empty, not as broken JSON: disconnect leaves its
    // bytes alone and connect writes a fresh document.
    home.write(file, "\n  \n\t\r\n");
    config.disconnect(MCPClient::claudeDesktop);
    EXPECT_EQ(TemporaryDirectory::read(home / file), "\n  \n\t\r\n") << "a blank file has nothing to remove";
    config.connect(MCPClient::claudeDesktop);
    EXPECT_EQ(TemporaryDirectory::read(home / file), entryFile(tool));
}

TEST(MCPClientConfig, AFileThatIsNotAJSONObjectIsNeverChanged) {
    TemporaryDirectory home;
    // The three contents are a truncated object, valid JSON of the wrong kind, and an object
    // behind a comment, which strict JSON does not allow.
    for (const char* content : {"{\"mcpServers\": ", "[1, 2]", "// comment\n{}"}) {
        home.write(".cursor/mcp.json", content);
        MCPClientConfig config(tool, home.string());
        const std::string message =
            "配置文件格式不对，没有改动：" + (home / ".cursor/mcp.json").string() + "。请手动粘贴配置";
        try {
            config.connect(MCPClient::cursor);
            // Reached when connect returns without throwing. It records the failure and lets the
            // remaining checks and contents run.
            ADD_FAILURE() << "connect accepted " << content;
        } catch (const MCPClientConfig::ConfigError& error) {
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_THROW(config.disconnect(MCPClient::cursor), MCPClientConfig::ConfigError);
        EXPECT_EQ(TemporaryDirectory::read(home / ".cursor/mcp.json"), content);
        // The refusal must come before the backup step, so no backup file may appear.
        EXPECT_FALSE(fs::exists(home / ".cursor/mcp.json.quillet-backup"));
        // Asking for the state does not throw on the same broken file; it answers notConnected
        // because the folder exists.
        EXPECT_EQ(config.connection(MCPClient::cursor).state, MCPConnection::State::notConnected);
    }
}

// Replacing the path itself, for example by renaming a new file over it, would turn the link into
// a plain file and leave the linked target stale. The backup goes beside the link, not beside its
// target.
TEST(MCPClientConfig, ALinkedConfigurationIsWrittenThroughTheLink) {
    TemporaryDirectory home;
    home.write("dotfiles/mcp.json", "{}");
    fs::create_directories(home / ".cursor");
    fs::create_symlink(home / "dotfiles/mcp.json", home / ".cursor/mcp.json");
    MCPClientConfig(tool, home.string()).connect(MCPClient::cursor);
    EXPECT_TRUE(fs::is_symlink(home / ".cursor/mcp.json"));
    EXPECT_EQ(TemporaryDirectory::read(home / "dotfiles/mcp.json"), entryFile(tool));
    EXPECT_EQ(TemporaryDirectory::read(home / ".cursor/mcp.json.quillet-backup"), "{}");
}

TEST(MCPClientConfig, CodexTableMovesToTheEndAndLeavesTheRestAlone) {
    TemporaryDirectory home;
    // The quillet table sits between two other parts, so connecting has to cut it out of the
    // middle and append the new one at the end.
    home.write(".codex/config.toml",
               "model = \"o3\"\n\n[mcp_servers.quillet]\ncommand = \"/old\"\nargs = [\"mcp\"]\n\n"
               "[profiles.x]\na = 1\n");
    MCPClientConfig config(tool, home.string());
    EXPECT_EQ(config.connection(MCPClient::codex), MCPConnection::outdated("/old"));
    auto backup = config.connect(MCPClient::codex);
    const std::string connected =
        "model = \"o3\"\n\n[profiles.x]\na = 1\n\n[mcp_servers.quillet]\ncommand = \"" + tool +
        "\"\nargs = [\"mcp\"]\n";
    EXPECT_EQ(TemporaryDirectory::read(home / ".codex/config.toml"), connected);
    ASSERT_TRUE(backup);
    EXPECT_TRUE(TemporaryDirectory::read(*backup).starts_with(
        "model = \"o3\"\n\n[mcp_servers.quillet]\ncommand = \"/old\""));
    EXPECT_EQ(config.connection(MCPClient::codex).state, MCPConnection::State::connected);

    config.disconnect(MCPClient::codex);
    // Disconnecting also takes away the blank line that separated the table, so the file ends in a
    // single line feed.
    EXPECT_EQ(TemporaryDirectory::read(home / ".codex/config.toml"),
              "model = \"o3\"\n\n[profiles.x]\na = 1\n");

    // With the file gone but the `.codex` folder still there, connect writes just the block and
    // has nothing to back up.
    fs::remove(home / ".codex/config.toml");
    EXPECT_EQ(config.connect(MCPClient::codex), std::nullopt);
    EXPECT_EQ(TemporaryDirectory::read(home / ".codex/config.toml"), config.tomlBlock());
}

TEST(MCPClientConfig, TOMLReadingAndReplacingEdgeCases) {
    // A nullopt command means no usable value: a bare word, mismatched quotes, a key belonging to
    // the next table, or the `.env` subtable. A line without an equals sign is passed over, so the
    // `command = "y"` after it is still found.
    struct ReadCase {
        const char* text;
        std::optional<std::string> command;
    } reads[] = {
        {"[mcp_servers.quillet]\ncommand = 'x'\n", "x"},
        {"[mcp_servers.quillet]\ncommand = x\n", std::nullopt},
        {"[mcp_servers.quillet]\ncommand = \"x'\n", std::nullopt},
        {"  [mcp_servers.quillet]  \n  command=\"a\\\"b\\\\c\"\n", "a\"b\\c"},
        {"[mcp_servers.quillet]\n[other]\ncommand = \"x\"\n", std::nullopt},
        {"[mcp_servers.quillet]\ncommand\ncommand = \"y\"\n", "y"},
        {"[mcp_servers.quillet]\r\ncommand = \"crlf\"\r\n", "crlf"},
        {"[mcp_servers.quillet] # by hand\ncommand = \"c\"\n", "c"},
        {"[mcp_servers.quillet.env]\ncommand = \"x\"\n", std::nullopt},
    };
    for (const ReadCase& c : reads)
        EXPECT_EQ(tomlServerCommand(c.text), c.command) << c.text;

    const std::string block = "[mcp_servers.quillet]\ncommand = \"/q\"\nargs = [\"mcp\"]\n";
    // `withBlock` false stands for removal. Trailing blank lines are trimmed first: "a = 1" with
    // four line feeds becomes one line feed on removal, and with a block it gets exactly one blank
    // line before the table.
    struct ReplaceCase {
        const char* text;
        bool withBlock;
        std::string result;
    } replacements[] = {
        {"", true, block},
        {"a = 1", true, "a = 1\n\n" + block},
        {"a = 1\n\n\n\n", false, "a = 1\n"},
        {"a = 1\n\n\n\n", true, "a = 1\n\n" + block},
        // A file written with CR LF is recognised and keeps its line endings, instead of
        // getting a second table that the client would refuse.
        {"a = 1\r\n\r\n[mcp_servers.quillet]\r\ncommand = \"/old\"\r\n", true,
         "a = 1\r\n\r\n[mcp_servers.quillet]\r\ncommand = \"/q\"\r\nargs = [\"mcp\"]\r\n"},
        {"[mcp_servers.quillet] # mine\ncommand = \"/old\"\n[x]\n", true, "[x]\n\n" + block},
        {"[mcp_servers.quillet]\ncommand = \"/a\"\n[mcp_servers.quillet]\ncommand = \"/b\"\n", false,
         "[mcp_servers.quillet]\ncommand = \"/b\"\n"}, // only the first table goes
    };
    for (const ReplaceCase& c : replacements)
        EXPECT_EQ(tomlReplacingServer(c.text, c.withBlock ? std::optional(block) : std::nullopt), c.result)
            << c.text;

    // Both characters that need escaping in a basic TOML string occur in this path, so each quote
    // and the backslash gain a backslash in the block.
    MCPClientConfig quoted("/a \"b\"\\c/quillet", "/home/x");
    EXPECT_EQ(quoted.tomlBlock(),
              "[mcp_servers.quillet]\ncommand = \"/a \\\"b\\\"\\\\c/quillet\"\nargs = [\"mcp\"]\n");
    // Reading must undo the escaping exactly; otherwise a freshly connected client would be
    // reported as outdated.
    EXPECT_EQ(tomlServerCommand(quoted.tomlBlock()), quoted.command());
}

// Connect throws, while disconnect returns quietly and leaves the bytes alone, unlike the
// malformed JSON case, where both throw.
TEST(MCPClientConfig, CodexFileThatIsNotUTF8IsRefused) {
    TemporaryDirectory home;
    // The bytes FF and FE cannot occur anywhere in valid UTF-8.
    const std::string bytes = "model = \"\xff\xfe\"\n";
    home.write(".codex/config.toml", bytes);
    MCPClientConfig config(tool, home.string());
    EXPECT_THROW(config.connect(MCPClient::codex), MCPClientConfig::ConfigError);
    config.disconnect(MCPClient::codex);
    EXPECT_EQ(TemporaryDirectory::read(home / ".codex/config.toml"), bytes);
    EXPECT_EQ(config.connection(MCPClient::codex).state, MCPConnection::State::notConnected);
}

TEST(MCPClientConfig, TextsToCopyByHand) {
    // The snippet puts `command` before `args` and has no final line feed, so it differs from the
    // text connect writes to a file.
    EXPECT_EQ(MCPClientConfig::snippet("/x/quillet"), "{\n"
                                                      "  \"mcpServers\" : {\n"
                                                      "    \"quillet\" : {\n"
                                                      "      \"command\" : \"/x/quillet\",\n"
                                                      "      \"args\" : [\n"
                                                      "        \"mcp\"\n"
                                                      "      ]\n"
                                                      "    }\n"
                                                      "  }\n"
                                                      "}");
    // Dots, hyphens and underscores need no quotes; the space in the next path does.
    EXPECT_EQ(MCPClientConfig("/opt/Q_1.2/quillet-cli", "/h").claudeCodeCommand(),
              "claude mcp add --scope user quillet -- /opt/Q_1.2/quillet-cli mcp");
    EXPECT_EQ(MCPClientConfig("/Users/a b/quillet", "/h").claudeCodeCommand(),
              "claude mcp add --scope user quillet -- '/Users/a b/quillet' mcp");
    // A single quote cannot be escaped inside single quotes, so the text closes the quotes, adds
    // \' and opens them again.
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuoted("目录/quillet"), "目录/quillet");
    EXPECT_EQ(shellQuoted("$(rm -rf ~)"), "'$(rm -rf ~)'");
    // Without the quotes an empty argument would vanish from the command line.
    EXPECT_EQ(shellQuoted(""), "''");
}

TEST(MCPClientConfig, CommandLineClientRunsWithAnArgumentVector) {
    TemporaryDirectory home;
    const std::string spaced = "/Apps/My Quillet/quillet";
    MCPClientConfig config(spaced, home.string());
    // The second argument is the subcommand after `mcp`, so this script fails every remove and
    // accepts everything else.
    config.claudeProgram =
        fakeClaude(home, "[ \"$2\" = remove ] && { echo 'not there' >&2; exit 1; }\nexit 0");
    EXPECT_EQ(config.connect(MCPClient::claudeCode), std::nullopt);
    EXPECT_EQ(TemporaryDirectory::read(home / "claude.log"), "[mcp][remove][--scope][user][quillet]\n"
                                                             "[mcp][add][--scope][user][quillet][--][" +
                                                                 spaced + "][mcp]\n")
        << "a failing remove before adding is ignored; the path stays one argument";
    // Here the remove is the requested action itself, so the failure that connect ignored must be
    // reported.
    EXPECT_THROW(config.disconnect(MCPClient::claudeCode), MCPClientConfig::ConfigError);
}

TEST(MCPClientConfig, CommandLineClientFailuresAndTimeOut) {
    TemporaryDirectory home;
    MCPClientConfig config(tool, home.string());
    // Installs a new script body, connects, and gives back the error text or "no failure". It uses
    // the outer `config` by reference, so the time limit set later applies to later calls.
    auto failure = [&](const std::string& body) {
        config.claudeProgram = fakeClaude(home, body);
        try {
            config.connect(MCPClient::claudeCode);
        } catch (const MCPClientConfig::ConfigError& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    // The error output "  boom" with two line feeds is trimmed before it goes into the message.
    EXPECT_EQ(failure("[ \"$2\" = add ] && { printf '  boom\\n\\n' >&2; exit 3; }\nexit 0"),
              "添加失败：boom。请复制命令到终端里运行");
    // A failure that prints nothing gives the same text as a program that cannot be found.
    EXPECT_EQ(failure("[ \"$2\" = add ] && exit 1\nexit 0"),
              "添加失败：找不到 claude 命令。请复制命令到终端里运行");

    // The limit is 0.3 seconds and the script sleeps for 20, so the 5-second bound below tells
    // stopping at the limit from waiting the script out.
    config.commandTimeLimit = std::chrono::milliseconds(300);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure("[ \"$2\" = remove ] && sleep 20\nexit 0"),
              "添加失败：等待超时。请复制命令到终端里运行")
        << "a time-out fails even the remove whose failure is otherwise allowed";
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);

    config.claudeProgram = (home / "missing/claude").string();
    EXPECT_THROW(config.connect(MCPClient::claudeCode), MCPClientConfig::ConfigError);
}

TEST(MCPClientConfig, CommandLineClientIsFoundInTheHomeBinFolder) {
    TemporaryDirectory home;
    fakeClaude(home, "exit 0");
    fs::create_directories(home / ".local");
    // Moves the script to the place to be searched. `claudeProgram` stays unset, so connect has to
    // find the program itself.
    fs::rename(home / "bin", home / ".local/bin");
    // Points the search path at a folder that was not created, so a real `claude` on the machine
    // cannot satisfy the test. It must stay in force for both connects.
    const ScopedVariable searchPath("PATH", (home / "empty").string());
    MCPClientConfig config(tool, home.string());
    EXPECT_NO_THROW(config.connect(MCPClient::claudeCode));
    // This home has no `.local/bin`, so both the search path and the home folder come up empty.
    MCPClientConfig nowhere(tool, (home / "elsewhere").string());
    try {
        nowhere.connect(MCPClient::claudeCode);
        ADD_FAILURE() << "found a program that is not there";
    } catch (const MCPClientConfig::ConfigError& error) {
        EXPECT_STREQ(error.what(), "添加失败：找不到 claude 命令。请复制命令到终端里运行");
    }
}
