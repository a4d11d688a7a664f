/*
 * Holds the state behind the connections page and announces each change to it through changed(),
 * after which a view reads everything again through the const getters. Two kinds of work go to
 * worker threads: refresh() reads the clients' configurations and the tool's link, and run()
 * carries out a connect or disconnect. Workers get copies of the paths and configuration, and
 * their results are written to the members back on the presenter's side. A finished operation sets
 * the shared message and then starts a new reading, so a row's state comes from the files and is
 * not assumed from the operation.
 */
#include "Views/IntegrationsView/IntegrationsPresenter.hpp"

#include "Model/Preferences.hpp"
#include "QuilletCLI/CLIInstaller.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/TildePath.hpp"
#include "Views/SystemServices.hpp"
#include "Views/WhenFinished.hpp"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <system_error>

namespace quillet {
namespace {

// A string_view need not end in a null character, so its length is passed along with its data.
QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// The installer's failures in the user's words, naming the place.
QString installFailure(const std::filesystem::filesystem_error& error) {
    // The path stays empty when the error carries none; only the last branch allows for that, by
    // dropping the "：" and the path after it.
    const QString path = QString::fromStdString(error.path1().string());
    if (error.code() == std::errc::file_exists)
        return path + QStringLiteral(" 已存在，而且不是链接，没有改动");
    if (error.code() == std::errc::permission_denied || error.code() == std::errc::read_only_file_system)
        return QStringLiteral("没有权限写入 ") + path;
    return QString::fromStdString(error.code().message()) +
           (path.isEmpty() ? QString() : QStringLiteral("：") + path);
}

} // namespace

const std::vector<QString>& IntegrationsPresenter::commandExamples() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<QString> examples{
        QStringLiteral("quillet search 登录方案"),
        QStringLiteral("quillet recent --days 3"),
        QStringLiteral("quillet read 登录改造方案"),
        QStringLiteral("quillet tags"),
    };
    return examples;
}

const std::vector<IntegrationsPresenter::Example>& IntegrationsPresenter::urlExamples() {
    static const std::vector<Example> examples{
        {QStringLiteral("搜索"), QStringLiteral("quillet://search?q=登录方案")},
        {QStringLiteral("按意思搜索"),
         QStringLiteral("quillet://search?mode=semantic&q=上周 agent 写的计划")},
        {QStringLiteral("打开文档"), QStringLiteral("quillet://open?path=~/Desktop/README.md")},
        {QStringLiteral("打开标签"), QStringLiteral("quillet://tag?name=前端")},
        {QStringLiteral("新建笔记（会先确认）"), QStringLiteral("quillet://new?title=会议记录")},
    };
    return examples;
}

// Needs the application object to exist already. With the program in /opt/app/bin the result is
// /opt/app/bin/quillet.
std::string IntegrationsPresenter::defaultToolPath() {
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/quillet")).toStdString();
}

// The folder for new notes is read from the preferences once, here; afterwards only chooseFolder()
// changes this copy.
IntegrationsPresenter::IntegrationsPresenter(std::string toolPath, std::string home, QObject* parent)
    : QObject(parent), toolPath_(std::move(toolPath)), home_(std::move(home)),
      newNoteFolder_(QString::fromStdString(Preferences::newNoteFolder())) {
    services = SystemServices::desktop();
}

// Makes a fresh configuration for each call and lets `tune` adjust it. refresh() and run() call
// this before their worker starts, so `tune` runs on the caller's thread and the worker holds its
// own finished copy.
MCPClientConfig IntegrationsPresenter::configuration() const {
    MCPClientConfig config(toolPath_, home_);
    if (tune) tune(config);
    return config;
}

MCPConnection IntegrationsPresenter::connection(MCPClient client) const {
    auto found = connections_.find(client);
    // A client has no entry until the first reading is applied, and counts as not connected until
    // then.
    return found == connections_.end() ? MCPConnection{MCPConnection::State::notConnected, {}}
                                       : found->second;
}

// Starts from the defaults of Row (connects, action enabled, no success colour), so each case sets
// only what differs. An outdated client therefore keeps `connects` true, and its "重新连接" button
// goes through connectClient().
IntegrationsPresenter::Row IntegrationsPresenter::row(MCPClient client) const {
    Row row;
    const MCPConnection state = connection(client);
    switch (state.state) {
    case MCPConnection::State::connected:
        row.status = QStringLiteral("已连接 · ") + text(activationHint(client));
        row.success = true;
        row.actionTitle = QStringLiteral("断开");
        row.connects = false;
        break;
    case MCPConnection::State::notConnected:
        row.status = QStringLiteral("未连接");
        row.actionTitle = QStringLiteral("一键连接");
        break;
    case MCPConnection::State::clientMissing:
        row.status = QStringLiteral("没有检测到 ") + text(displayName(client));
        row.actionTitle = QStringLiteral("一键连接");
        // The command-line client may be installed without its folder existing yet.
        row.actionEnabled = client == MCPClient::claudeCode;
        break;
    case MCPConnection::State::outdated:
        row.status = QStringLiteral("配置指向旧位置的 Quillet，重新连接即可");
        row.actionTitle = QStringLiteral("重新连接");
        break;
    }
    row.busy = busy_ == client;
    // The busy client's own row stays enabled, so it can show its spinner undimmed; a click on its
    // action in that time is dropped by run().
    row.rowEnabled = !busy_ || *busy_ == client;
    const MCPClientConfig config = configuration();
    switch (client) {
    case MCPClient::claudeDesktop:
    case MCPClient::cursor:
        row.copyTitle = QStringLiteral("复制配置");
        row.copyText = snippet();
        break;
    case MCPClient::claudeCode:
        row.copyTitle = QStringLiteral("复制命令");
        row.copyText = QString::fromStdString(config.claudeCodeCommand());
        break;
    case MCPClient::codex:
        row.copyTitle = QStringLiteral("复制配置");
        row.copyText = QString::fromStdString(config.tomlBlock());
        break;
    }
    return row;
}

QString IntegrationsPresenter::abbreviated(const std::string& path) const {
    return TildePath::abbreviated(QString::fromStdString(path), QString::fromStdString(home_));
}

void IntegrationsPresenter::refresh() {
    // Each reading takes a number. If readings 1 and 2 overlap and 1 ends last, refreshes_ is
    // already 2, so the result of 1 is dropped.
    const std::uint64_t reading = ++refreshes_;
    ++refreshing_;
    const MCPClientConfig config = configuration();
    // The lambda holds copies of the configuration and both paths and does not capture `this`, so
    // the worker touches no member of the presenter.
    auto read = BackgroundCall::run([config, tool = toolPath_, home = home_] {
        std::map<MCPClient, MCPConnection> states;
        for (MCPClient client : allMCPClients())
            states[client] = config.connection(client);
        return std::make_pair(states, CLIInstaller::installedLink(tool, home));
    });
    whenFinished(read, this, [this, reading](const auto& outcome) {
        // Counted down before the early return, so dropped and failed readings count as ended too:
        // two overlapping readings take refreshing_ through 2, 1 and 0. A failed reading leaves
        // the last known states in place.
        --refreshing_;
        // An older reading that ends late would show files as they were before a newer one.
        if (reading != refreshes_ || !outcome.ok()) return;
        connections_ = outcome.value->first;
        cliLink_ = outcome.value->second;
        Q_EMIT changed();
    });
}

void IntegrationsPresenter::perform(MCPClient client) {
    // Asks the same Row the button's title comes from, so the action matches the wording: only a
    // connected client is disconnected.
    if (row(client).connects) {
        connectClient(client);
    } else {
        disconnectClient(client);
    }
}

void IntegrationsPresenter::connectClient(MCPClient client) {
    run(client, [client](const MCPClientConfig& config) { (void)config.connect(client); });
}

void IntegrationsPresenter::disconnectClient(MCPClient client) {
    run(client, [client](const MCPClientConfig& config) { config.disconnect(client); });
}

void IntegrationsPresenter::run(MCPClient client, std::function<void(const MCPClientConfig&)> work) {
    // One operation at a time over all clients; a second request is dropped, not queued. busy_ is
    // set before the worker starts, so the first changed() already shows the spinner and disables
    // the other rows.
    if (busy_) return;
    busy_ = client;
    Q_EMIT changed();
    auto working =
        QtConcurrent::run([config = configuration(), work = std::move(work)]() -> std::optional<std::string> {
            // A failure travels back as text, since an exception must not leave the worker;
            // nullopt means success.
            try {
                work(config);
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        });
    auto* watcher = new QFutureWatcher<std::optional<std::string>>(this);
    // Connected before setFuture() below, so that even work that ends at once is noticed. With
    // `this` as context, the handler does not run once the presenter is destroyed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, client] {
        watcher->deleteLater();
        const auto failure = watcher->result();
        // Cleared before changed(), so the rows are enabled again in the same redraw that brings
        // the message. The row's status follows later, when the reading started below is applied.
        busy_.reset();
        message_ = failure
                       ? QString::fromStdString(*failure)
                       : QStringLiteral("已更新 ") + text(displayName(client)) + QStringLiteral(" 的配置。") +
                             text(activationHint(client)) + QStringLiteral("。");
        Q_EMIT changed();
        refresh();
    });
    watcher->setFuture(working);
}

QString IntegrationsPresenter::snippet() const {
    return QString::fromStdString(MCPClientConfig::snippet(toolPath_));
}

QString IntegrationsPresenter::copyTitle(const QString& title, const QString& text) const {
    // The comparison is by text, not by button: Claude Desktop, Cursor and the general snippet all
    // copy snippet(), so copying one marks all three as "已复制". Before the first copy nothing
    // matches.
    return copied_ == text ? QStringLiteral("已复制") : title;
}

void IntegrationsPresenter::copy(const QString& text) {
    if (services) services->setClipboardText(text);
    copied_ = text;
    Q_EMIT changed();
}

QString IntegrationsPresenter::cliStatus() const {
    return cliLink_ ? QStringLiteral("已安装：") + abbreviated(*cliLink_)
                    : QStringLiteral("在终端里直接用 quillet 命令");
}

QString IntegrationsPresenter::installTitle() const {
    return cliLink_ ? QStringLiteral("重新安装") : QStringLiteral("安装命令行工具");
}

// Builds the sentence from the installer's candidate folders. Two folders A and B give "会在 A 或
// B（不可写时用 ~/.local/bin）"; with no candidates only ~/.local/bin is named.
QString IntegrationsPresenter::cliFooter() const {
    QStringList shared;
    for (const auto& folder : CLIInstaller::candidates())
        shared << QString::fromStdString(folder);
    const QString tail = QStringLiteral("建一个指向 App 内工具的链接。加 --json 输出给脚本用。");
    if (shared.isEmpty()) return QStringLiteral("会在 ~/.local/bin ") + tail;
    return QStringLiteral("会在 ") + shared.join(QStringLiteral(" 或 ")) +
           QStringLiteral("（不可写时用 ~/.local/bin）") + tail;
}

// Runs on the calling thread and takes the new link straight from the result, so the status
// changes without another reading. A failure leaves cliLink_ as it was and only sets the message.
void IntegrationsPresenter::installCLI() {
    try {
        const auto installed = CLIInstaller::install(toolPath_, home_, CLIInstaller::candidates());
        cliLink_ = installed.link;
        message_ = installed.needsPath
                       ? QStringLiteral("已安装到 ") + abbreviated(installed.link) +
                             QStringLiteral("。这个目录还不在 PATH 里，在 ~/.bashrc 里加一行 export "
                                            "PATH=\"$HOME/.local/bin:$PATH\" 后重开终端。")
                       : QStringLiteral("已安装，在终端里输入 quillet 试试。");
    } catch (const std::filesystem::filesystem_error& error) {
        // This handler has to come first: filesystem_error derives from std::exception, and the
        // general handler would lose the path.
        message_ = QStringLiteral("安装失败：") + installFailure(error);
    } catch (const std::exception& error) {
        message_ = QStringLiteral("安装失败：") + QString::fromStdString(error.what());
    }
    Q_EMIT changed();
}

// A cancelled dialog or an empty path changes nothing and sends no signal. Otherwise the setting
// and the copy in memory change together, so the page shows the new folder at once.
void IntegrationsPresenter::chooseFolder(const std::optional<QString>& chosen) {
    if (!chosen || chosen->isEmpty()) return;
    Preferences::settings().setValue(newFolderKey, *chosen);
    newNoteFolder_ = *chosen;
    Q_EMIT changed();
}

} // namespace quillet
