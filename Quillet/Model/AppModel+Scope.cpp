// The import choices by group and by age, and the configuration they change.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/FullDiskAccess.hpp"

#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace quillet {

// Answers which import groups are included or present, and carries changed choices into the model,
// the preferences and the service. The choices are kept as a set of excluded sources, so a group
// has no flag of its own: one excluded source is enough for the whole group to count as not
// imported. setImports and setImportMaximumAge edit a copy of the configuration and pass it to
// updateConfiguration, which applies it.
bool AppModel::importsGroup(ImportScopeGroup group) const {
    auto groupSources = sources(group);
    const auto& excluded = configuration_.filter.excludedSources;
    return std::none_of(groupSources.begin(), groupSources.end(),
                        [&](DocumentSource source) { return excluded.contains(source); });
}

bool AppModel::isPresent(ImportScopeGroup group, const std::string& home) const {
    if (group == ImportScopeGroup::appleNotes) return true;
    auto skipped = skippedCount(group);
    // Without a skipped count there is nothing to add up, so seemsPresent decides from the home
    // folder. A known count of 0 still leaves the group present if the library holds documents of
    // it.
    if (!skipped) return seemsPresent(group, home);
    return *skipped > 0 || libraryCount(group) > 0;
}

std::vector<ImportScopeGroup> AppModel::presentGroups(const std::vector<ImportScopeGroup>& among,
                                                      const std::string& home) const {
    std::vector<ImportScopeGroup> present;
    for (auto group : among)
        if (isPresent(group, home)) present.push_back(group);
    return present;
}

void AppModel::setImports(ImportScopeGroup group, bool included) {
    auto changed = configuration_;
    for (auto source : sources(group)) {
        if (included) {
            changed.filter.excludedSources.erase(source);
        } else {
            changed.filter.excludedSources.insert(source);
        }
    }
    updateConfiguration(changed);
    if (group == ImportScopeGroup::appleNotes && included && !FullDiskAccess::isGranted())
        setRequestingNotesAccess(true);
}

void AppModel::setImportMaximumAge(ImportFilter::MaximumAge age) {
    auto changed = configuration_;
    changed.filter.maximumAge = age;
    updateConfiguration(changed);
}

void AppModel::updateConfiguration(const LibraryConfiguration& configuration) {
    updateConfiguration(configuration, std::nullopt);
}

void AppModel::updateConfiguration(const LibraryConfiguration& configuration,
                                   std::optional<ScanMode> thenScan) {
    setConfiguration(configuration);
    Preferences::setRoots(configuration.roots);
    Preferences::setRules(configuration.rules);
    Preferences::setFilter(configuration.filter);
    // Without a service the choice still reaches the model and the preferences. The background
    // call captures its own copy of the configuration, as the reference may be gone when it runs.
    if (auto service = service_) {
        // Nothing waits for it: the service announces what changes. The scan goes in the same
        // call, after the update, so it can never start with the roots and rules it replaces.
        (void)BackgroundCall::run([service, configuration, thenScan] {
            service->update(configuration);
            if (thenScan) service->scan(*thenScan);
        });
    }
}

} // namespace quillet
