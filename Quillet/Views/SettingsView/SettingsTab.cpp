/*
 * Keeps the text, symbol and height of each settings page in one constant row per tab, and
 * converts the remembered page to and from its stored text. The lookups by tab go through rowOf,
 * and fromRawValue reverses rawValue by trying the tabs in turn. stored reads the setting itself
 * while store writes through SettingsWindow, and both use the same key.
 */
#include "Views/SettingsView/SettingsTab.hpp"

#include "Model/Preferences.hpp"
#include "Support/KeyedTable.hpp"
#include "Views/SettingsWindow.hpp"

#include <span>

namespace quillet {

namespace {

// Everything a settings page is known by, one row per tab.
struct TabRow {
    SettingsTab tab;
    const char* rawValue;
    const char* label;
    const char* symbol;
    int pageHeight;
};

// clang-format off
constexpr TabRow tabRows[]{
    {SettingsTab::scan, "scan", "扫描", "magnifyingglass", 640},
    {SettingsTab::ai, "ai", "AI 整理", "sparkles", 640},
    {SettingsTab::integrations, "integrations", "连接", "point.3.connected.trianglepath.dotted", 640},
    {SettingsTab::privacy, "privacy", "隐私与数据", "hand.raised", 420},
};
// clang-format on

static_assert(keyedTable::holdsEachKeyOnce<allSettingsTabs.size()>(std::span<const TabRow>(tabRows),
                                                                   &TabRow::tab),
              "every settings tab has exactly one row");

// The index is built on the first call and read at the enum's numeric value, so the enumerators
// must keep counting from zero without gaps. The assertion above is what lets the entry be
// dereferenced unchecked.
const TabRow& rowOf(SettingsTab tab) {
    static const auto byTab =
        keyedTable::byKey<allSettingsTabs.size()>(std::span<const TabRow>(tabRows), &TabRow::tab);
    return *byTab[static_cast<std::size_t>(tab)];
}

} // namespace

QString SettingsTabs::rawValue(SettingsTab tab) {
    return QString::fromUtf8(rowOf(tab).rawValue);
}

std::optional<SettingsTab> SettingsTabs::fromRawValue(const QString& raw) {
    for (SettingsTab tab : allSettingsTabs)
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

QString SettingsTabs::label(SettingsTab tab) {
    return QString::fromUtf8(rowOf(tab).label);
}

QString SettingsTabs::symbol(SettingsTab tab) {
    return QString::fromUtf8(rowOf(tab).symbol);
}

int SettingsTabs::pageHeight(SettingsTab tab) {
    return rowOf(tab).pageHeight;
}

SettingsTab SettingsTabs::stored() {
    const QVariant value = Preferences::settings().value(SettingsWindow::tabKey);
    // An unset value reads as an empty string, which matches no row and so falls back here.
    return fromRawValue(value.toString()).value_or(SettingsTab::scan);
}

void SettingsTabs::store(SettingsTab tab) {
    SettingsWindow::selectTab(rawValue(tab));
}

} // namespace quillet
