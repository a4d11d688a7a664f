// The desktop as the widgets application sees it: the file manager over D-Bus, else the
// containing folder through the desktop's URL handler; the main window raised; actions sent to
// the focused widget as slots of the same name; and the file dialog for one Markdown file.
#pragma once

#include "Support/Desktop.hpp"

namespace quillet {

class WidgetDesktop final : public Desktop {
public:
    void revealFile(const std::string& path) override;
    void activate() override;
    void sendAction(const std::string& action) override;
    std::optional<QUrl> chooseMarkdownFile() override;
};

} // namespace quillet
