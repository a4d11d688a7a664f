/*
 * Checks the atomic file writer on a real temporary folder, once with a filler that succeeds and
 * once with one that throws halfway, by looking at the target's content, mode, time and
 * neighbours.
 */
#include "../Support/TemporaryDirectory.hpp"
#include "Platform/AtomicFile.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace quillet;
using quillet::testing::TemporaryDirectory;

namespace {

std::size_t entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

// Content written piece by piece replaces the file whole, keeps its permission bits and the
// time the filler set; a filler that fails leaves the old file and no temporary one.
TEST(AtomicFile, AFilledFileReplacesTheTargetWholeOrNotAtAll) {
    TemporaryDirectory temp;
    const auto target = temp.write("folder/copy.bin", "old");
    // An unusual mode, so that a new file with default permissions would be noticed.
    std::filesystem::permissions(target, std::filesystem::perms(0640));

    AtomicFile::write(target.string(), [&](int fd) {
        for (const char* piece : {"first ", "second"})
            AtomicFile::writeAll(fd, piece, target.string());
        // The access time is left alone and the modification time is set last, because each write
        // to the file would move it again.
        const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
        ASSERT_EQ(::futimens(fd, times), 0);
    });
    EXPECT_EQ(TemporaryDirectory::read(target), "first second");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_mtim.tv_sec, 1'000'000'000);

    EXPECT_THROW(AtomicFile::write(target.string(),
                                   [&](int fd) {
                                       AtomicFile::writeAll(fd, "half", target.string());
                                       throw std::runtime_error("the source went away");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(TemporaryDirectory::read(target), "first second");
    // Only the target is left in its folder, so neither call left a temporary file behind.
    EXPECT_EQ(entries(target.parent_path()), 1u);
}
