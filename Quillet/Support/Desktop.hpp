// What the model asks of the desktop around it: showing a file in the file manager, raising
// the application, handing a standard action to the widget with the keyboard focus, and the
// modal panel that picks one Markdown file, the import panel, modal questions, the clipboard
// and the beep. The widgets layer supplies the real one; model tests answer the panels and
// record the rest. Main thread only.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Shows the file selected in the file manager, or at least its folder.
    virtual void revealFile(const std::string& path) = 0;
    // Brings the application's window to the front.
    virtual void activate() = 0;
    // Sends an action such as "undo:" or "formatTitle:" to the focused widget; nothing when no
    // widget has the focus or it does not answer the action.
    virtual void sendAction(const std::string& action) = 0;
    // A modal panel that accepts exactly one file with a Markdown extension; none when the
    // user cancels.
    virtual std::optional<QUrl> chooseMarkdownFile() = 0;

    // A name filter of the import panel: its title and the extensions it shows.
    struct FileKind {
        std::string title;
        std::vector<std::string> extensions;
    };
    // A modal panel that accepts several files (no folders); nothing when the user cancels.
    virtual std::vector<QUrl> chooseFilesToImport(const std::string& /*message*/,
                                                  const std::vector<FileKind>& /*kinds*/) {
        return {};
    }
    // A modal question: the buttons in order (the first is the default), and a check box when
    // `suppression` names one.
    struct Question {
        std::string message;
        std::string informativeText;
        std::vector<std::string> buttons;
        std::optional<std::string> suppression;
    };
    struct Answer {
        int button = -1; // the index of the pressed button; -1 for none
        bool suppressed = false;
    };
    virtual Answer ask(const Question& /*question*/) { return {}; }
    // The clipboard's URLs (none unless every object is one) and its plain text.
    struct Pasteboard {
        std::vector<QUrl> urls;
        std::string text;
    };
    virtual Pasteboard pasteboard() { return {}; }
    virtual void beep() {}
    // A save panel of the main window for an export: the name field holds `name`, only files of
    // the type are offered. `done` gets the chosen path, or nothing when the user cancels or
    // there is no window; it may be called after this returns.
    enum class ExportType { html, pdf };
    virtual void chooseExportFile(const std::string& /*name*/, ExportType /*type*/,
                                  std::function<void(std::optional<std::string>)> done) {
        done(std::nullopt);
    }

    // A desktop without windows: files are shown through the file manager's D-Bus interface,
    // and nothing else happens.
    static std::shared_ptr<Desktop> headless();
};

} // namespace quillet
