// What the model asks of the desktop around it: showing a file in the file manager, raising
// the application, handing a standard action to the widget with the keyboard focus, and the
// modal panel that picks one Markdown file. The widgets layer supplies the real one; model
// tests answer the panel and record the rest. Main thread only.
#pragma once

#include <QUrl>
#include <memory>
#include <optional>
#include <string>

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

    // A desktop without windows: files are shown through the file manager's D-Bus interface,
    // and nothing else happens.
    static std::shared_ptr<Desktop> headless();
};

} // namespace quillet
