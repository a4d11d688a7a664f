// The connections page's rules: the four AI clients with the state of their configuration, the
// result line their operations share, the command-line tool's link, the copy buttons and the
// folder for new notes. Reading the clients' files (one of them can be many megabytes) and
// connecting or disconnecting (one client's own program may run for half a minute) happen off
// the main thread; only the newest reading is applied, and while one client's operation runs
// the other rows are disabled.
#pragma once

#include "Model/AppModel.hpp"
#include "QuilletCLI/MCPClientConfig.hpp"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet {

class SystemServices;

class IntegrationsPresenter final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* newFolderKey = "notes.newFolder";

    struct Row {
        QString status;
        bool success = false; // the status in the success colour, else secondary
        QString actionTitle;
        bool connects = true; // the action connects; else it disconnects
        bool actionEnabled = true;
        bool rowEnabled = true;
        bool busy = false; // the spinner
        QString copyTitle;
        QString copyText;
    };
    struct Example {
        QString label;
        QString text;
    };
    static const std::vector<QString>& commandExamples();
    static const std::vector<Example>& urlExamples();
    // The tool that ships beside the application's own program.
    static std::string defaultToolPath();

    // `toolPath` and `home` are the real ones unless a test passes its own.
    IntegrationsPresenter(std::string toolPath, std::string home, QObject* parent = nullptr);

    // How each client configuration is made; tests shorten the command's time limit here.
    std::function<void(MCPClientConfig&)> tune;
    std::shared_ptr<SystemServices> services;

    MCPClientConfig configuration() const;
    MCPConnection connection(MCPClient client) const;
    Row row(MCPClient client) const;
    const std::optional<MCPClient>& busy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<std::string>& cliLink() const { return cliLink_; }
    QString abbreviated(const std::string& path) const;

    // Reads every client's configuration and the tool's link again, off the main thread.
    void refresh();
    bool isRefreshing() const { return refreshing_ > 0; }
    // The row's action: connect, reconnect or disconnect.
    void perform(MCPClient client);
    void connectClient(MCPClient client);
    void disconnectClient(MCPClient client);

    QString snippet() const;
    // The title of a copy button: "已复制" while its text is the one copied last.
    QString copyTitle(const QString& title, const QString& text) const;
    void copy(const QString& text);
    const std::optional<QString>& copied() const { return copied_; }

    QString cliStatus() const;
    QString installTitle() const;
    QString cliFooter() const;
    void installCLI();

    const QString& newNoteFolder() const { return newNoteFolder_; }
    // A folder chosen in the folder dialog; none when it was cancelled.
    void chooseFolder(const std::optional<QString>& chosen);

signals:
    void changed();

private:
    void run(MCPClient client, std::function<void(const MCPClientConfig&)> work);

    std::string toolPath_;
    std::string home_;
    std::map<MCPClient, MCPConnection> connections_;
    std::optional<MCPClient> busy_;
    std::optional<QString> message_;
    std::optional<std::string> cliLink_;
    std::optional<QString> copied_;
    QString newNoteFolder_;
    std::uint64_t refreshes_ = 0;
    int refreshing_ = 0;
};

} // namespace quillet
