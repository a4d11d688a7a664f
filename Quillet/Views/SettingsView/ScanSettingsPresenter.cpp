#include "Views/SettingsView/ScanSettingsPresenter.hpp"

#include <QStringList>

namespace quillet {

std::vector<std::string> ScanSettingsPresenter::lines(const QString& text) {
    std::vector<std::string> patterns;
    for (const QString& piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        qsizetype first = 0;
        qsizetype last = piece.size();
        const auto isBlank = [](QChar c) {
            return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
        };
        while (first < last && isBlank(piece[first]))
            ++first;
        while (last > first && isBlank(piece[last - 1]))
            --last;
        if (first < last) patterns.push_back(piece.mid(first, last - first).toStdString());
    }
    return patterns;
}

QString ScanSettingsPresenter::joined(const std::vector<std::string>& patterns) {
    QStringList list;
    for (const auto& pattern : patterns)
        list << QString::fromStdString(pattern);
    return list.join(QLatin1Char('\n'));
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
    return {lines(excluded), lines(included), lines(dependencies)};
}

bool ScanSettingsPresenter::hasChanges() const {
    const auto& saved = model_.configuration();
    return editedRules() != saved.rules || roots != saved.roots;
}

void ScanSettingsPresenter::apply() {
    const ScanRules rules = editedRules();
    const bool rulesUnchanged = rules == model_.configuration().rules;
    LibraryConfiguration configuration{roots, rules, model_.configuration().filter};
    std::optional<ScanMode> scan;
    if (model_.phase().kind == AppModel::Phase::Kind::library)
        scan = rulesUnchanged ? ScanMode::changesOnly : ScanMode::full;
    model_.updateConfiguration(configuration, scan);
}

} // namespace quillet
