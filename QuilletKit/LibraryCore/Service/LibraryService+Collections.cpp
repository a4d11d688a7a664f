// The user's folder and smart-folder commands. Each is one index write whose failure is
// logged and dropped, then an announcement without ids (no single document changed; the
// application reloads its lists), also after a failure. A new folder and its first members are
// written in one transaction, so a failed member leaves no folder behind.
#include "LibraryCore/Service/LibraryService.hpp"

namespace quillet {

std::optional<std::int64_t> LibraryService::createCollection(const std::string& name,
                                                             const std::optional<std::string>& emoji,
                                                             const std::optional<SmartQuery>& query,
                                                             const std::vector<std::int64_t>& documents) {
    return onService([&] {
        const auto id = logged([&] { return index_->createCollection(name, emoji, query, documents); });
        announce({}, {});
        return id;
    });
}

void LibraryService::updateCollection(std::int64_t id, const std::string& name,
                                      const std::optional<std::string>& emoji,
                                      const std::optional<SmartQuery>& query) {
    onService([&] {
        logged([&] { index_->updateCollection(id, name, emoji, query); });
        announce({}, {});
    });
}

void LibraryService::deleteCollection(std::int64_t id) {
    onService([&] {
        logged([&] { index_->deleteCollection(id); });
        announce({}, {});
    });
}

void LibraryService::addDocuments(const std::vector<std::int64_t>& ids, std::int64_t toCollection) {
    onService([&] {
        logged([&] { index_->addDocuments(ids, toCollection); });
        announce({}, {});
    });
}

void LibraryService::removeDocuments(const std::vector<std::int64_t>& ids, std::int64_t fromCollection) {
    onService([&] {
        logged([&] { index_->removeDocuments(ids, fromCollection); });
        announce({}, {});
    });
}

} // namespace quillet
