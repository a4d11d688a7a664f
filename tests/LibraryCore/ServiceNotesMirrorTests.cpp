// The Apple Notes mirror as the library service runs it over a synthetic Notes container: the
// mirror becomes a scan root whose notes are indexed with their own source, reports arrive as
// events, excluding the notes removes the folder, and the command-line tool keeps mirrored
// notes private.
#include "ChildRun.hpp"
#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "NoteStoreBuilder.hpp"
#include "ServiceSupport.hpp"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::ServiceHarness;

bool isNotesReport(const LibraryEvent& event) {
    return event.kind() == LibraryEvent::Kind::appleNotesSynced;
}

TEST(ServiceNotesMirror, MirrorsIndexesAndRemovesTheNotes) {
    ServiceHarness h;
    const auto container = h.temp() / "container";
    testing::NoteStoreBuilder db(container);
    const auto account = db.account("ACC", "iCloud");
    db.note({.id = "NOTE-1",
             .folder = db.folder("日记", {}, account),
             .body = testing::storedBody(testing::noteMessage("斑马鱼观察\n今天的斑马鱼很活跃\n", {}))});
    db.note({.id = "LOCKED", .locked = true});
    h.notesContainer = container.string();

    std::filesystem::create_directories(h.temp() / "docs");
    LibraryConfiguration importing{
        {(h.temp() / "docs").string()}, ScanRules::defaultRules(), ImportFilter::defaultFilter()};
    importing.filter.excludedSources.erase(DocumentSource::appleNotes);
    const std::string mirror = AppleNotesMirror::directory(h.home());
    const std::string note = mirror + "/日记/NOTE-1.md";

    LibraryService& service = h.open(importing);
    EXPECT_EQ(service.currentConfiguration().roots.back(), mirror);
    service.start();
    const auto synced = h.waitForEvent(isNotesReport, 10s);
    ASSERT_TRUE(synced);
    EXPECT_EQ(*synced->as<AppleNotesReport>(), (AppleNotesReport{1, 1, 0, std::nullopt}));
    ASSERT_TRUE(std::filesystem::exists(note));

    h.scan(ScanMode::full);
    EXPECT_EQ(h.column(note, "source"), "appleNotes");

    // The command-line tool refuses to hand out a mirrored note. It finds the index in the
    // support folder that holds the mirror, as the application's own would be.
    const std::filesystem::path support = std::filesystem::path(mirror).parent_path();
    std::filesystem::create_symlink(h.databasePath(), support / "Index.sqlite");
    const std::string output = (h.temp() / "read.txt").string();
    bench::ChildOptions options;
    options.output = output;
    options.environment = {"HOME=" + h.home(), "XDG_DATA_HOME=" + support.parent_path().string()};
    bench::runChild({QUILLET_CLI_PATH, "read", note}, options);
    EXPECT_EQ(testing::TemporaryDirectory::read(output).find("斑马鱼"), std::string::npos)
        << testing::TemporaryDirectory::read(output);

    // A change of the database reaches the mirror through the watch.
    db.note({.id = "NOTE-2", .body = testing::storedBody(testing::noteMessage("第二篇\n", {}))});
    const auto again = h.waitForEvent(isNotesReport, 15s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->as<AppleNotesReport>()->notes, 2);

    LibraryConfiguration excluding = importing;
    excluding.filter.excludedSources.insert(DocumentSource::appleNotes);
    service.update(excluding);
    EXPECT_FALSE(std::filesystem::exists(mirror));
    EXPECT_EQ(service.currentConfiguration().roots, std::vector<std::string>{(h.temp() / "docs").string()});
}

} // namespace
} // namespace quillet
