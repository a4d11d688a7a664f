// The menu bar's enabling rules and switching titles over a table of states.
#include "Views/AppCommands.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using ID = CommandID;
using Kind = AppModel::Phase::Kind;

// Checks the command table without a window or a model, by filling CommandState values by hand and
// asking AppCommands what is enabled and how titles read. Commands that share a rule are gathered
// in lists, so one expected flag speaks for a whole list. Every state in the table goes through
// the same chain of expectAll calls, which compare each command of a list with its flag. The other
// tests cover titles that change with the state and the completeness of the table itself.
const std::vector<ID> libraryOnly{ID::newNote, ID::importFiles,     ID::importLink, ID::record,
                                  ID::search,  ID::searchByMeaning, ID::allTags};
const std::vector<ID> documentOnly{ID::editSource, ID::rename, ID::compare, ID::feedAI, ID::find};
// Source mode separates these from the list above: a document is still open there, but its
// rendered form is not shown, so these go off while the others stay on.
const std::vector<ID> renderedDocumentOnly{ID::exportHTML, ID::exportPDF, ID::print};
// Expected on in every state below, even while loading or after a failure with no document.
const std::vector<ID> alwaysOn{ID::open,       ID::undo,       ID::redo,  ID::zoomIn, ID::zoomOut,
                               ID::actualSize, ID::rightPanel, ID::graph, ID::quit,   ID::settings,
                               ID::mainWindow, ID::cut,        ID::copy,  ID::paste};

// Walks the enum by number with the end included, so the format commands must stay contiguous from
// formatTitle to formatOutdent. A command inserted between the two joins the checks by itself.
std::vector<ID> formatIDs() {
    std::vector<ID> ids;
    for (int n = static_cast<int>(ID::formatTitle); n <= static_cast<int>(ID::formatOutdent); ++n)
        ids.push_back(static_cast<ID>(n));
    return ids;
}

// EXPECT lets the loop go on after a mismatch, so one run reports every deviating command of the
// list, with the state's name and the command's number.
void expectAll(const CommandState& state, const std::vector<ID>& ids, bool enabled, const char* name) {
    for (auto id : ids)
        EXPECT_EQ(AppCommands::isEnabled(id, state), enabled) << name << ": command " << static_cast<int>(id);
}

TEST(CommandState, EnablingRulesOverPhasesDocumentsModesAndScans) {
    struct Case {
        const char* name;
        CommandState state;
        // The rows below fill these flags by position, so a change of order here must be repeated
        // in every row.
        bool library, document, rendered, save, findAgain, scanItems, stop, markRead, format;
    };
    auto state = [](Kind phase, bool document, bool source, bool editor, bool findEmpty, bool scanning,
                    std::int64_t unread, std::int64_t changed) {
        CommandState s;
        s.phase = phase;
        s.hasDocument = document;
        s.isSourceMode = source;
        s.hasEditor = editor;
        s.findTextEmpty = findEmpty;
        s.scanRunning = scanning;
        s.unread = unread;
        s.changed = changed;
        // Formatting needs both. The live editing row has an editor but no source mode and expects
        // false; the source mode row has both and expects true.
        s.canFormat = source && editor;
        return s;
    };
    // Some rows separate conditions that often go together. Find again follows the kept text even
    // without a document. Mark all read is on with 0 unread and 2 changed, and also after a
    // failure with 3 unread. A running scan turns the two scan items off and stop on, and stop
    // works on the first-run page too.
    const Case cases[] = {
        {"loading", state(Kind::loading, false, false, false, true, false, 0, 0), false, false, false, false,
         false, false, false, false, false},
        {"first run while a scan runs", state(Kind::welcome, false, false, false, true, true, 0, 0), false,
         false, false, false, false, false, true, false, false},
        {"failed with unread counts", state(Kind::failed, false, false, false, true, false, 3, 0), false,
         false, false, false, false, false, false, true, false},
        {"library, no document, find text kept",
         state(Kind::library, false, false, false, false, false, 0, 0), true, false, false, false, true, true,
         false, false, false},
        {"library, rendered document", state(Kind::library, true, false, false, true, false, 0, 2), true,
         true, true, false, false, true, false, true, false},
        {"library, live editing", state(Kind::library, true, false, true, false, false, 0, 0), true, true,
         true, true, true, true, false, false, false},
        {"library, source mode", state(Kind::library, true, true, true, true, false, 0, 0), true, true, false,
         true, true, true, false, false, true},
        {"library during a scan", state(Kind::library, true, false, false, true, true, 1, 1), true, true,
         true, false, false, false, true, true, false},
    };
    for (const auto& c : cases) {
        expectAll(c.state, libraryOnly, c.library, c.name);
        expectAll(c.state, documentOnly, c.document, c.name);
        expectAll(c.state, renderedDocumentOnly, c.rendered, c.name);
        // Save follows the editor and not the document: the rendered row has a document but no
        // editor and expects false.
        expectAll(c.state, {ID::save}, c.save, c.name);
        expectAll(c.state, {ID::findNext, ID::findPrevious}, c.findAgain, c.name);
        expectAll(c.state, {ID::scanChanges, ID::scanFull}, c.scanItems, c.name);
        expectAll(c.state, {ID::stopScan}, c.stop, c.name);
        expectAll(c.state, {ID::markAllRead}, c.markRead, c.name);
        expectAll(c.state, formatIDs(), c.format, c.name);
        expectAll(c.state, alwaysOn, true, c.name);
    }
}

TEST(CommandState, SwitchingTitlesShowWhatAClickWillDo) {
    const CommandRow* editSource = nullptr;
    const CommandRow* rightPanel = nullptr;
    for (const auto& row : AppCommands::table()) {
        if (row.id == ID::editSource) editSource = &row;
        if (row.id == ID::rightPanel) rightPanel = &row;
    }
    // Both rows must have been found before they are dereferenced below.
    ASSERT_TRUE(editSource && rightPanel);
    CommandState state;
    EXPECT_EQ(AppCommands::title(*editSource, state), "编辑 Markdown 源码");
    EXPECT_EQ(AppCommands::title(*rightPanel, state), "显示右侧面板");
    state.isSourceMode = true;
    state.outlineVisible = true;
    EXPECT_EQ(AppCommands::title(*editSource, state), "回到排版视图");
    EXPECT_EQ(AppCommands::title(*rightPanel, state), "隐藏右侧面板");
    // The sidebar starts visible, unlike the right panel, so its title offers hiding before
    // anything has been switched.
    const CommandRow& sidebar = AppCommands::row(ID::sidebar);
    EXPECT_EQ(AppCommands::title(sidebar, state), "隐藏边栏");
    state.sidebarVisible = false;
    EXPECT_EQ(AppCommands::title(sidebar, state), "显示边栏");
}

TEST(CommandState, EveryCommandIsOneRowWithItsRuleAndItsAction) {
    // Relies on the ids running from 0 to commandCount - 1 without gaps.
    for (std::size_t n = 0; n < commandCount; ++n) {
        const auto id = static_cast<ID>(n);
        const CommandRow& row = AppCommands::row(id);
        EXPECT_EQ(row.id, id) << "command " << n;
        EXPECT_NE(row.isEnabled, nullptr) << row.title;
        EXPECT_NE(row.run, nullptr) << row.title;
        EXPECT_FALSE(QString::fromUtf8(row.title).isEmpty()) << "command " << n;
    }
    // The size check catches what a lookup by id cannot, such as a second row for an id that
    // already has one.
    EXPECT_EQ(AppCommands::table().size(), commandCount);
}

} // namespace
} // namespace quillet
