// The desktop as the widgets application sees it: the file manager over D-Bus, else the
// containing folder through the desktop's URL handler; the main window raised; actions sent to
// the focused widget as slots of the same name; the file dialogs for one Markdown file and for
// files to import; the window-modal export panel; questions as application-modal message boxes; the system
// clipboard; the beep.
#pragma once

#include "Support/Desktop.hpp"

#include <QStringList>
#include <memory>

class QFileDialog;
class QWidget;

namespace quillet {

class WidgetDesktop final : public Desktop {
public:
    void revealFile(const std::string& path) override;
    void activate() override;
    void sendAction(const std::string& action) override;
    std::optional<QUrl> chooseMarkdownFile() override;
    std::vector<QUrl> chooseFilesToImport(const std::string& message,
                                          const std::vector<FileKind>& kinds) override;
    Answer ask(const Question& question) override;
    Pasteboard pasteboard() override;
    void beep() override;
    void chooseExportFile(const std::string& name, ExportType type,
                          std::function<void(std::optional<std::string>)> done) override;

    // "Word 文档 (*.docx *.doc)" for each kind, after one filter for all of them together.
    static QStringList nameFilters(const std::vector<FileKind>& kinds);
    // The panel of chooseFilesToImport: Qt's own dialog, so that `message` ("导入到“全部文档”")
    // is shown in it above the folders and not only in a title bar a desktop may not draw.
    static std::unique_ptr<QFileDialog> importPanel(const QString& message,
                                                    const std::vector<FileKind>& kinds, QWidget* parent);
    // Puts `message` as a line of text at the top of a widget file dialog; the dialog's title
    // stays as it is.
    static void showMessage(QFileDialog& dialog, const QString& message);
};

} // namespace quillet
