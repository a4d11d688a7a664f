/*
 * Pins down how a file on disk becomes a document record. FileStat::read turns a path into a
 * status record or nothing, and DocumentReader::read takes that record and returns a hash, a
 * title, a body and a flag for failed reads. The title comes from extractTitle when the text
 * yields one and otherwise from the file name. Each part can be absent on its own, so the tests
 * compare whole Content values where the combination matters.
 */
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "Platform/SHA256.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using quillet::testing::TemporaryDirectory;

TEST(DocumentReader, FileStatOfRegularFilesOnly) {
    TemporaryDirectory folder;
    const auto file = folder.write("a.md", "12345");
    std::filesystem::create_symlink(file, folder / "link.md");
    std::filesystem::create_directory(folder / "dir.md");

    const auto stat = FileStat::read(file.string());
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->size, 5);
    EXPECT_FALSE(stat->isPlaceholder);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(stat->fileKey, std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
    // A double holding present-day epoch seconds has steps of about 2.4e-7, so nanoseconds cannot
    // survive exactly and the comparison needs a tolerance.
    EXPECT_NEAR(stat->modifiedAt, static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9,
                1e-6);

    std::filesystem::rename(file, folder / "b.md");
    EXPECT_EQ(FileStat::read((folder / "b.md").string())->fileKey, stat->fileKey) << "survives a rename";
    // The link points to a regular file and is still refused, so the status describes the link
    // itself and not its target.
    EXPECT_FALSE(FileStat::read((folder / "link.md").string()));
    EXPECT_FALSE(FileStat::read((folder / "dir.md").string()));
    EXPECT_FALSE(FileStat::read((folder / "missing.md").string()));
}

TEST(DocumentReader, ReadLimitsAndUnreadableFiles) {
    TemporaryDirectory folder;
    // With no heading to use, the title is the file name minus its last extension: "notes.v2.md"
    // gives "notes.v2".
    const auto empty = DocumentReader::read(*FileStat::read(folder.write("notes.v2.md", "").string()));
    EXPECT_EQ(empty, (DocumentReader::Content{SHA256::hex(""), "notes.v2", std::nullopt}));

    // The size limit is decided on the status record, before the file is opened.
    auto stat = *FileStat::read(folder.write("big.md", "# Big\n").string());
    // The file on disk holds 6 bytes; the record alone claims 16 MiB. That size is still read, one
    // byte more is not, and then the title falls back from "Big" to "big".
    stat.size = 16 * 1024 * 1024;
    EXPECT_EQ(DocumentReader::read(stat).title, "Big");
    stat.size += 1;
    EXPECT_EQ(DocumentReader::read(stat), (DocumentReader::Content{std::nullopt, "big", std::nullopt}));

    // The length 4 is explicit because the data starts with a NUL, which would end a plain C
    // string at once.
    const auto binary = DocumentReader::read(
        *FileStat::read(folder.write("b.md", std::string("\0\xFF\xFE\x01", 4)).string()));
    EXPECT_TRUE(binary.hash);
    EXPECT_FALSE(binary.body);
    EXPECT_EQ(binary.title, "b");

    auto gone = *FileStat::read(folder.write("gone.md", "x").string());
    std::filesystem::remove(gone.path);
    // A file over the limit is left unread on purpose; one that cannot be opened is a failed read.
    EXPECT_EQ(DocumentReader::read(gone),
              (DocumentReader::Content{std::nullopt, "gone", std::nullopt, std::nullopt, true}));

    // These bytes are GB 18030 and invalid as UTF-8; title and body both come back converted to
    // UTF-8.
    const auto gb =
        DocumentReader::read(*FileStat::read(folder.write("gb.md", "# \xD6\xD0\xCE\xC4\n").string()));
    EXPECT_EQ(gb.title, "中文");
    EXPECT_EQ(gb.body, "# 中文\n");
}

TEST(DocumentReader, BodyIsCutAtOneMebibyte) {
    TemporaryDirectory folder;
    const std::size_t limit = 1024 * 1024;
    const auto ascii =
        DocumentReader::read(*FileStat::read(folder.write("a.md", std::string(limit + 1, 'a')).string()));
    EXPECT_EQ(ascii.body, std::string(limit, 'a'));

    // "é" takes two bytes, so the file is limit + 1 bytes long and the cut leaves half a
    // character, which becomes U+FFFD. The hash still covers the whole file.
    const std::string cutInside = std::string(limit - 1, 'a') + "é"; // the boundary splits "é"
    const auto cut = DocumentReader::read(*FileStat::read(folder.write("b.md", cutInside).string()));
    EXPECT_EQ(cut.body, std::string(limit - 1, 'a') + "\uFFFD");
    EXPECT_EQ(cut.hash, SHA256::hex(cutInside));
}

TEST(DocumentReader, ExtractTitle) {
    std::string lines200, lines201;
    for (int k = 0; k < 200; ++k)
        lines200 += "text\n";
    lines201 = lines200 + "text\n";
    // A front matter title beats any heading, even when it cleans to nothing. A fence is closed by
    // its own marker: inside "~~~" the "```" line changes nothing, so "# still fenced" is skipped.
    const struct {
        std::string text;
        std::optional<std::string> title;
    } cases[] = {
        {"# Hello\nbody", "Hello"},
        {"  # Indented ##  \n", "Indented"},
        {"# Title\r\nbody", "Title"},
        {"# **\n# Later", std::nullopt}, // the first heading decides even when it cleans to nothing
        {"# \n# Found", "Found"},        // a number sign and a space alone is no heading
        {"## Sub\n#NoSpace\nSub\n---\n", std::nullopt},
        {"Setext title\n=====\n", "Setext title"},
        {"\n=====\n", std::nullopt},
        {"```\n# not this\n```\n# This", "This"},
        {"~~~\n# no\n```\n# still fenced\n~~~\n# Yes", "Yes"},
        {"---\ntitle: **Plan** ##\n---\n# Other", "Plan"},
        {"---\ntitle: \"**\"\n---\n# Heading", std::nullopt},
        {"---\nauthor: x\n---\n# From body", "From body"},
        {"# `code` and **bold**", "code and bold"},
        // Links keep their words, images go unless nothing else is left.
        {"# [libcbor](https://github.com/PJK/libcbor)", "libcbor"},
        {"# Tool [![Build](https://ci/badge.svg)](https://ci) ![v](x.svg)", "Tool"},
        {"# ![Logo](logo.png)", "Logo"},
        {"# [a (b)](https://x/(y)) and [c]", "a (b) and [c]"},
        {"# [unclosed](https://x", "[unclosed](https://x"},
        {"# [**Bold** name](u)", "Bold name"},
        {lines200 + "# On line 200", "On line 200"},
        {lines201 + "# On line 201", std::nullopt},
        {"# " + std::string(250, 'x'), std::string(200, 'x')},
        {"no heading at all", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentReader::extractTitle(c.text), c.title) << c.text.substr(0, 60);

    // The heading sits on the second line, well inside the line limit, so the character limit is
    // what hides it.
    std::string far(20000, 'x');
    EXPECT_EQ(DocumentReader::extractTitle(far + "\n# Beyond"), std::nullopt)
        << "only 20,000 characters count";
}
