// The "连接" page: one-click MCP set-up for four AI clients, the configuration for any other
// client, the command-line tool's installer with examples, the quillet:// examples, the desktop
// actions and the folder for new notes. Its rules live in IntegrationsPresenter.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/IntegrationsView/IntegrationsPresenter.hpp"

#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPushButton;

namespace quillet {

class Spinner;

class IntegrationsView final : public QWidget {
    Q_OBJECT

public:
    // Asks for a folder; none when cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

    explicit IntegrationsView(AppModel& model, QWidget* parent = nullptr);
    // With another tool and home folder (tests).
    IntegrationsView(std::string toolPath, std::string home, QWidget* parent = nullptr);

    IntegrationsPresenter& presenter() { return *presenter_; }
    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
    static std::optional<QString> chooseFolder(QWidget* parent, const QString& start);

    struct ClientRow {
        QWidget* row;
        QLabel* status;
        Spinner* spinner;
        QPushButton* copy;
        QPushButton* action;
    };
    const ClientRow& clientRow(MCPClient client) const { return rows_.at(client); }
    QLabel* messageLabel() const { return message_; }
    QPushButton* snippetCopyButton() const { return snippetCopy_; }
    QLabel* cliStatusLabel() const { return cliStatus_; }
    QPushButton* installButton() const { return install_; }
    QLabel* folderLabel() const { return folder_; }
    QPushButton* changeFolderButton() const { return changeFolder_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QPushButton* copyButton(const QString& title, const QString& text, QWidget* parent);
    void refresh();

    IntegrationsPresenter* presenter_;
    FolderChooser chooser_ = &IntegrationsView::chooseFolder;
    std::map<MCPClient, ClientRow> rows_;
    std::vector<std::pair<QPushButton*, std::pair<QString, QString>>> copyButtons_;
    QLabel* message_ = nullptr;
    QPushButton* snippetCopy_ = nullptr;
    QLabel* cliIcon_ = nullptr;
    QLabel* cliStatus_ = nullptr;
    QPushButton* install_ = nullptr;
    QLabel* folder_ = nullptr;
    QPushButton* changeFolder_ = nullptr;
};

} // namespace quillet
