// The connections page with the real client configuration and installer in a home folder of
// the test's own, holding a Cursor folder, and a fake "claude" program on PATH: what each row
// says before and after the files are read, one client's connection with the others held back,
// the shared copy buttons, the tool's installation and its PATH hint, and a client program that
// hangs or fails while the window keeps answering.
#include "Support/ScopedVariable.hpp"
#include "ViewTestSupport.hpp"
#include "Views/IntegrationsView/IntegrationsView.hpp"
#include "Views/Spinner.hpp"
#include "Views/SystemServices.hpp"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <sys/stat.h>

namespace quillet::testing {
namespace {

// Keeps copied text in memory, so a test can read back what a copy button put there without
// touching the desktop's clipboard; openURL drops its argument, so no browser starts.
class ClipboardDouble final : public SystemServices {
public:
    QString clipboardText() override { return text; }
    void setClipboardText(const QString& value) override { text = value; }
    void openURL(const QUrl&) override {}
    QString text;
};

// The longest the event loop went without running a 10 ms timer while `condition` was awaited.
struct LoopProbe {
    // Each tick stores the milliseconds since the tick before, because restart() returns the
    // elapsed time and starts again from zero. An idle loop gives gaps of about 10; if a slot
    // blocked the thread for 1500 ms, the next tick would record roughly 1500. The lambda holds
    // this, so the probe has to stay where it was built.
    LoopProbe() {
        clock.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, clock.restart()); });
        timer.start();
    }
    QElapsedTimer clock;
    QTimer timer;
    qint64 longest = 0;
};

class IntegrationsTest : public ChineseViewTest {
protected:
    // The base class goes first because everything after it builds on home. Only Cursor gets a
    // folder, which is why the other clients can be expected to read as not detected.
    void SetUp() override {
        ChineseViewTest::SetUp();
        std::filesystem::create_directories(home + "/.cursor");
        std::filesystem::create_directories(home + "/bin");
        std::filesystem::create_directories(home + "/app");
        std::ofstream(tool()) << "#!/bin/sh\n";
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null, so that case becomes an empty string.
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The test's bin folder comes first, so the fake claude is found before one installed on
        // the machine.
        searchPath.emplace("PATH", home + "/bin:" + savedPath);
        fakeClaude("exit 0");
    }
    // Undoes SetUp in reverse: the view goes while PATH and the home folder are still the test's
    // own, then PATH, then the base.
    void TearDown() override {
        view.reset();
        searchPath.reset();
        ChineseViewTest::TearDown();
    }

    std::string tool() const { return home + "/app/quillet"; }
    // Truncating lets a test replace the script SetUp wrote. The temporary stream closes at the
    // end of its statement, so the script is complete and no longer open for writing before it is
    // run; a new file has no execute permission until chmod grants it.
    void fakeClaude(const std::string& body) {
        const std::string path = home + "/bin/claude";
        std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
    }
    // Builds a fresh view and clipboard; the returned reference is good until the next call or
    // TearDown. Nothing is read from disk on the test's behalf here, so a test that needs the real
    // state calls refreshed() next.
    IntegrationsView& page(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        view = std::make_unique<IntegrationsView>(tool(), home);
        clipboard = std::make_shared<ClipboardDouble>();
        view->presenter().services = clipboard;
        // The limit is captured by value because the presenter keeps this function after page()
        // has returned.
        view->presenter().tune = [limit](MCPClientConfig& config) { config.commandTimeLimit = limit; };
        return *view;
    }
    // A failed ASSERT_TRUE leaves only this helper, not the calling test, which runs on and
    // reports its own failures too.
    void refreshed(IntegrationsView& shown) {
        shown.presenter().refresh();
        ASSERT_TRUE(waitUntil([&] { return !shown.presenter().isRefreshing(); }));
    }
    // Waits for the action and for any refresh as well, since the row texts are checked right
    // afterwards. The 60 s allowance leaves room for a claude command that uses its full 30 s.
    void finished(IntegrationsView& shown) {
        ASSERT_TRUE(
            waitUntil([&] { return !shown.presenter().busy() && !shown.presenter().isRefreshing(); }, 60000));
    }
    // A file that cannot be opened reads as an empty string.
    std::string read(const std::string& relative) {
        std::ifstream in(home + "/" + relative);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // PATH without the test's bin folder, kept so that a test can compose a different search path
    // from it.
    std::string savedPath;
    // Optional, so that it can start in SetUp once home is known and end in TearDown at a chosen
    // moment.
    std::optional<quillet::testing::ScopedVariable> searchPath;
    std::unique_ptr<IntegrationsView> view;
    std::shared_ptr<ClipboardDouble> clipboard;
};

TEST_F(IntegrationsTest, RowsSayWhatTheClientFilesHold) {
    IntegrationsView& shown = page();
    for (MCPClient client : allMCPClients()) {
        EXPECT_EQ(shown.clientRow(client).status->text(), "未连接");
        EXPECT_EQ(shown.clientRow(client).action->text(), "一键连接");
        EXPECT_TRUE(shown.clientRow(client).action->isEnabled());
    }
    refreshed(shown);
    // A missing Claude desktop folder disables the button, while Claude Code keeps its button,
    // since it is connected by running a program rather than by editing a file in a known folder.
    const auto& desktop = shown.clientRow(MCPClient::claudeDesktop);
    EXPECT_EQ(desktop.status->text(), "没有检测到 Claude 桌面版");
    EXPECT_FALSE(desktop.action->isEnabled());
    EXPECT_EQ(shown.clientRow(MCPClient::claudeCode).status->text(), "没有检测到 Claude Code");
    EXPECT_TRUE(shown.clientRow(MCPClient::claudeCode).action->isEnabled()) << "its program may be there";
    EXPECT_EQ(shown.clientRow(MCPClient::cursor).status->text(), "未连接");

    // The entry exists but its command is not tool(), so the row must offer to reconnect instead
    // of reading as connected or as absent.
    std::ofstream(home + "/.cursor/mcp.json")
        << R"({"mcpServers":{"quillet":{"command":"/old/place/quillet","args":["mcp"]}}})";
    refreshed(shown);
    EXPECT_EQ(shown.clientRow(MCPClient::cursor).status->text(), "配置指向旧位置的 Quillet，重新连接即可");
    EXPECT_EQ(shown.clientRow(MCPClient::cursor).action->text(), "重新连接");
}

TEST_F(IntegrationsTest, ConnectingCursorHoldsTheOtherRowsBackThenReportsAndBacksUp) {
    IntegrationsView& shown = page();
    refreshed(shown);
    shown.clientRow(MCPClient::cursor).action->click();
    // No events run between the click and these checks, so the busy state has to be set within the
    // click itself. The page is never shown, so isVisible() would be false regardless;
    // isVisibleTo() asks whether the spinner would appear along with the page.
    EXPECT_TRUE(shown.clientRow(MCPClient::cursor).spinner->isVisibleTo(&shown));
    EXPECT_TRUE(shown.clientRow(MCPClient::cursor).row->isEnabled());
    for (MCPClient other : {MCPClient::claudeDesktop, MCPClient::claudeCode, MCPClient::codex})
        EXPECT_FALSE(shown.clientRow(other).row->isEnabled());
    finished(shown);
    EXPECT_EQ(shown.messageLabel()->text(), "已更新 Cursor 的配置。在 Cursor 的设置 → MCP 里确认已启用。");
    EXPECT_EQ(shown.clientRow(MCPClient::cursor).status->text(),
              "已连接 · 在 Cursor 的设置 → MCP 里确认已启用");
    EXPECT_EQ(shown.clientRow(MCPClient::cursor).action->text(), "断开");
    EXPECT_FALSE(shown.clientRow(MCPClient::cursor).spinner->isVisibleTo(&shown));
    EXPECT_TRUE(shown.clientRow(MCPClient::codex).row->isEnabled());
    // The quotes make this match the whole JSON string, not a longer path that merely contains the
    // tool's.
    EXPECT_NE(read(".cursor/mcp.json").find("\"" + tool() + "\""), std::string::npos)
        << read(".cursor/mcp.json");
    // SetUp made the folder but no mcp.json, so there was nothing to back up.
    EXPECT_FALSE(std::filesystem::exists(home + "/.cursor/mcp.json.quillet-backup"));

    // Goes through the presenter because the row's button now disconnects. This time a file
    // exists, so the write must leave a backup.
    shown.presenter().connectClient(MCPClient::cursor);
    finished(shown);
    EXPECT_TRUE(std::filesystem::exists(home + "/.cursor/mcp.json.quillet-backup"));

    shown.clientRow(MCPClient::cursor).action->click(); // 断开
    finished(shown);
    EXPECT_EQ(shown.clientRow(MCPClient::cursor).status->text(), "未连接");
}

TEST_F(IntegrationsTest, AFileThatIsNotJSONIsLeftAloneAndSaysSo) {
    std::ofstream(home + "/.cursor/mcp.json") << "{ not json";
    IntegrationsView& shown = page();
    refreshed(shown);
    shown.clientRow(MCPClient::cursor).action->click();
    finished(shown);
    EXPECT_EQ(shown.messageLabel()->text().toStdString(),
              "配置文件格式不对，没有改动：" + home + "/.cursor/mcp.json。请手动粘贴配置");
    EXPECT_EQ(read(".cursor/mcp.json"), "{ not json");
}

TEST_F(IntegrationsTest, CopyButtonsWithTheSameTextReadCopiedTogether) {
    IntegrationsView& shown = page();
    shown.clientRow(MCPClient::claudeDesktop).copy->click();
    // Claude desktop, Cursor and the page's own snippet share this text, so one copy marks all
    // three; Codex has a different one and stays unmarked.
    EXPECT_EQ(clipboard->text, shown.presenter().snippet());
    EXPECT_EQ(shown.clientRow(MCPClient::claudeDesktop).copy->text(), "已复制");
    EXPECT_EQ(shown.clientRow(MCPClient::cursor).copy->text(), "已复制");
    EXPECT_EQ(shown.snippetCopyButton()->text(), "已复制");
    EXPECT_EQ(shown.clientRow(MCPClient::codex).copy->text(), "复制配置");
    // Copying another text moves the mark, so the earlier three buttons return to their usual
    // label.
    shown.clientRow(MCPClient::claudeCode).copy->click();
    EXPECT_EQ(clipboard->text.toStdString(), "claude mcp add --scope user quillet -- " + tool() + " mcp");
    EXPECT_EQ(shown.clientRow(MCPClient::claudeCode).copy->text(), "已复制");
    EXPECT_EQ(shown.clientRow(MCPClient::claudeDesktop).copy->text(), "复制配置");
    EXPECT_EQ(shown.snippetCopyButton()->text(), "复制配置");
}

TEST_F(IntegrationsTest, InstallingIntoAFolderOffThePathGivesThePathHint) {
    IntegrationsView& shown = page();
    refreshed(shown);
    EXPECT_EQ(shown.installButton()->text(), "安装命令行工具");
    shown.installButton()->click();
    // Checked with no wait, so installing has to finish within the click. PATH holds home/bin here
    // but not home/.local/bin, hence the hint.
    EXPECT_EQ(shown.messageLabel()->text(),
              "已安装到 ~/.local/bin/quillet。这个目录还不在 PATH 里，在 ~/.bashrc 里加一行 export "
              "PATH=\"$HOME/.local/bin:$PATH\" 后重开终端。");
    EXPECT_EQ(shown.cliStatusLabel()->text(), "已安装：~/.local/bin/quillet");
    EXPECT_EQ(shown.installButton()->text(), "重新安装");
    EXPECT_EQ(std::filesystem::read_symlink(home + "/.local/bin/quillet").string(), tool());

    // With the target folder on PATH, installing over the existing link succeeds and the hint
    // disappears.
    searchPath->set(home + "/.local/bin:" + savedPath);
    shown.installButton()->click();
    EXPECT_EQ(shown.messageLabel()->text(), "已安装，在终端里输入 quillet 试试。");

    // The link has to go first: opening its path for writing would follow it and overwrite the
    // tool itself. The regular file put in its place belongs to the user, and installing must
    // refuse to replace it.
    std::filesystem::remove(home + "/.local/bin/quillet");
    std::ofstream(home + "/.local/bin/quillet") << "mine";
    shown.installButton()->click();
    EXPECT_TRUE(shown.messageLabel()->text().startsWith("安装失败："))
        << shown.messageLabel()->text().toStdString();
    EXPECT_EQ(read(".local/bin/quillet"), "mine");
}

TEST_F(IntegrationsTest, AClaudeThatNeverEndsTimesOutWhileTheWindowKeepsAnswering) {
    // exec turns the shell into sleep, so ending the process leaves no sleeping child behind.
    fakeClaude("exec sleep 600");
    IntegrationsView& shown = page(std::chrono::milliseconds(1500));
    refreshed(shown);
    // Created after the refresh, so only the click and the wait for claude are measured.
    LoopProbe probe;
    shown.clientRow(MCPClient::claudeCode).action->click();
    finished(shown);
    EXPECT_EQ(shown.messageLabel()->text(), "添加失败：等待超时。请复制命令到终端里运行");
    // Waiting for the tool on this thread would stall it for the whole 1.5 s; a busy machine
    // may hold the process back for a few hundred milliseconds on its own.
    EXPECT_LT(probe.longest, 750) << "the event loop stalled";
}

TEST_F(IntegrationsTest, AClaudeThatNeverEndsIsGivenHalfAMinute) {
    fakeClaude("exec sleep 600");
    IntegrationsView& shown = page();
    refreshed(shown);
    QElapsedTimer clock;
    // Started before the click, so the elapsed time covers the whole action under page()'s 30 s
    // limit.
    clock.start();
    shown.clientRow(MCPClient::claudeCode).action->click();
    finished(shown);
    // The first command (removing an old entry) may fail; the add that follows times out too.
    EXPECT_GE(clock.elapsed(), 30000);
    EXPECT_EQ(shown.messageLabel()->text(), "添加失败：等待超时。请复制命令到终端里运行");
}

TEST_F(IntegrationsTest, AClaudeThatFailsSilentlyIsReportedAsMissing) {
    // A non-zero exit with no output gives the user nothing to read, so the message falls back to
    // the command not being found.
    fakeClaude("exit 3");
    IntegrationsView& shown = page();
    refreshed(shown);
    shown.clientRow(MCPClient::claudeCode).action->click();
    finished(shown);
    EXPECT_EQ(shown.messageLabel()->text(), "添加失败：找不到 claude 命令。请复制命令到终端里运行");
}

TEST_F(IntegrationsTest, TheNewNoteFolderChangesOnlyWhenOneIsChosen) {
    IntegrationsView& shown = page();
    const QString before = shown.folderLabel()->toolTip();
    // An empty optional stands for a cancelled dialog: neither the label nor the stored setting
    // may change.
    shown.setFolderChooser([](QWidget*, const QString&) { return std::optional<QString>(); });
    shown.changeFolderButton()->click();
    EXPECT_EQ(shown.folderLabel()->toolTip(), before);
    EXPECT_FALSE(Preferences::settings().contains(IntegrationsPresenter::newFolderKey));
    const QString chosen = QString::fromStdString(home + "/Notes/收件箱");
    shown.setFolderChooser([chosen](QWidget*, const QString&) { return std::optional<QString>(chosen); });
    shown.changeFolderButton()->click();
    // The tooltip shortens the home folder to ~, while the preference keeps the full path.
    EXPECT_EQ(shown.folderLabel()->toolTip(), "~/Notes/收件箱");
    EXPECT_EQ(Preferences::newNoteFolder(), chosen.toStdString());
}

} // namespace
} // namespace quillet::testing
