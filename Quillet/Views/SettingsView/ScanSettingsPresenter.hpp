// The scan page's rules: it edits a copy of the roots and of the three rule lists as text, one
// pattern per line, and saves them only when asked. Loading (each time the page is shown)
// starts again from the saved configuration, so edits left unsaved are dropped. No widgets:
// the page binds its editors to this.
#pragma once

#include "Model/AppModel.hpp"

#include <QString>
#include <string>
#include <vector>

namespace quillet {

class ScanSettingsPresenter {
public:
    explicit ScanSettingsPresenter(AppModel& model) : model_(model) {}

    // The patterns of a rule text: lines trimmed of spaces and tabs, blank ones dropped, order
    // and repeats kept.
    static std::vector<std::string> lines(const QString& text);
    // One pattern per line, no line feed after the last.
    static QString joined(const std::vector<std::string>& patterns);

    // Roots and rules as saved.
    void load();
    void loadRules(const ScanRules& rules);
    // "恢复默认规则": only the three texts change.
    void restoreDefaults() { loadRules(ScanRules::defaultRules()); }

    ScanRules editedRules() const;
    bool hasChanges() const;
    // "保存并重新扫描" is enabled.
    bool canSave() const { return hasChanges() && !roots.empty(); }
    // Saves the edits; in the library a changes-only scan when only the roots changed, a full
    // one when a rule changed. Elsewhere (first-run page, loading, failure) no scan starts.
    void apply();

    std::vector<std::string> roots;
    QString excluded;
    QString included;
    QString dependencies;

private:
    AppModel& model_;
};

} // namespace quillet
