/*
 * Checks how preferences are read, defaulted, stored and protected on disk, and when the model's
 * setters send their change signals. The tests plant raw values or use the typed setters, then
 * read back through stored(), the typed getters or a new model; whatever a model should pick up
 * has to be stored before makeModel(). The observation tests attach spies to a finished model and
 * count signals for equal and for changed values.
 */
#include "LibraryCore/Models/ScanRules.hpp"
#include "ModelTestSupport.hpp"

#include <QSignalSpy>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace quillet::testing {
namespace {

using PreferencesTest = ModelTest;

// Goes past the typed getters and their defaults. A key that was never written gives an invalid
// QVariant, which is how the tests tell "not stored" from "stored as the default".
QVariant stored(const char* key) {
    return Preferences::settings().value(key);
}

TEST_F(PreferencesTest, FirstStartWithNothingStoredTakesTheDefaultsAndFixesTheFirstRunFilter) {
    auto& created = makeModel();
    EXPECT_EQ(created.configuration().roots, std::vector<std::string>{home});
    EXPECT_EQ(created.configuration().rules, ScanRules::defaultRules());
    EXPECT_EQ(created.configuration().filter, ImportFilter::firstRun());
    // Written at once, so a later start with an index keeps the first-run choice.
    ASSERT_TRUE(Preferences::storedText("scan.filter"));
    // Compared after decoding, so the check does not depend on how the JSON text is laid out.
    EXPECT_EQ(decodeJSONText<ImportFilter>(*Preferences::storedText("scan.filter")),
              ImportFilter::firstRun());
    EXPECT_EQ(created.aiSettings(), AISettings());
    EXPECT_EQ(created.searchMode(), SearchMode::keyword);
    EXPECT_EQ(created.sort(), DocumentSort::modified);
    EXPECT_EQ(created.loadedLimit(), 300);
    EXPECT_EQ(created.sidebarSelection(), SidebarItem());
    EXPECT_EQ(created.phase(), AppModel::Phase::loading());
    auto documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    EXPECT_EQ(Preferences::newNoteFolder(), documents + "/Quillet");
    // Unlike the filter, default rules are not written at the start.
    EXPECT_FALSE(stored("scan.rules").isValid());
    // The settings file written for the first time is the user's alone.
    Preferences::settings().sync();
    struct stat info {};
    const auto file = QSettings(Preferences::organisation, Preferences::application).fileName().toStdString();
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner and nothing
    // to the group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The settings hold the folders the user scans and excludes: they are the user's alone, also
// when an earlier version wrote them readable by every local user.
TEST_F(PreferencesTest, TheSettingsFileIsTheOwnersAloneFromItsFirstWrite) {
    const std::string file =
        QSettings(Preferences::organisation, Preferences::application).fileName().toStdString();
    const std::string folder = std::filesystem::path(file).parent_path().string();
    std::filesystem::create_directories(folder);
    // Set explicitly because the umask and an already existing folder would otherwise decide the
    // mode. The test needs a start that is too open.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    {
        // The block closes the stream, so the text is on disk before the mode is changed and the
        // file is read.
        std::ofstream earlier(file);
        earlier << "[General]\nsearch.mode=semantic\n";
    }
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // Shows that the planted file is the one Preferences reads. Without this, the mode checks
    // could pass on a different file.
    EXPECT_EQ(Preferences::searchMode(), SearchMode::semantic);
    Preferences::setSearchMode(SearchMode::keyword);
    Preferences::settings().sync();
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The folder is tightened from 0755 to 0700; the owner keeps the execute bit, which is needed
    // to enter it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(Preferences::searchMode(), SearchMode::keyword);
}

// The filter chosen for a missing key depends on whether an index exists: firstRun() without one,
// as in the first test, and defaultFilter() with one. The choice is stored on reading, so it does
// not change later.
TEST_F(PreferencesTest, WithAnIndexFileAndNoStoredFilterTheDefaultFilterIsChosenAndStored) {
    writeLibrary({});
    Preferences::setFilter(ImportFilter::firstRun());
    // Removing a firstRun() value that was just stored makes sure the result comes from the index
    // file and not from what was there before.
    Preferences::settings().remove("scan.filter");
    EXPECT_EQ(Preferences::filter(), ImportFilter::defaultFilter());
    EXPECT_EQ(decodeJSONText<ImportFilter>(*Preferences::storedText("scan.filter")),
              ImportFilter::defaultFilter());
}

// Storing the default means storing nothing: rules() then falls back to the defaults in the code
// instead of a saved copy of them.
TEST_F(PreferencesTest, RulesEqualToTheDefaultRemoveTheKey) {
    ScanRules custom = ScanRules::defaultRules();
    custom.excluded.push_back("Archive");
    Preferences::setRules(custom);
    EXPECT_EQ(Preferences::rules(), custom);
    Preferences::setRules(ScanRules::defaultRules());
    EXPECT_FALSE(stored("scan.rules").isValid());
    EXPECT_EQ(Preferences::rules(), ScanRules::defaultRules());
}

// Reading must neither fail nor repair. "Semantic" differs from the valid "semantic" in its
// capital alone, so raw values are matched by exact case; the incomplete settings record is
// dropped as a whole, so enabled does not survive either.
TEST_F(PreferencesTest, UndecodableOrForeignValuesReadAsDefaultsAndStayStored) {
    struct Case {
        const char* key;
        QVariant value;
    };
    // A settings record missing one key, text that is no JSON, and raw values of no case.
    std::vector<Case> cases = {
        {"ai.settings", QString("{\"enabled\":true}")},
        {"scan.rules", QString("not json")},
        {"search.mode", QString("Semantic")},
        {"list.sort", QString("date")},
    };
    // Written directly, since the typed setters could not produce such values.
    for (const auto& entry : cases)
        Preferences::settings().setValue(entry.key, entry.value);
    auto& created = makeModel();
    EXPECT_EQ(created.aiSettings(), AISettings());
    EXPECT_EQ(created.configuration().rules, ScanRules::defaultRules());
    EXPECT_EQ(created.searchMode(), SearchMode::keyword);
    EXPECT_EQ(created.sort(), DocumentSort::modified);
    // Starting the model must leave the foreign values as they were, so a default that was merely
    // read is not written over them.
    for (const auto& entry : cases)
        EXPECT_EQ(stored(entry.key), entry.value) << entry.key;
}

TEST_F(PreferencesTest, RecordsRoundTripAsTheirJSONText) {
    AISettings settings;
    settings.enabled = true;
    settings.excludedPatterns = {"私密", ".ssh"};
    Preferences::setAISettings(settings);
    EXPECT_EQ(Preferences::aiSettings(), settings);
    // Plain JSON text in the file, readable by anyone who opens it.
    auto text = stored("ai.settings").toString().toStdString();
    // The match is literal: it would fail if the writer added blanks or escaped the Chinese
    // characters.
    EXPECT_NE(text.find("\"excludedPatterns\":[\"私密\",\".ssh\"]"), std::string::npos) << text;
}

// --- the observation rule -------------------------------------------------------------------

using ObservationTest = ModelTest;

TEST_F(ObservationTest, AnEqualValueSendsNoSignalButTheHandlerStillRuns) {
    auto& created = makeModel();
    // The spies are attached after the model is built, so signals sent during construction are not
    // counted.
    QSignalSpy sortSpy(&created, &AppModel::sortChanged);
    QSignalSpy limitSpy(&created, &AppModel::loadedLimitChanged);
    // Moves the limit away from 300, so that the reset by the sort handler becomes visible.
    created.setLoadedLimit(900);
    created.setSort(DocumentSort::modified); // the current value
    EXPECT_EQ(sortSpy.count(), 0);
    // The handler ran: it stored the order and reset paging.
    EXPECT_EQ(stored("list.sort").toString(), "modified");
    EXPECT_EQ(created.loadedLimit(), 300);
    // One signal for 300 to 900 and one for the reset from 900 to 300.
    EXPECT_EQ(limitSpy.count(), 2);

    QSignalSpy summarySpy(&created, &AppModel::summaryChanged);
    // Equal to the summary the new model already holds, so no signal may follow.
    created.setSummary(LibrarySummary());
    EXPECT_EQ(summarySpy.count(), 0);
    LibrarySummary changed;
    changed.total = 1;
    created.setSummary(changed);
    EXPECT_EQ(summarySpy.count(), 1);
}

// These setters do not compare: each call signals, even with the same value again. Listeners must
// therefore cope with repeated signals that bring nothing new.
TEST_F(ObservationTest, ValuesWithoutEqualityAndInPlaceChangesAlwaysSignal) {
    auto& created = makeModel();
    QSignalSpy noteSpy(&created, &AppModel::newNoteRequestChanged);
    QSignalSpy linkSpy(&created, &AppModel::linkIndexChanged);
    QSignalSpy importSpy(&created, &AppModel::importProgressChanged);
    QSignalSpy editorSpy(&created, &AppModel::editorChanged);

    AppModel::NewNoteRequest request;
    request.title = "新笔记";
    created.setNewNoteRequest(request);
    created.setNewNoteRequest(request); // equal in every field, id included
    EXPECT_EQ(noteSpy.count(), 2);
    created.setLinkIndex(LinkTargetIndex());
    EXPECT_EQ(linkSpy.count(), 1);
    created.setImportProgress(AppModel::ImportProgress{3, 1, "a.docx"});
    created.setImportProgress(AppModel::ImportProgress{3, 1, "a.docx"});
    EXPECT_EQ(importSpy.count(), 2);
    // Signals as well, although no editor was set in this test.
    created.setEditor(nullptr);
    EXPECT_EQ(editorSpy.count(), 1);
}

} // namespace
} // namespace quillet::testing
