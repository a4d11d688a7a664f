// The pages of the settings window, in tab order, with what each tab shows and how high its
// page is. The page shown last is kept in the settings under "settings.tab" as its raw value;
// a missing or unknown value (letter case counts) opens the scan page.
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace quillet {

enum class SettingsTab { scan, ai, integrations, privacy };

inline constexpr std::array<SettingsTab, 4> allSettingsTabs{SettingsTab::scan, SettingsTab::ai,
                                                            SettingsTab::integrations, SettingsTab::privacy};

struct SettingsTabs {
    // The window's fixed width; its height follows the page.
    static constexpr int width = 680;

    static QString rawValue(SettingsTab tab);
    // Exactly one of the four raw values, else none.
    static std::optional<SettingsTab> fromRawValue(const QString& raw);
    static QString label(SettingsTab tab);
    static QString symbol(SettingsTab tab);
    static int pageHeight(SettingsTab tab);

    // The stored page, or the scan page.
    static SettingsTab stored();
    static void store(SettingsTab tab);
};

} // namespace quillet
