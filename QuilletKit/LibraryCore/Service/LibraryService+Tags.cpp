// The user's tag commands. Each is one index write (a transaction where it has several
// statements) whose failure is logged and dropped, followed by one announcement, also after a
// failure, so that the application reloads either way. Renaming, merging and deleting announce
// the documents the index reports; the appearance and the pin change no document.
#include "LibraryCore/Service/LibraryService.hpp"

namespace quillet {
namespace {

std::set<std::int64_t> idSet(const std::vector<std::int64_t>& ids) {
    return {ids.begin(), ids.end()};
}

} // namespace

void LibraryService::setTags(const std::vector<std::string>& names, std::int64_t documentID) {
    onService([&] {
        logged([&] { index_->setManualTags(documentID, names); });
        announce({documentID}, {});
    });
}

void LibraryService::addTag(const std::string& name, const std::vector<std::int64_t>& documents) {
    onService([&] {
        logged([&] { index_->addTag(name, documents); });
        announce(idSet(documents), {});
    });
}

void LibraryService::removeTag(std::int64_t tagID, const std::vector<std::int64_t>& documents) {
    onService([&] {
        logged([&] { index_->removeTag(tagID, documents); });
        announce(idSet(documents), {});
    });
}

void LibraryService::confirmPendingTags(std::optional<std::int64_t> documentID,
                                        std::optional<std::int64_t> tagID) {
    onService([&] {
        logged([&] { index_->confirmPendingTags(documentID, tagID); });
        announce(documentID ? std::set<std::int64_t>{*documentID} : std::set<std::int64_t>{}, {});
    });
}

void LibraryService::rejectPendingTag(std::int64_t tagID, std::int64_t documentID) {
    onService([&] {
        logged([&] { index_->removeTag(tagID, {documentID}); });
        announce({documentID}, {});
    });
}

void LibraryService::renameTag(std::int64_t tagID, const std::string& name) {
    onService([&] {
        const auto ids = logged([&] { return index_->renameTag(tagID, name); });
        announce(ids.value_or(std::set<std::int64_t>{}), {});
    });
}

void LibraryService::mergeTag(std::int64_t tagID, std::int64_t into) {
    onService([&] {
        const auto ids = logged([&] { return index_->mergeTag(tagID, into); });
        announce(ids.value_or(std::set<std::int64_t>{}), {});
    });
}

void LibraryService::setTagAppearance(std::int64_t tagID, TagColor color,
                                      const std::optional<std::string>& emoji) {
    onService([&] {
        logged([&] { index_->setTagAppearance(tagID, color, emoji); });
        announce({}, {});
    });
}

void LibraryService::setTagPinned(std::int64_t tagID, bool pinned) {
    onService([&] {
        logged([&] { index_->setTagPinned(tagID, pinned); });
        announce({}, {});
    });
}

void LibraryService::deleteTag(std::int64_t tagID) {
    onService([&] {
        const auto ids = logged([&] { return index_->deleteTag(tagID); });
        announce(ids.value_or(std::set<std::int64_t>{}), {});
    });
}

} // namespace quillet
