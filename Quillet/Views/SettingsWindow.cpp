/*
 * Writes the given page text under the shared settings key, unchecked.
 */
#include "Views/SettingsWindow.hpp"

#include "Model/Preferences.hpp"

namespace quillet {

void SettingsWindow::selectTab(const QString& tab) {
    Preferences::settings().setValue(tabKey, tab);
}

} // namespace quillet
