/*
 * Runs RecordingStore against a real folder in a temporary directory and checks how it picks ids,
 * lists, saves, trashes and finds its default location. Each test gets a new fixture whose store
 * points at a folder that does not exist until something writes into it. Tests plant files through
 * `temp` and look at the same folder through the store, so the folder on disk is what ties the two
 * together. Tests that trash something first point XDG_DATA_HOME into the temporary directory,
 * because that decides where the moved files land.
 */
#include "../Support/ScopedVariable.hpp"
#include "../Support/TemporaryDirectory.hpp"
#include "../Support/Unprivileged.hpp"
#include "LibraryCore/Recordings/RecordingStore.hpp"
#include "Platform/Trash.hpp"
#include "RecordingFixtures.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillet;
using quillet::testing::makeRecording;
using quillet::testing::march1st0030UTC;
using quillet::testing::ScopedVariable;
using quillet::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// Ids are local times: the tests run in a zone with a known offset.
class RecordingStoreTest : public ::testing::Test {
protected:
    // The zone is eight hours ahead of UTC, so 00:30 UTC on 1 March becomes an id starting with
    // "2025-03-01 083000".
    ScopedVariable zone{"TZ", "Asia/Shanghai"};
    TemporaryDirectory temp;
    // Members are built in declaration order, so `temp` has to stay above `store`, which takes its
    // path from it.
    RecordingStore store{(temp / "Documents/Quillet 录音").string()};
};

std::vector<std::string> idsOf(const std::vector<Recording>& recordings) {
    std::vector<std::string> ids;
    for (const auto& recording : recordings)
        ids.push_back(recording.id);
    return ids;
}

} // namespace

TEST_F(RecordingStoreTest, NewIDsCountOnlyTakenMetadataFiles) {
    // The fraction must be cut, not rounded: 00:30:00.9 still belongs to second 00, so the id ends
    // in 083000 and not 083001.
    const Date start{march1st0030UTC + 0.9};
    EXPECT_EQ(store.newID(start), "2025-03-01 083000");
    // An audio file alone does not take its name.
    temp.write("Documents/Quillet 录音/2025-03-01 083000.caf", "audio");
    EXPECT_EQ(store.newID(start), "2025-03-01 083000");

    // Asking for an id reserves nothing; only the saved metadata file takes it. That is why the
    // answer moves on to " 2" and " 3" after each save and not after each call.
    store.save(makeRecording(store.newID(start)));
    EXPECT_EQ(store.newID(start), "2025-03-01 083000 2");
    store.save(makeRecording(store.newID(start)));
    EXPECT_EQ(store.newID(start), "2025-03-01 083000 3");
}

TEST_F(RecordingStoreTest, ListsReadableRecordingsNewestFirstAndLeavesTheRestAlone) {
    const std::string folder = store.folder();
    EXPECT_TRUE(store.list().empty()); // no folder yet

    store.save(makeRecording("older", march1st0030UTC));
    store.save(makeRecording("newer", march1st0030UTC + 60));
    // Well-formed JSON that lacks the members of a recording is skipped and does not make list()
    // fail.
    temp.write("Documents/Quillet 录音/a.json", R"({"not": "a recording"})");
    // The text is a readable record, so b.JSON and c.txt can only be passed over because of their
    // names. If either were read, "newer" would be listed more than once.
    const std::string upper = TemporaryDirectory::read(store.metadataURL("newer"));
    temp.write("Documents/Quillet 录音/b.JSON", upper);
    temp.write("Documents/Quillet 录音/c.txt", upper);
    // A folder with a matching name must be skipped too, since it cannot be read as a file.
    fs::create_directories(folder + "/folder.json");
    std::string unknownState = TemporaryDirectory::read(store.metadataURL("older"));
    // Seven is the length of "ready" with its quotes, so only the state value changes. If the
    // writer stopped producing that text, find would return npos and replace would throw.
    unknownState.replace(unknownState.find("\"ready\""), 7, "\"paused\"");
    const auto unknown = temp.write("Documents/Quillet 录音/d.json", unknownState);

    EXPECT_EQ(idsOf(store.list()), (std::vector<std::string>{"newer", "older"}));
    // Listing must not rewrite or remove a file it cannot read: the unknown state is still there
    // byte for byte.
    EXPECT_EQ(TemporaryDirectory::read(unknown), unknownState);
}

TEST_F(RecordingStoreTest, EqualStartTimesKeepTheListingOrderAndACopyListsTwice) {
    store.save(makeRecording("same", march1st0030UTC));
    // The record inside copy.json still has the id "same", so two files now lead to two listed
    // recordings with one id.
    fs::copy_file(store.metadataURL("same"), store.folder() + "/copy.json");
    store.save(makeRecording("other", march1st0030UTC));

    std::vector<std::string> listingOrder;
    // The order of a directory_iterator is unspecified, so the expected order is taken from the
    // folder itself. All three start times are equal, and sorting by time must leave such entries
    // in the order they were found.
    for (const auto& entry : fs::directory_iterator(store.folder()))
        if (entry.path().extension() == ".json")
            listingOrder.push_back(entry.path().filename() == "other.json" ? "other" : "same");
    EXPECT_EQ(idsOf(store.list()), listingOrder);

    // Saving the copy's record writes the file named after its id, not the copy.
    Recording edited = store.list().front();
    // The first entry may be "same" or "other", depending on the folder order. Either one already
    // has a file named after its id, so saving replaces that file and the count stays at three.
    edited.title = "改过";
    store.save(edited);
    EXPECT_EQ(store.list().size(), 3u);
}

TEST_F(RecordingStoreTest, TheFirstSaveCreatesTheFolderAndASecondSaveReplacesTheFile) {
    Recording recording = makeRecording();
    store.save(recording);
    recording.title = "第二版";
    store.save(recording);

    // Comparing the whole list of names also shows that saving leaves no temporary file next to
    // the metadata.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(store.folder()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"2025-03-01 083000.json"});
    EXPECT_EQ(store.list(), std::vector<Recording>{recording});
}

TEST_F(RecordingStoreTest, ASaveThatCannotEncodeKeepsThePreviousFile) {
    Recording recording = makeRecording();
    store.save(recording);
    const std::string before = TemporaryDirectory::read(store.metadataURL(recording.id));

    // NaN has no JSON form. Encoding has to fail before the existing file is touched, or the last
    // good version would be lost.
    recording.duration = std::nan("");
    EXPECT_THROW(store.save(recording), Recording::EncodingError);
    EXPECT_EQ(TemporaryDirectory::read(store.metadataURL(recording.id)), before);
    // The distance to a default-constructed iterator counts the entries; one means that the failed
    // save left nothing extra behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.folder()), fs::directory_iterator()), 1);
}

TEST_F(RecordingStoreTest, UnsafeIDsAndExtensionsAreNeverWrittenOrTrashed) {
    const ScopedVariable dataHome("XDG_DATA_HOME", (temp / "data").string());
    // The store folder lies two levels below the temporary directory, so the id "../../x" would
    // resolve to exactly this file.
    const auto outside = temp.write("x.json", "keep");
    // This is the target of the bad extension below: "ok.m4a/../../../x" first climbs back to the
    // store folder, then two levels up, and ends at x.
    const auto outsideAudio = temp.write("x", "keep");
    const std::string folder = store.folder();
    fs::create_directories(folder);

    // The length of 3 keeps the zero byte inside the last id; without it the string would end
    // after "a".
    for (const std::string& id :
         std::vector<std::string>{"../../x", "/abs", ".hidden", std::string("a\0b", 3)}) {
        Recording recording = makeRecording(id);
        EXPECT_THROW(store.save(recording), Recording::EncodingError) << id;
        EXPECT_THROW(store.trash(recording), Recording::EncodingError) << id;
    }
    Recording badExtension = makeRecording("ok");
    badExtension.audioExtension = "m4a/../../../x";
    EXPECT_THROW(store.trash(badExtension), Recording::EncodingError);
    EXPECT_THROW(store.save(badExtension), Recording::EncodingError);

    // A planted metadata file whose id climbs out of the folder is not listed.
    temp.write("Documents/Quillet 录音/planted.json",
               R"({"audioExtension":"json","createdAt":"2025-03-01T00:30:00Z",
        "duration":1,"id":"../../x","marks":[],"segments":[],"state":"ready","title":"t"})");
    // With the id "../../x" and the extension "json", the audio path of the planted record would
    // be the outside x.json, so trashing a listed entry could move that file.
    EXPECT_TRUE(store.list().empty());
    EXPECT_EQ(TemporaryDirectory::read(outside), "keep");
    EXPECT_EQ(TemporaryDirectory::read(outsideAudio), "keep");
    // The one entry is planted.json, so none of the refused saves wrote into the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(RecordingStoreTest, TrashMovesAudioThenMetadataAndSkipsMissingFiles) {
    const ScopedVariable dataHome("XDG_DATA_HOME", (temp / "data").string());
    const Recording both = makeRecording("both");
    store.save(both);
    temp.write("Documents/Quillet 录音/both.m4a", "audio");
    store.trash(both);
    EXPECT_EQ(TemporaryDirectory::read(temp / "data/Trash/files/both.m4a"), "audio");
    EXPECT_TRUE(fs::exists(temp / "data/Trash/files/both.json"));
    EXPECT_TRUE(store.list().empty());

    // No audio is written for this recording. The missing file must not stop its metadata from
    // being moved.
    const Recording audioGone = makeRecording("audio-gone");
    store.save(audioGone);
    EXPECT_NO_THROW(store.trash(audioGone));
    EXPECT_TRUE(fs::exists(temp / "data/Trash/files/audio-gone.json"));

    // With neither file present, trash() does nothing and reports no error.
    EXPECT_NO_THROW(store.trash(makeRecording("never-saved")));
    EXPECT_FALSE(fs::exists(temp / "data/Trash/files/never-saved.json"));
}

TEST_F(RecordingStoreTest, AFailedAudioMoveKeepsTheMetadata) {
    // The user may not move files out of the recordings folder, so the audio cannot go.
    const Recording recording = makeRecording();
    store.save(recording);
    temp.write("Documents/Quillet 录音/2025-03-01 083000.m4a", "audio");
    fs::create_directories(temp / "data");
    // The execute bits let another user pass through the temporary directory to the folders below
    // it.
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The trash location is writable for everyone, so a failure can only come from the recordings
    // folder.
    fs::permissions(temp / "data", fs::perms::all);
    // Others may read this folder but not write to it. Moving a file out changes its folder, so
    // the move needs write permission there even if the file itself is writable.
    fs::permissions(store.folder(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                        fs::perms::group_read | fs::perms::others_read);
    // Root's folder stops the unprivileged child; any other user takes away its own write bit.
    if (::geteuid() != 0) fs::permissions(store.folder(), fs::perms::owner_write, fs::perm_options::remove);
    quillet::testing::runUnprivileged([&] {
        ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        // The audio goes first, so its failure ends trash() before the metadata is touched. In the
        // other order the audio could stay behind without the record that names it.
        EXPECT_THROW(store.trash(recording), TrashError);
        EXPECT_TRUE(fs::exists(store.metadataURL(recording.id)));
        EXPECT_TRUE(fs::exists(store.audioURL(recording)));
    });
    // Without the write bit, an ordinary user could not delete the files in this folder when the
    // temporary directory is cleared.
    fs::permissions(store.folder(), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(RecordingStoreTest, DefaultFolderIsInsideTheUsersDocumentsFolder) {
    const std::string home = temp.string();
    const ScopedVariable homeVariable("HOME", home);
    // With no XDG_CONFIG_HOME, the lookup uses .config under HOME, which is where the next line
    // writes.
    const ScopedVariable configHome("XDG_CONFIG_HOME", std::nullopt);
    temp.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    EXPECT_EQ(RecordingStore::defaultFolder(), home + "/文档/Quillet 录音");
    // The second answer must follow the removal of the file, so defaultFolder() cannot keep its
    // first result.
    fs::remove(temp / ".config/user-dirs.dirs");
    EXPECT_EQ(RecordingStore::defaultFolder(), home + "/Documents/Quillet 录音");
}
