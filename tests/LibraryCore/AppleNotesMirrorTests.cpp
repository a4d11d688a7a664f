// The mirror folder's place, the containment test, links back into the Notes app and the
// manifest's reading rules.
#include "../Support/ScopedVariable.hpp"
#include "../Support/TemporaryDirectory.hpp"
#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/NoteReader/PathPatterns.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace quillet {
namespace {

using Manifest = AppleNotesMirror::Manifest;
using testing::ScopedVariable;
using testing::TemporaryDirectory;

// XDG_DATA_HOME for one test, put back as it was afterwards.
struct DataHome : ScopedVariable {
    // A null pointer becomes nullopt, the unset variable, while "" stays a set but empty value.
    // The tests below need both, and building a std::string from a null pointer would be
    // undefined.
    explicit DataHome(const char* value)
        : ScopedVariable("XDG_DATA_HOME", value ? std::optional<std::string>(value) : std::nullopt) {}
};

TEST(AppleNotesMirror, FolderAndContainment) {
    // Unset first, so the expected paths under .local/share hold whatever the environment of the
    // test run says.
    DataHome unset(nullptr);
    EXPECT_EQ(AppleNotesMirror::directory("/home/ann"),
              "/home/ann/.local/share/cn.ferrow.quillet/备忘录.noindex");
    // The home folder is joined as text and not normalized: its own trailing slash stays, so the
    // result has two.
    EXPECT_EQ(AppleNotesMirror::directory("/home/ann/"),
              "/home/ann//.local/share/cn.ferrow.quillet/备忘录.noindex");
    // One place decides it: the scan roots and the note reader's privacy rule agree.
    EXPECT_EQ(ScanRuleMatcher::notesMirrorPath("/home/ann"), AppleNotesMirror::directory("/home/ann"));
    EXPECT_EQ(PathPatterns::appleNotesMirrorFolder("/home/ann"), AppleNotesMirror::directory("/home/ann"));

    // Containment goes by the folder's path plus a slash. The folder itself is therefore outside,
    // and so is the sibling whose name merely begins with the mirror's name ("…noindex2/n.md"); a
    // bare prefix comparison would let both in.
    const std::string mirror = AppleNotesMirror::directory("/home/ann");
    struct Case {
        std::string path;
        bool contained;
    } cases[] = {
        {mirror, false},
        {mirror + "/", true},
        {mirror + "2/n.md", false},
        {mirror + "/iCloud/n.md", true},
        {mirror + "/.attachments", true},
        {"/home/bob/.local/share/cn.ferrow.quillet/备忘录.noindex/n.md", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppleNotesMirror::contains(c.path, "/home/ann"), c.contained) << c.path;

    // The value depends on the machine, so all that can be asked of it is that it isn't empty.
    EXPECT_FALSE(AppleNotesMirror::userHome().empty());
}

TEST(AppleNotesMirror, TheMirrorLivesInTheSupportFolderOfTheIndexWhereverXDGPutsIt) {
    struct Case {
        const char* dataHome;
        std::string mirror;
    } cases[] = {
        {nullptr, "/home/ann/.local/share/cn.ferrow.quillet/备忘录.noindex"},
        {"/srv/ann data", "/srv/ann data/cn.ferrow.quillet/备忘录.noindex"},
        {"relative/data", "/home/ann/.local/share/cn.ferrow.quillet/备忘录.noindex"}, // not absolute: ignored
        {"", "/home/ann/.local/share/cn.ferrow.quillet/备忘录.noindex"},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so the variable is put back before the next case sets
        // it. Everything that asks for the mirror has to run inside this scope.
        DataHome data(c.dataHome);
        const std::string label = c.dataHome ? c.dataHome : "(unset)";
        EXPECT_EQ(AppleNotesMirror::directory("/home/ann"), c.mirror) << label;
        EXPECT_EQ(AppleNotesMirror::directory("/home/ann"),
                  LibraryLocation::supportFolder("/home/ann") + "/备忘录.noindex")
            << label;
        EXPECT_TRUE(AppleNotesMirror::contains(c.mirror + "/n.md", "/home/ann")) << label;
        // The scan reaches the mirror wherever it is, though it sits in a hidden folder.
        const ScanRuleMatcher matcher(ScanRules::defaultRules(), {"/home/ann", "/srv/ann data"}, "/home/ann");
        // The matcher is built while the variable is set and must arrive at the same folder as the
        // mirror itself. Otherwise the scan would treat the notes as files in an ordinary hidden
        // folder.
        EXPECT_EQ(matcher.notesMirror(), c.mirror) << label;
        EXPECT_TRUE(matcher.isIndexableFile(c.mirror + "/iCloud/n.md")) << label;
    }
    // For the current user the mirror and the index share one support folder.
    DataHome data("/srv/ann data");
    // defaultDatabasePath takes no home folder, so this comparison has to use the current user's.
    // The parent of the database file must be the folder that holds the mirror.
    EXPECT_EQ(AppleNotesMirror::directory(LibraryLocation::homeFolder()),
              std::filesystem::path(LibraryLocation::defaultDatabasePath()).parent_path().string() +
                  "/备忘录.noindex");
}

TEST(AppleNotesMirror, ManifestReading) {
    TemporaryDirectory temp;
    // Every call overwrites the same .manifest.json and reads it back. Manifest::load is given the
    // folder and finds the file name itself.
    const auto loaded = [&](const std::string& json) {
        temp.write(".manifest.json", json);
        return Manifest::load(temp.string());
    };
    // A folder that doesn't exist reads as an empty manifest and not as an error.
    EXPECT_EQ(Manifest::load((temp / "missing").string()), Manifest{});

    // Unknown keys such as "extra" are passed over. An accountID of null (B) and one that is left
    // out (C) both read as no account.
    const Manifest two = loaded(
        R"({"version":2,"extra":true,"notes":{"A":{"path":"x/A.md","modifiedAt":1.5,"accountID":"ACC","attachments":["a.png"]},)"
        R"("B":{"path":"B.md","modifiedAt":0,"accountID":null,"attachments":[]},"C":{"path":"C.md","modifiedAt":3,"attachments":[]}}})");
    EXPECT_EQ(two.version, 2);
    ASSERT_EQ(two.notes.size(), 3u);
    EXPECT_EQ(two.notes.at("A"), (Manifest::Entry{"x/A.md", 1.5, "ACC", {"a.png"}}));
    EXPECT_EQ(two.notes.at("B").accountID, std::nullopt);
    EXPECT_EQ(two.notes.at("C").accountID, std::nullopt);

    // One bad entry or field spoils the whole manifest. The result is the default value, never the
    // part that could still be read.
    const char* spoiled[] = {
        R"({"version":1,"notes":{"A":{"path":"A.md","modifiedAt":1}}})",                    // no attachments
        R"({"version":1,"notes":{"A":{"path":"A.md","modifiedAt":"1","attachments":[]}}})", // wrong type
        R"({"version":1,"notes":{"A":{"path":"A.md","modifiedAt":1,"attachments":[3]}}})",  // not names
        R"({"version":"1","notes":{}})",                                                    // version text
        R"({"notes":{}})",                                                                  // no version
        R"([1,2])",                                                                         // not an object
        "not json",
    };
    for (const char* json : spoiled)
        EXPECT_EQ(loaded(json), Manifest{}) << json;

    Manifest written;
    written.version = 1;
    // The time has a fraction on purpose: the comparison after the round trip is exact, so
    // encoding must not round it.
    written.notes["N"] = {"N.md", 978307200.123456, std::nullopt, {}};
    written.notes["M"] = {"a/M.md", 1, "ACC", {"x.png"}};
    const std::string encoded = written.encoded();
    // find and rfind agree when the key occurs once, but also when it is missing. The round trip
    // below rules out the second, since M would then lose its account.
    EXPECT_EQ(encoded.find("accountID"), encoded.rfind("accountID")); // once: only M has one
    // None of the values holds a space, so one found here could only come from spaced-out
    // formatting.
    EXPECT_EQ(encoded.find(' '), std::string::npos);
    EXPECT_EQ(loaded(encoded), written);
}

TEST(AppleNotesMirror, NoteLinks) {
    TemporaryDirectory temp;
    const std::string home = temp.string();
    const std::string mirror = AppleNotesMirror::directory(home);
    // No manifest has been written yet, so the identifier comes from the file name alone and the
    // link names no owner.
    EXPECT_EQ(AppleNotesMirror::noteURL("/anywhere/ABC-1.md", home), "applenotes:note/ABC-1");

    // temp.write is given a path relative to the temporary folder, so the home folder and the
    // slash after it are cut from the front of the mirror's path.
    temp.write(
        std::string(mirror.substr(home.size() + 1)) + "/.manifest.json",
        R"({"version":1,"notes":{"ABC-1":{"path":"ABC-1.md","modifiedAt":1,"accountID":"ACC 1","attachments":[]},)"
        R"("x.y":{"path":"x.y.md","modifiedAt":1,"attachments":[]}}})");
    // The identifier is the file name without its last extension: "x.y.md" gives x.y, and ".md"
    // stays whole because a leading dot starts no extension. An owner is added only when the
    // manifest has an account for that identifier, so x.y gets none. Blanks and non-ASCII bytes
    // are percent-encoded; the two characters of 笔记 become six escaped bytes. A path that ends in
    // a slash has no file name and gives no link.
    struct Case {
        std::string file;
        std::optional<std::string> url;
    } cases[] = {
        {mirror + "/iCloud/ABC-1.md", "applenotes:note/ABC-1?ownerIdentifier=ACC%201"},
        {"/elsewhere/x.y.md", "applenotes:note/x.y"},
        {"/elsewhere/ABC-2.md", "applenotes:note/ABC-2"},
        {"/elsewhere/.md", "applenotes:note/.md"},
        {"/elsewhere/", std::nullopt},
        {"/elsewhere/笔记.md", "applenotes:note/%E7%AC%94%E8%AE%B0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppleNotesMirror::noteURL(c.file, home), c.url) << c.file;
}

} // namespace
} // namespace quillet
