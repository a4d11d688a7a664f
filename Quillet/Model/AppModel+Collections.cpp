// Folders from the document menus and the search bar, and confirming pending AI tags. Opening
// the folder editor only sets its request; writes go to the service, which announces them.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Model/ServiceWrite.hpp"
#include "Support/BackgroundCall.hpp"

#include <QPointer>
#include <QString>
#include <qcoro/qcorofuture.h>

namespace quillet {

void AppModel::newCollection(bool smart, std::vector<std::int64_t> documents) {
    CollectionEditorState state;
    state.name = smart ? "新智能文件夹" : "新文件夹";
    state.isSmart = smart;
    if (smart && isSearching()) state.query.text = searchText_;
    state.documentIDs = std::move(documents);
    setCollectionEditor(std::move(state));
}

void AppModel::saveSearchAsSmartFolder() {
    const std::string text = QString::fromStdString(searchText_).trimmed().toStdString();
    CollectionEditorState state;
    state.name = text;
    state.isSmart = true;
    state.query.text = text;
    state.query.matchesMeaning = searchMode_ == SearchMode::semantic;
    state.clearsSearchOnSave = true;
    setCollectionEditor(std::move(state));
}

void AppModel::addDocuments(std::vector<std::int64_t> ids, std::int64_t toCollection) {
    if (ids.empty()) return;
    startServiceWrite(
        service_, [ids, toCollection](LibraryService& service) { service.addDocuments(ids, toCollection); });
}

void AppModel::removeDocuments(std::vector<std::int64_t> ids, std::int64_t fromCollection) {
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service, std::vector<std::int64_t> ids,
       std::int64_t folder) -> QCoro::Task<> {
        if (service) {
            auto removing =
                BackgroundCall::run([service, ids, folder] { service->removeDocuments(ids, folder); });
            co_await removing;
        }
        // The list drops the rows at once rather than after the change announcement.
        if (self) self->reloadList();
    }(this, service_, std::move(ids), fromCollection);
}

void AppModel::confirmPendingTag(std::optional<std::int64_t> documentID, std::optional<std::int64_t> tagID) {
    startServiceWrite(service_, [documentID, tagID](LibraryService& service) {
        service.confirmPendingTags(documentID, tagID);
    });
}

} // namespace quillet
