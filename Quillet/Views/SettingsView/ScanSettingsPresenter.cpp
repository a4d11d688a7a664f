/*
 * Translates between the saved scan configuration and the editable copy behind the scan page.
 * load() turns each rule list into text, editedRules() parses the texts back, and hasChanges() and
 * apply() work on the parsed result.
 */
#include "Views/SettingsView/ScanSettingsPresenter.hpp"

#include "Platform/Joined.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"

namespace quillet {

// The text " build \n\n*.tmp" gives "build" and "*.tmp". The views point into utf8, so the
// patterns are copied out before it ends.
std::vector<std::string> ScanSettingsPresenter::lines(const QString& text) {
    const std::string utf8 = text.toStdString();
    std::vector<std::string> patterns;
    for (const std::string_view line : SplitPieces(utf8, '\n'))
        if (const std::string_view pattern = unicode::trimmedSpacesAndTabs(line); !pattern.empty())
            patterns.emplace_back(pattern);
    return patterns;
}

QString ScanSettingsPresenter::joined(const std::vector<std::string>& patterns) {
    // Qualified because the member of the same name hides the free function.
    return QString::fromStdString(quillet::joined(patterns, "\n"));
}

void ScanSettingsPresenter::load() {
    roots = model_.configuration().roots;
    loadRules(model_.configuration().rules);
}

void ScanSettingsPresenter::loadRules(const ScanRules& rules) {
    excluded = joined(rules.excluded);
    included = joined(rules.included);
    dependencies = joined(rules.dependencies);
}

ScanRules ScanSettingsPresenter::editedRules() const {
    // Filled by position, so the order must match ScanRules.
    return {lines(excluded), lines(included), lines(dependencies)};
}

bool ScanSettingsPresenter::hasChanges() const {
    const auto& saved = model_.configuration();
    // Parsed patterns are compared, so an added blank line or outer spaces don't count as a
    // change.
    return editedRules() != saved.rules || roots != saved.roots;
}

void ScanSettingsPresenter::apply() {
    const ScanRules rules = editedRules();
    // Compared before updateConfiguration() is handed the new rules. The filter, not edited here,
    // is carried over as saved.
    const bool rulesUnchanged = rules == model_.configuration().rules;
    LibraryConfiguration configuration{roots, rules, model_.configuration().filter};
    std::optional<ScanMode> scan;
    if (model_.phase().kind == AppModel::Phase::Kind::library)
        scan = rulesUnchanged ? ScanMode::changesOnly : ScanMode::full;
    model_.updateConfiguration(configuration, scan);
}

} // namespace quillet
