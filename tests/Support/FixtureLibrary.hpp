// A small library written as the application would leave it: Markdown files under a home
// folder and their index at the tool's default place for that home. Shared by the command
// tests and the helper program the MCP client test starts.
#pragma once

#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Store/Database.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace quillet::testing {

struct FixtureLibrary {
    // 2025-03-07T09:05:02Z, so listed times never depend on when the test ran.
    static constexpr double modifiedAt = 1741338302;

    // The index file of `home` when XDG_DATA_HOME is not set.
    static std::string databasePath(const std::string& home) {
        return home + "/" + LibraryLocation::supportRelativePath + "/Index.sqlite";
    }

    // A page-sized note for paging: 120 numbered lines, longer than one page of the MCP tool.
    static std::string longBody() {
        std::string body = "# 长文\n";
        for (int line = 1; line <= 120; ++line)
            body += "第 " + std::to_string(line) + " 行：随手记下的内容。\n";
        return body;
    }

    static void write(const std::string& home) {
        std::filesystem::create_directories(std::filesystem::path(databasePath(home)).parent_path());
        LibraryIndex index(databasePath(home), [] { return modifiedAt; });
        add(index, home, "notes/季度计划.md",
            "# 季度计划\n本季度的目标是发布命令行工具。\n参见 [[Roadmap]]。\n");
        add(index, home, "notes/Roadmap.md",
            "# Roadmap\nShip the command line tool.\nSee [[季度计划]] and [[Missing#Goals]].\n");
        add(index, home, "notes/长文.md", longBody());
        add(index, home, "Private/Diary.md", "# Diary\nThe command line tool diary, see [[Roadmap]].\n");
        index.addTag("计划", {index.fingerprint(home + "/notes/季度计划.md")->id,
                              index.fingerprint(home + "/notes/Roadmap.md")->id});
        Database db(databasePath(home));
        db.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
               {std::string("privacy.excludedPatterns"), std::string("[\"Private/\"]")});
    }

private:
    static void add(LibraryIndex& index, const std::string& home, const std::string& relative,
                    const std::string& body) {
        std::filesystem::path file = std::filesystem::path(home) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << body;
        auto time = std::chrono::file_clock::from_sys(
            std::chrono::sys_seconds(std::chrono::seconds(static_cast<long long>(modifiedAt))));
        std::filesystem::last_write_time(file, time);
        DocumentUpsert upsert;
        upsert.file = *FileStat::read(file.string());
        upsert.content = DocumentReader::read(upsert.file);
        index.apply({upsert}, {});
    }
};

} // namespace quillet::testing
