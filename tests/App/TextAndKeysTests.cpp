// The "~" helper, the Linux key names and words, and the menu bar's table of keys.
#include "Views/AppCommands.hpp"
#include "Views/PlatformText.hpp"
#include "Support/TildePath.hpp"

#include <gtest/gtest.h>
#include <set>

namespace quillet {
namespace {

TEST(TildePath, OnlyWholeFolderNamesCount) {
    // The two results differ only for the home folder itself, where rootTitle adds words to the
    // "~". A slash at the end of either path makes no difference, and an empty home abbreviates
    // nothing.
    struct Case {
        const char* path;
        const char* home;
        const char* abbreviated;
        const char* rootTitle;
    } cases[] = {
        {"/home/al", "/home/al", "~", "用户目录（~）"},
        {"/home/al/", "/home/al", "~", "用户目录（~）"},
        {"/home/al/notes/x.md", "/home/al", "~/notes/x.md", "~/notes/x.md"},
        // A plain prefix test would give "~ice/x".
        {"/home/alice/x", "/home/al", "/home/alice/x", "/home/alice/x"},
        {"/home/al/x", "/home/al/", "~/x", "~/x"},
        {"/srv/docs", "/home/al", "/srv/docs", "/srv/docs"},
        {"/home", "/home/al", "/home", "/home"},
        {"/etc/x", "/", "~/etc/x", "~/etc/x"},
        {"/home/al/x", "", "/home/al/x", "/home/al/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TildePath::abbreviated(c.path, c.home), QString::fromUtf8(c.abbreviated))
            << c.path << " in " << c.home;
        EXPECT_EQ(TildePath::rootTitle(c.path, c.home), QString::fromUtf8(c.rootTitle))
            << c.path << " in " << c.home;
    }
}

TEST(PlatformText, ModifierSymbolsBecomeLinuxKeys) {
    // Modifiers come out as Ctrl, Alt, Shift whatever order the symbols have. ⌘ takes Ctrl, so ⌃
    // beside it becomes Alt, as ⌥ does: two different symbol keys can meet on one Linux key, which
    // the table test below would catch.
    struct Case {
        const char* symbols;
        const char* linux;
    } cases[] = {
        {"⌘N", "Ctrl+N"},
        {"⇧⌘I", "Ctrl+Shift+I"},
        {"⌥⇧⌘I", "Ctrl+Alt+Shift+I"},
        {"⌃⌘I", "Ctrl+Alt+I"},
        {"⌥⌘G", "Ctrl+Alt+G"},
        {"⌘'", "Ctrl+'"},
        {"⌘]", "Ctrl+]"},
        {"⌘=", "Ctrl+="},
        {"⌘,", "Ctrl+,"},
        {"⌘0", "Ctrl+0"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatformText::keyText(PlatformText::keySequence(QString::fromUtf8(c.symbols))), c.linux)
            << c.symbols;
}

TEST(PlatformText, HelpTextsNameLinuxKeysAndPlaces) {
    // Only the key symbols and the known place names are replaced; the sentence around them stays
    // as it is.
    EXPECT_EQ(PlatformText::localized("新建笔记（⌘N）"), "新建笔记（Ctrl+N）");
    EXPECT_EQ(PlatformText::localized("按 ⇧⌘K 按意思搜索"), "按 Ctrl+Shift+K 按意思搜索");
    EXPECT_EQ(PlatformText::localized("在 Finder 中显示"), "在文件管理器中显示");
    EXPECT_EQ(PlatformText::localized("在系统设置里打开"), "在设置里打开");
    EXPECT_EQ(PlatformText::localized("没有快捷键的句子"), "没有快捷键的句子");
    // Names from outside keep their ampersands visible in menus.
    EXPECT_EQ(PlatformText::menuTitle("R&D 笔记"), "R&&D 笔记");
}

TEST(AppCommandsTable, EveryKeyIsUniqueAndNoneIsTakenByTheDesktop) {
    std::set<QString> seen;
    // The input method's Unicode and emoji entries; a layout-dependent shifted digit; "show
    // the desktop" on some desktops.
    const std::set<QString> taken{"Ctrl+Shift+U", "Ctrl+.",       "Ctrl+;",
                                  "Ctrl+Shift+7", "Ctrl+Shift+9", "Ctrl+Alt+D"};
    for (const auto& row : AppCommands::table()) {
        auto key = AppCommands::key(row);
        if (key.isEmpty()) {
            // An empty key is right only for a row that has none; otherwise its symbols could not
            // be translated.
            EXPECT_STREQ(row.key, "") << row.title << " lost its key";
            // Rows without a key must not reach the set, where the second of them would count as a
            // duplicate.
            continue;
        }
        auto text = PlatformText::keyText(key);
        // insert() reports false in `second` when the text is already there, that is, when two
        // commands share a key.
        EXPECT_TRUE(seen.insert(text).second) << text.toStdString() << " twice (" << row.title << ")";
        // Compared as text, so the entries in `taken` must be spelled as keyText writes them, with
        // Shift last among the modifiers.
        EXPECT_FALSE(taken.contains(text)) << text.toStdString() << " (" << row.title << ")";
    }
    // Keys the desktop leaves alone keep their plain translation.
    auto keyOf = [](CommandID id) {
        for (const auto& row : AppCommands::table())
            if (row.id == id) return PlatformText::keyText(AppCommands::key(row));
        // A command missing from the table gives an empty text, which fails the comparisons below.
        return QString();
    };
    EXPECT_EQ(keyOf(CommandID::importLink), "Ctrl+Alt+Shift+I");
    EXPECT_EQ(keyOf(CommandID::rightPanel), "Ctrl+Alt+I");
    EXPECT_EQ(keyOf(CommandID::graph), "Ctrl+Alt+G");
    EXPECT_EQ(keyOf(CommandID::formatStrong), "Ctrl+B");
    EXPECT_EQ(keyOf(CommandID::settings), "Ctrl+,");
    EXPECT_EQ(keyOf(CommandID::quit), "Ctrl+Q");
}

} // namespace
} // namespace quillet
