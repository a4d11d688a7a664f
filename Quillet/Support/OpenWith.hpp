// The applications that can open a file, from the desktop's MIME associations through GIO:
// the default one first, then the others in the system's order, none twice. Launching is
// fire-and-forget: a failed launch has no effect, as a refused open has on any desktop.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace quillet {

class OpenWith {
public:
    struct Application {
        QString id;   // the desktop entry's id, such as "org.gnome.TextEditor.desktop"
        QString name; // its display name
        bool operator==(const Application& other) const { return id == other.id; }
    };

    static std::vector<Application> applications(const QString& path);
    // The default application first, then every other entry of `all` that is not the default.
    static std::vector<Application> ordered(std::vector<Application> all,
                                            const std::optional<Application>& preferred);
    // Opens the file with the application of that id; false when it is unknown or refuses.
    static bool open(const QString& path, const QString& applicationID);
};

} // namespace quillet
