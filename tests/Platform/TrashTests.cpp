/*
 * Checks moving a file to the trash and the error for a file that is not there. XDG_DATA_HOME
 * points into a temporary folder, so the trash is built there and not in the user's own data
 * folder.
 */
#include "../Support/ScopedVariable.hpp"
#include "../Support/TemporaryDirectory.hpp"
#include "Platform/Trash.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace quillet;
using quillet::testing::ScopedVariable;
using quillet::testing::TemporaryDirectory;

// Each test runs in a process of its own, so the data folder set here is the one GIO uses.
TEST(Trash, MovesAFileIntoTheUsersTrashWithItsRestoreInformation) {
    TemporaryDirectory temp;
    const ScopedVariable dataHome("XDG_DATA_HOME", (temp / "data").string());
    const auto file = temp.write("notes/会议.md", "# 会议\n");

    Trash::moveToTrash(file.string());

    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(TemporaryDirectory::read(temp / "data/Trash/files/会议.md"), "# 会议\n");
    EXPECT_TRUE(std::filesystem::exists(temp / "data/Trash/info/会议.md.trashinfo"));
}

TEST(Trash, AMissingFileFailsWithTheSystemsDescription) {
    TemporaryDirectory temp;
    const ScopedVariable dataHome("XDG_DATA_HOME", (temp / "data").string());
    try {
        Trash::moveToTrash((temp / "missing.md").string());
        // FAIL returns from the test and does not throw a TrashError, so the handler below sees
        // only what moveToTrash threw.
        FAIL() << "no error";
    } catch (const TrashError& error) {
        EXPECT_STRNE(error.what(), "");
    }
}
