#include "Views/SettingsView/SettingsTab.hpp"

#include "Model/Preferences.hpp"
#include "Views/SettingsWindow.hpp"

namespace quillet {

QString SettingsTabs::rawValue(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::scan:
        return QStringLiteral("scan");
    case SettingsTab::ai:
        return QStringLiteral("ai");
    case SettingsTab::integrations:
        return QStringLiteral("integrations");
    case SettingsTab::privacy:
        return QStringLiteral("privacy");
    }
    return {};
}

std::optional<SettingsTab> SettingsTabs::fromRawValue(const QString& raw) {
    for (SettingsTab tab : allSettingsTabs)
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

QString SettingsTabs::label(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::scan:
        return QStringLiteral("扫描");
    case SettingsTab::ai:
        return QStringLiteral("AI 整理");
    case SettingsTab::integrations:
        return QStringLiteral("连接");
    case SettingsTab::privacy:
        return QStringLiteral("隐私与数据");
    }
    return {};
}

QString SettingsTabs::symbol(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::scan:
        return QStringLiteral("magnifyingglass");
    case SettingsTab::ai:
        return QStringLiteral("sparkles");
    case SettingsTab::integrations:
        return QStringLiteral("point.3.connected.trianglepath.dotted");
    case SettingsTab::privacy:
        return QStringLiteral("hand.raised");
    }
    return {};
}

int SettingsTabs::pageHeight(SettingsTab tab) {
    return tab == SettingsTab::privacy ? 420 : 640;
}

SettingsTab SettingsTabs::stored() {
    const QVariant value = Preferences::settings().value(SettingsWindow::tabKey);
    return fromRawValue(value.toString()).value_or(SettingsTab::scan);
}

void SettingsTabs::store(SettingsTab tab) {
    SettingsWindow::selectTab(rawValue(tab));
}

} // namespace quillet
