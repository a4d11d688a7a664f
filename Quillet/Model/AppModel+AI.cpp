// Keeping the library's AI organizer in step with the user's AI settings and key.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"

namespace quillet {

void AppModel::applyAISettings() {
    std::weak_ptr<LibraryService> weakService = service_;
    aiApplier_->apply(aiSettings_, [weakService](const AISettings&, const std::optional<std::string>&) {
        auto service = weakService.lock();
        if (!service) return;
    });
}

std::string AppModel::chooseModel(const std::string& current, const std::vector<std::string>& ids) {
    if (ids.empty() || std::find(ids.begin(), ids.end(), current) != ids.end()) return current;
    for (const auto& id : ids)
        if (id.find("flash") != std::string::npos || id.find("chat") != std::string::npos) return id;
    return ids.front();
}

} // namespace quillet
