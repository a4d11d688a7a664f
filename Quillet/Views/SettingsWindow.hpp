// The process-wide way to the settings window, set by the application when it starts; views
// that offer "设置" call it, and do nothing while it is unset (tests, a window without the
// application). Main thread only.
#pragma once

#include <QString>
#include <functional>

namespace quillet {

class SettingsWindow {
public:
    // The settings window's page, kept in the settings under "settings.tab".
    static constexpr const char* tabKey = "settings.tab";

    static std::function<void()>& open() {
        static std::function<void()> action;
        return action;
    }
    // Stores the page the window opens on: "scan", "ai", "integrations" or "privacy".
    static void selectTab(const QString& tab);
};

} // namespace quillet
