/*
 * Checks where the installer puts the link to the command-line tool, when it reports that PATH
 * must change, and what it may overwrite. Each test uses a temporary home folder, and those that
 * depend on PATH set it for their own duration. Links are judged by their stored text, so the
 * tools they name need not exist.
 */
#include "QuilletCLI/CLIInstaller.hpp"
#include "Support/ScopedVariable.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace quillet;
using quillet::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// Sets PATH for one test and puts the old value back.
struct PathVariable : quillet::testing::ScopedVariable {
    explicit PathVariable(const std::string& value) : ScopedVariable("PATH", value) {}
};

} // namespace

TEST(CLIInstaller, FallsBackToTheHomeBinFolderAndSaysWhenPATHLacksIt) {
    TemporaryDirectory home;
    const std::string tool = "/opt/Quillet/quillet";
    const std::string folder = home.string() + "/.local/bin";
    struct Case {
        std::string path;
        bool needsPath;
    } cases[] = {
        {"/usr/bin:/bin", true},
        {"/usr/bin:" + folder, false},
        {"/usr/bin:" + folder + "/", true}, // the same folder written differently does not count
        {"", true},
    };
    // From the second round on, the link of the round before is already there, so this also covers
    // installing over one's own link.
    for (const Case& c : cases) {
        PathVariable path(c.path);
        CLIInstaller::Installation installed =
            CLIInstaller::install(tool, home.string(), {"/nonexistent/bin"});
        EXPECT_EQ(installed.link, folder + "/quillet");
        EXPECT_EQ(installed.needsPath, c.needsPath) << c.path;
        // read_symlink returns the stored destination without following it, which works although
        // nothing exists there.
        EXPECT_EQ(fs::read_symlink(installed.link), tool);
    }
    EXPECT_EQ(CLIInstaller::installedLink(tool, home.string()), folder + "/quillet");
    EXPECT_EQ(CLIInstaller::installedLink("/elsewhere/quillet", home.string()), std::nullopt);
}

TEST(CLIInstaller, AWritableGivenFolderIsChosenAndNeedsNoPATHChange) {
    TemporaryDirectory home;
    fs::create_directories(home / "shared/bin");
    PathVariable path("/usr/bin");
    // The first folder was never created and is passed over for the second. PATH names neither,
    // yet needsPath stays false for a folder given by the caller.
    auto installed = CLIInstaller::install("/new/quillet", home.string(),
                                           {(home / "missing").string(), (home / "shared/bin").string()});
    EXPECT_EQ(installed.link, (home / "shared/bin/quillet").string());
    EXPECT_FALSE(installed.needsPath);
    // The fallback folder must not be created when it is not used.
    EXPECT_FALSE(fs::exists(home / ".local/bin"));
}

TEST(CLIInstaller, ReplacesOnlyLinks) {
    TemporaryDirectory home;
    fs::path link = home / ".local/bin/quillet";
    fs::create_directories(link.parent_path());
    fs::create_symlink("/old/quillet", link);
    CLIInstaller::install("/new/quillet", home.string(), {});
    EXPECT_EQ(fs::read_symlink(link), "/new/quillet");

    // Removes the link itself, not what it points to.
    fs::remove(link);
    fs::create_symlink("../../opt/quillet", link);
    EXPECT_EQ(CLIInstaller::installedLink("/opt/quillet", home.string()), std::nullopt)
        << "a link is found only when its stored destination is the same text";

    fs::remove(link);
    home.write(".local/bin/quillet", "my own script");
    // Caught by hand rather than with EXPECT_THROW, so that the error code and the path it names
    // can be checked too. ADD_FAILURE does not throw, so the content check below runs in either
    // case.
    try {
        CLIInstaller::install("/new/quillet", home.string(), {});
        ADD_FAILURE() << "replaced a regular file";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
        EXPECT_EQ(error.path1(), link);
    }
    EXPECT_EQ(TemporaryDirectory::read(link), "my own script");
}
