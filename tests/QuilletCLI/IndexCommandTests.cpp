// The commands that read the library, run in-process through the tool's own opener against a
// fixture index under a temporary home folder.
#include "LibraryCore/Store/Database.hpp"
#include "QuilletCLI/QuilletCLI.hpp"
#include "Support/ChildProgram.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/ScopedVariable.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;
namespace cli = quillet::QuilletCLI;

namespace {

// Each test gets a home folder of its own. home is computed from folder and homeVariable from
// home, so these members must stay declared in this order.
class IndexCommands : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::string home = (folder / "home").string();
    ScopedVariable homeVariable{"HOME", home};
    // A data folder set by whoever runs the tests could lead the tool away from the temporary
    // home.
    ScopedVariable dataHome{"XDG_DATA_HOME", std::nullopt};

    struct Run {
        std::string output, errors;
        int status = -1;
    };
    // Expected texts name the home folder "{HOME}".
    std::string withHome(std::string text) const {
        // The search resumes at the start of the inserted path, so it ends only because that path
        // does not itself contain "{HOME}".
        for (std::size_t at = text.find("{HOME}"); at != std::string::npos; at = text.find("{HOME}", at))
            text.replace(at, 6, home);
        return text;
    }

    // Only the two writers are replaced; the reader opener stays the one a real start of the tool
    // would use.
    Run run(const std::vector<std::string>& arguments) {
        Run result;
        cli::Environment environment = cli::Environment::standard("quillet");
        environment.writeOutput = [&](std::string_view text) { result.output += text; };
        environment.writeError = [&](std::string_view text) { result.errors += text; };
        result.status = cli::main(arguments, environment);
        return result;
    }

    // The same command as a child process. env clears XDG_DATA_HOME and sets HOME, so the child
    // sees the same library as run().
    Run runProgram(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"env", "-u", "XDG_DATA_HOME", "HOME=" + home, QUILLET_CLI_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProgramRun run = runCapturing(command);
        return {std::move(run.output), std::move(run.errors), run.status};
    }
};

TEST_F(IndexCommands, WithoutAnIndexEveryReadingCommandFailsWithTheSameSentence) {
    for (const char* command : {"search", "recent", "tags", "projects"}) {
        std::vector<std::string> arguments{command};
        // Without a query, search would stop at its usage error with status 2 and never try the
        // index.
        if (std::string(command) == "search") arguments.push_back("x");
        Run result = run(arguments);
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_EQ(result.errors, "还没有索引：请先打开 Quillet 完成第一次扫描\n") << command;
    }
    // SQLite can create a missing file when it opens one, so a failed read must be shown to leave
    // nothing behind.
    EXPECT_FALSE(std::filesystem::exists(FixtureLibrary::databasePath(home)));
}

// An index file SQLite cannot use is named in Chinese first, with SQLite's own text after it.
TEST_F(IndexCommands, ABrokenIndexIsNamedInChineseBeforeSQLitesText) {
    const std::string path = FixtureLibrary::databasePath(home);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Removes the old file first, so that each case starts from a new one and not from what the
    // previous case left.
    auto writeFile = [&](const std::string& bytes) {
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary) << bytes;
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        // A fragment that must occur in SQLite's part of the message, not the whole text.
        const char* sqliteText;
    } cases[] = {
        {"random bytes", [&] { writeFile(std::string(8192, '\x5a')); }, "SQLite 26: file is not a database"},
        {"a truncated file",
         [&] {
             std::filesystem::remove(path);
             FixtureLibrary::write(home);
             // Keeps the first 4196 bytes. The header still marks the file as a database, so
             // SQLite reports 11, a damaged file, and not 26, a file that is no database.
             std::filesystem::resize_file(path, 4096 + 100);
         },
         "SQLite 11"},
        {"the right version without tables",
         [&] {
             std::filesystem::remove(path);
             // The version is set but no table is made, so the failure comes from the first query
             // on meta.
             Database(path).execute("PRAGMA user_version = 7");
         },
         "no such table: meta"},
    };
    for (const Case& c : cases) {
        c.make();
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"search", "x", "--keyword"}, std::vector<std::string>{"tags"}}) {
            Run result = run(arguments);
            EXPECT_EQ(result.status, 1) << c.name;
            EXPECT_TRUE(result.errors.starts_with("无法读取索引文件：" + path + "。"))
                << c.name << result.errors;
            EXPECT_NE(result.errors.find("Quillet 可以重建索引"), std::string::npos) << c.name;
            // Where SQLite's own line begins. The next search starts here, which proves the order:
            // Chinese sentence first, SQLite's text after it.
            const std::size_t sqlite = result.errors.find("\nSQLite ");
            EXPECT_NE(sqlite, std::string::npos) << c.name << result.errors;
            EXPECT_NE(result.errors.find(c.sqliteText, sqlite), std::string::npos) << c.name << result.errors;
        }
    }
}

// The index is written once and then read by all the cases, each of them run twice, so an expected
// output may not depend on what an earlier command did.
TEST_F(IndexCommands, GoldenOutputs) {
    FixtureLibrary::write(home);
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        std::string errors;
        int status;
    } cases[] = {
#include "IndexCommandGoldens.inc"
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& argument : c.arguments)
            name += argument + " ";
        // In-process, then the real program as a user starts it, one process per command.
        for (const Run& result : {run(c.arguments), runProgram(c.arguments)}) {
            // The goldens hold "{HOME}" because the temporary folder's path is not known in
            // advance; it is filled in just before comparing.
            EXPECT_EQ(result.output, withHome(c.output)) << name;
            EXPECT_EQ(result.errors, withHome(c.errors)) << name;
            EXPECT_EQ(result.status, c.status) << name;
        }
    }
}

} // namespace
