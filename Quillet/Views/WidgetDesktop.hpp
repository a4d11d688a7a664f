// The desktop as the widgets application sees it: the file manager over D-Bus, else the
// containing folder through the desktop's URL handler; the main window raised; actions sent to
// the focused widget as slots of the same name; the file dialogs for one Markdown file and for
// files to import; the window-modal export panel; questions as application-modal message boxes; the system
// clipboard; the beep.
#pragma once

#include "Support/Desktop.hpp"

#include <QStringList>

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
};

} // namespace quillet
