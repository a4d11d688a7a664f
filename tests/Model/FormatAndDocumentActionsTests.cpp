// The shared display texts of dates and folders against a fixed clock in zh_CN, and what the
// document commands put on the clipboard or offer to open a file with.
#include "LibraryCore/Links/LinkKey.hpp"
#include "Support/ClipboardText.hpp"
#include "Support/Format.hpp"
#include "Support/OpenWith.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <QLocale>
#include <gtest/gtest.h>

namespace quillet::testing {
namespace {

// Switches the process-wide default locale to zh_CN before each test and back to the C locale
// afterwards, so the Chinese texts expected here do not depend on the machine and later tests are
// unaffected.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(FormatTest, DatesAreJustNowRelativeWithinAWeekThenTheDay) {
    // 2024-03-12 12:00 UTC: a week earlier is noon on the 5th in every zone within ±11 hours.
    const Date now{1710244800};
    // Each row's fault names the mistake it guards against and is printed when the row fails.
    struct Case {
        double secondsAgo;
        QString text;
        const char* fault;
    } cases[] = {
        {0, "刚刚", "the present moment"},
        {59, "刚刚", "a minute boundary off by one"},
        {-3600, "刚刚", "a future date (a clock ahead) given as a relative phrase"},
        {60, "1分钟前", "exactly a minute ago left as just now"},
        {3 * 3600 + 59 * 60, "3小时前", "hours rounded up instead of counted whole"},
        {604799, "6天前", "the last second of the week shown as a day"},
        {604800, "2024/3/5", "exactly seven days still relative, or a padded month and day"},
    };
    // The offset is subtracted, so -3600 gives a date one hour ahead of now. 604800 seconds is 7 ×
    // 86400 and lands on March 5, the first offset that must give a calendar day; one second less
    // is still 6 whole days.
    for (const auto& c : cases)
        EXPECT_EQ(Format::date(now.addingTimeInterval(-c.secondsAgo), now), c.text) << c.fault;
}

TEST(FormatLocation, ProjectsByNameOtherFoldersWithTheHomeAsTilde) {
    const QString home = "/home/ann";
    struct Case {
        std::string path;
        std::optional<std::string> root, name;
        QString text;
        const char* fault;
    } cases[] = {
        {"/home/ann/a.md", {}, {}, "~", "a note in the home folder itself"},
        {"/home/ann/notes/a.md", {}, {}, "~/notes", "the home folder not shortened"},
        {"/home/anna/a.md", {}, {}, "/home/anna", "a neighbour of the home folder taken for it"},
        {"/srv/docs/a.md", {}, {}, "/srv/docs", "a folder outside the home changed"},
        {"/home/ann/code/app/README.md", "/home/ann/code/app", "app", "app",
         "a document in the project root"},
        {"/home/ann/code/app/docs/api/x.md", "/home/ann/code/app", "app", "app/docs/api",
         "the folder below the project root lost"},
        {"/home/ann/code/application/x.md", "/home/ann/code/app", "app", "app",
         "a folder that merely starts with the root's letters cut into \"lication\""},
        {"/home/ann/code/app/x.md", "/home/ann/code/app", {}, "~/code/app", "a root without a name"},
    };
    for (const auto& c : cases) {
        // A fresh record per row, with only the path and the two project fields set, so nothing
        // carries over from the row before.
        DocumentRecord record;
        record.path = c.path;
        record.projectRoot = c.root;
        record.projectName = c.name;
        EXPECT_EQ(Format::location(record, home), c.text) << c.fault;
    }
}

DocumentRecord recordAt(const std::string& path) {
    DocumentRecord record;
    record.path = path;
    return record;
}

// Builds a link index from paths alone, with ids counting up from 1. Paths with the same key share
// one candidate list, which is how two files called Plan.md become an ambiguous name.
LinkTargetIndex indexOf(const std::vector<std::string>& paths) {
    std::unordered_map<std::string, std::vector<LinkCandidate>> byKey;
    std::vector<std::string> names;
    std::int64_t id = 0;
    for (const auto& path : paths) {
        byKey[LinkKey::forFile(path)].push_back({++id, path, std::nullopt, DocumentTier::primary, true});
        // Takes what follows the last slash and cuts it at the last dot: "/p/a/Plan.md" gives
        // "Plan.md", then "Plan". A name shared by two paths is added twice.
        const std::string file = path.substr(path.rfind('/') + 1);
        names.push_back(file.substr(0, file.rfind('.')));
    }
    return LinkTargetIndex(std::move(byKey), LinkTargetIndex::sortedNames(std::move(names)));
}

TEST(ClipboardText, PathsAndWikiLinksOnePerLineWithoutATrailingBreak) {
    EXPECT_EQ(ClipboardText::paths({recordAt("/p/a.md")}), "/p/a.md");
    EXPECT_EQ(ClipboardText::paths({recordAt("/p/a.md"), recordAt("/p/b c.md")}), "/p/a.md\n/p/b c.md");

    // Plan.md exists in folders a and b, so a link to it needs the folder to be told apart, while
    // 周报 is unique.
    const auto index = indexOf({"/p/a/Plan.md", "/p/b/Plan.md", "/p/notes/周报.md"});
    EXPECT_EQ(ClipboardText::links({recordAt("/p/notes/周报.md")}, index), "[[周报]]")
        << "a unique name links by the name alone";
    EXPECT_EQ(ClipboardText::links({recordAt("/p/b/Plan.md"), recordAt("/p/notes/周报.md")}, index),
              "[[b/Plan|Plan]]\n[[周报]]")
        << "a shared name carries the longer target before \"|\"";
}

TEST(ClipboardText, SourceIsTheDecodedTextOrNothing) {
    TemporaryDirectory folder;
    const std::string note = folder.write("note.md", "\xEF\xBB\xBF# 标题\n正文\n").string();
    EXPECT_EQ(ClipboardText::source(recordAt(note)), QString("# 标题\n正文\n")) << "the byte-order mark kept";

    // The length is given because the bytes contain zeros. Without it the view would end at the
    // first zero and the fixture would be 5 bytes long instead of 8.
    const std::string binary =
        folder.write("binary.md", std::string_view("\x89PNG\xFF\x00\x00\x01", 8)).string();
    EXPECT_EQ(ClipboardText::source(recordAt(binary)), std::nullopt) << "binary bytes put on the clipboard";
    EXPECT_EQ(ClipboardText::source(recordAt((folder / "missing.md").string())), std::nullopt);
}

TEST(OpenWith, TheDefaultApplicationComesFirstAndOnlyOnce) {
    using App = OpenWith::Application;
    const std::vector<App> all{{"gedit.desktop", "Gedit"}, {"code.desktop", "Code"}, {"vim.desktop", "Vim"}};
    // Reduces the applications to their ids, so a failed comparison shows the order directly.
    const auto ids = [](const std::vector<App>& apps) {
        QStringList out;
        for (const auto& app : apps)
            out << app.id;
        return out;
    };
    // With no default application the given order is kept.
    EXPECT_EQ(ids(OpenWith::ordered(all, std::nullopt)),
              QStringList({"gedit.desktop", "code.desktop", "vim.desktop"}));
    // The default moves from second place to first and is not repeated at its old place; the
    // others keep their order.
    EXPECT_EQ(ids(OpenWith::ordered(all, App{"code.desktop", "Code"})),
              QStringList({"code.desktop", "gedit.desktop", "vim.desktop"}));
    // A default that is missing from the list is still offered.
    EXPECT_EQ(ids(OpenWith::ordered({}, App{"code.desktop", "Code"})), QStringList({"code.desktop"}));
}

} // namespace
} // namespace quillet::testing
