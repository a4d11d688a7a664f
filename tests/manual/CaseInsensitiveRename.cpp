// Renaming a note on a file system that ignores letter case, through the service on real files
// and a real index. It needs such a folder, named by QUILLET_CASE_INSENSITIVE_FOLDER:
// case_insensitive_rename.sh beside this file mounts a FUSE view of one and runs this program.
// Not a ctest suite: the machines that run the suites may not offer FUSE.
#include "LibraryCore/ServiceSupport.hpp"

#include <cstdlib>
#include <fstream>
#include <set>

using namespace quillet;
using namespace quillet::testing;

TEST(ServiceRename, OnAFileSystemIgnoringCaseAChangeOfCaseRenamesTheFileItself) {
    const char* folder = std::getenv("QUILLET_CASE_INSENSITIVE_FOLDER");
    ASSERT_NE(folder, nullptr) << "QUILLET_CASE_INSENSITIVE_FOLDER is not set";
    const std::filesystem::path root = folder;
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(root / name, std::ios::binary) << text;
        return (root / name).string();
    };
    const auto listed = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            names.insert(entry.path().filename().string());
        return names;
    };
    ServiceHarness h;
    LibraryService& service = h.open();
    const auto plan = service.indexFile(write("plan.md", "mine\n"));
    const auto other = service.indexFile(write("Other.md", "other\n"));
    const auto linking = service.indexFile(write("notes.md", "see [[plan]]\n"));
    ASSERT_TRUE(plan && other && linking);
    ASSERT_TRUE(std::filesystem::exists(root / "PLAN.md")) << "the folder does not ignore case";

    // "Plan.md" is found, and it is this very file: the name changes case, nothing is replaced.
    const auto result = service.renameDocument(plan->id, "Plan");
    EXPECT_EQ(result.document.id, plan->id);
    EXPECT_EQ(result.document.path, (root / "Plan.md").string());
    EXPECT_EQ(result.updatedDocuments, 1);
    EXPECT_EQ(listed(), (std::set<std::string>{"Plan.md", "Other.md", "notes.md"}));
    EXPECT_EQ(TemporaryDirectory::read((root / "Plan.md").string()), "mine\n");
    EXPECT_EQ(TemporaryDirectory::read(linking->path), "see [[Plan]]\n");

    // The watcher may still report the old spelling, which still opens the file: it is no
    // document of its own.
    service.indexFile((root / "plan.md").string());
    const auto paths = Database(h.databasePath())
                           .query("SELECT path FROM documents ORDER BY path", {},
                                  [](const Statement::Row& row) { return row.text(0); });
    EXPECT_EQ(paths, (std::vector<std::string>{(root / "Other.md").string(), (root / "Plan.md").string(),
                                               (root / "notes.md").string()}));

    // "other.md" is found too, but it is another file: refused, both kept.
    EXPECT_EQ(writeErrorOf([&] { service.renameDocument(plan->id, "other"); }),
              DocumentWriter::WriteError::alreadyExists);
    EXPECT_EQ(listed(), (std::set<std::string>{"Plan.md", "Other.md", "notes.md"}));
    EXPECT_EQ(TemporaryDirectory::read(other->path), "other\n");
    EXPECT_EQ(TemporaryDirectory::read((root / "Plan.md").string()), "mine\n");
}
