// The settings window's content: four pages as tabs (扫描, AI 整理, 连接, 隐私与数据), 680 pixels
// wide, as high as the page shown (640, or 420 for the privacy page). The page shown is kept
// under "settings.tab" whenever it changes, and read when the view is made and whenever the
// open-settings action brings the window forward, since the settings file tells no one of a
// change.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/SettingsView/SettingsTab.hpp"

#include <QWidget>

class QTabWidget;

namespace quillet {

class SettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

    SettingsTab tab() const;
    void setTab(SettingsTab tab);
    // Shows the stored page.
    void showStoredTab() { setTab(SettingsTabs::stored()); }
    QTabWidget* tabs() const { return tabs_; }
    QWidget* page(SettingsTab tab) const;

    QSize sizeHint() const override;

private:
    void fitPage();

    QTabWidget* tabs_;
};

} // namespace quillet
