// Tags, folders and smart folders: the model's side of the tag menu, the name-and-icon sheet,
// the folder editor and the sidebar's drop targets. Every write goes to the library service in
// a task of its own and comes back through the service's change event; nothing here reloads.
// Files dropped on a tag, a folder or "已收藏" are indexed where they lie when they are
// Markdown; a drop with anything that must be converted or clipped goes to the import queue.
#include "DocumentImport/Web/WebLink.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Model/ServiceWrite.hpp"
#include "Model/SidebarEntry.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LocalFilePath.hpp"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace quillet {

// --- tags -----------------------------------------------------------------------------------------------

void AppModel::removeTag(std::int64_t tagID, std::vector<std::int64_t> ids) {
    // The closure owns the IDs, because the write runs in a later task and the caller's vector may
    // be gone by then.
    startServiceWrite(
        service_, [tagID, ids = std::move(ids)](LibraryService& service) { service.removeTag(tagID, ids); });
}

// Either ID may be absent. Both go through as they are, so what an absent one covers is decided by
// the service's confirmPendingTags.
void AppModel::confirmPendingTag(std::optional<std::int64_t> documentID, std::optional<std::int64_t> tagID) {
    startServiceWrite(service_, [documentID, tagID](LibraryService& service) {
        service.confirmPendingTags(documentID, tagID);
    });
}

void AppModel::rejectPendingTag(std::int64_t tagID, std::int64_t documentID) {
    startServiceWrite(service_, [tagID, documentID](LibraryService& service) {
        service.rejectPendingTag(tagID, documentID);
    });
}

void AppModel::mergeTag(std::int64_t tagID, std::int64_t into) {
    startServiceWrite(service_, [tagID, into](LibraryService& service) { service.mergeTag(tagID, into); });
}

// The nested optional tells "leave the emoji" from "remove the emoji". For a tag showing 📚, an
// empty outer value stores 📚 again, while an outer value holding an empty inner one stores no
// emoji.
void AppModel::setTagAppearance(const TagSummary& tag, std::optional<TagColor> color,
                                std::optional<std::optional<std::string>> emoji) {
    // The service takes colour and emoji as a pair, so a half the caller left out is filled from
    // the summary it passed in.
    auto newColor = color.value_or(tag.color);
    auto newEmoji = emoji.value_or(tag.emoji);
    startServiceWrite(service_, [id = tag.id, newColor, newEmoji](LibraryService& service) {
        service.setTagAppearance(id, newColor, newEmoji);
    });
}

void AppModel::editTag(const TagSummary& tag, std::string name, std::optional<std::string> emoji) {
    // Changes are measured against the summary the caller holds. When neither value differs, no
    // write is started and so no change event follows.
    const bool emojiChanged = emoji != tag.emoji;
    const bool nameChanged = name != tag.name;
    if (!emojiChanged && !nameChanged) return;
    // One task: the appearance is stored before the rename (which may merge the tag away).
    startServiceWrite(service_, [tag, name = std::move(name), emoji = std::move(emoji), emojiChanged,
                                 nameChanged](LibraryService& service) {
        // The current colour goes along unchanged, since this call sets both parts of the
        // appearance.
        if (emojiChanged) service.setTagAppearance(tag.id, tag.color, emoji);
        if (nameChanged) service.renameTag(tag.id, name);
    });
}

void AppModel::setTagPinned(std::int64_t tagID, bool pinned) {
    startServiceWrite(service_,
                      [tagID, pinned](LibraryService& service) { service.setTagPinned(tagID, pinned); });
}

void AppModel::deleteTag(std::int64_t tagID) {
    startServiceWrite(service_, [tagID](LibraryService& service) { service.deleteTag(tagID); });
}

// One URL that needs converting or clipping is enough to answer true, and the callers then hand
// the whole drop to the import queue: nine Markdown files and one folder are all imported. An
// empty list answers false.
bool AppModel::needsImport(const std::vector<QUrl>& urls) const {
    return std::any_of(urls.begin(), urls.end(), [this](const QUrl& url) {
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            // Dropped folders arrive without the trailing slash here; ask the file system.
            if (path.endsWith('/') || QFileInfo(path).isDir()) return true;
            // A local file the converter refuses and bookmarkLink finds nothing in does not need
            // importing. If nothing else in the drop does either, documentIDs picks it up,
            // provided it is Markdown.
            if (importTools_.converter.canConvert(path.toStdString())) return true;
            return bookmarkLink(url).has_value();
        }
        return webLink(url).has_value();
    });
}

// Gives the IDs in the order of the URLs, but the result may be shorter: files that are not local,
// not Markdown or could not be indexed are left out, and repeated files are not merged. An empty
// result stands for "no service", "nothing usable" and "the call failed" alike, so callers only
// test for emptiness. Nothing of the model is touched after the wait, which is why no QPointer is
// kept here.
QCoro::Task<std::vector<std::int64_t>> AppModel::documentIDs(std::vector<QUrl> urls) {
    auto service = service_;
    if (!service) co_return {};
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        auto path = LocalFilePath::path(url);
        if (ScanRuleMatcher::isMarkdown(path)) paths.push_back(std::move(path));
    }
    if (paths.empty()) co_return {};
    auto finding = BackgroundCall::run([service, paths] {
        std::vector<std::int64_t> ids;
        for (const auto& path : paths) {
            std::optional<DocumentRecord> record;
            try {
                // A lookup that throws counts as "not indexed yet": the exception is swallowed per
                // path, and the file goes on to indexFile like one that was not found.
                record = service->queries([&](LibraryQueries& queries) { return queries.document(path); });
            } catch (const std::exception&) {
            }
            // Outside the roots too: the file is indexed where it lies.
            if (!record) record = service->indexFile(path);
            if (record) ids.push_back(record->id);
        }
        return ids;
    });
    auto found = co_await finding;
    co_return found.ok() ? *found.value : std::vector<std::int64_t>{};
}

bool AppModel::addTagToFiles(const std::string& name, const std::vector<QUrl>& urls) {
    if (needsImport(urls)) {
        // An import target needs the tag's ID, and the summary is where a name can be turned into
        // one. A name it does not list goes on to the path below, which adds the tag by name.
        auto tag = std::find_if(summary_.tags.begin(), summary_.tags.end(),
                                [&](const TagSummary& t) { return t.name == name; });
        if (tag != summary_.tags.end()) return importFiles(urls, SidebarItem::tag(tag->id));
    }
    // The lambda captures nothing and takes everything as parameters: the closure object is gone
    // once this statement ends, while parameters are copied into the coroutine and survive its
    // waits. The task runs at once up to its first wait, so self needs checking only after that.
    [](QPointer<AppModel> self, std::string name, std::vector<QUrl> urls) -> QCoro::Task<> {
        auto finding = self->documentIDs(std::move(urls));
        auto ids = co_await finding;
        if (!self || ids.empty()) co_return;
        startServiceWrite(self->service_,
                          [name, ids](LibraryService& service) { service.addTag(name, ids); });
    }(this, name, urls);
    // True means the drop was accepted. The files are looked up and tagged later, so a drop that
    // yields no IDs has also been answered with true.
    return true;
}

bool AppModel::starFiles(const std::vector<QUrl>& urls) {
    if (needsImport(urls)) return importFiles(urls, SidebarItem::of(SidebarItem::Kind::starred));
    [](QPointer<AppModel> self, std::vector<QUrl> urls) -> QCoro::Task<> {
        auto finding = self->documentIDs(std::move(urls));
        auto ids = co_await finding;
        if (!self || ids.empty()) co_return;
        // All documents are starred within one write task instead of one task per document.
        startServiceWrite(self->service_, [ids](LibraryService& service) {
            for (auto id : ids)
                service.setStarred(id, true);
        });
    }(this, urls);
    return true;
}

// --- folders
// ------------------------------------------------------------------------------------------------

void AppModel::newCollection(CollectionKind kind, std::vector<std::int64_t> documents) {
    // Only fills in the editor's state; nothing is stored until saveCollection. A smart folder
    // begun during a search starts with that search's text as its query.
    const bool smart = kind == CollectionKind::smart;
    CollectionEditorState state;
    if (smart) {
        if (isSearching()) state.query.text = searchText_;
        state.name = "新智能文件夹";
    } else {
        state.name = "新文件夹";
    }
    state.isSmart = smart;
    state.documentIDs = std::move(documents);
    setCollectionEditor(std::move(state));
}

void AppModel::restrict(SmartQuery& query, const SidebarItem& item) const {
    // Each kind of sidebar item may bring its own narrowing function. A kind without one leaves
    // the query as it was, so the folder then covers the whole library.
    if (auto narrow = SidebarEntry::of(item.kind()).narrow) narrow(item, *this, query);
}

void AppModel::saveSearchAsSmartFolder() {
    SmartQuery query;
    query.text = std::string(unicode::trimmedSpacesAndTabs(searchText_));
    query.matchesMeaning = searchMode_ == SearchMode::semantic;
    // The scope is written into the query only when the search was limited to the current group
    // and something is selected.
    if (searchScope_ == SearchScope::currentGroup && sidebarSelection_) restrict(query, *sidebarSelection_);
    CollectionEditorState state;
    // The name is copied from the query's text before the query is moved into the state below; the
    // other way round it would read a moved-from string.
    state.name = query.text;
    state.isSmart = true;
    state.query = std::move(query);
    // Carried through the editor to saveCollection, which clears the search only once the folder
    // has been created, so cancelling or failing keeps it.
    state.clearsSearchOnSave = true;
    setCollectionEditor(std::move(state));
}

void AppModel::editCollection(const DocumentCollection& collection) {
    CollectionEditorState state;
    // A set ID is what makes saveCollection update this folder instead of creating a new one.
    state.collectionID = collection.id;
    state.name = collection.name;
    state.emoji = collection.emoji.value_or("");
    state.isSmart = collection.isSmart();
    // A plain folder has no query, so the editor gets a default one. saveCollection ignores it as
    // long as isSmart is false.
    state.query = collection.query.value_or(SmartQuery{});
    setCollectionEditor(std::move(state));
}

void AppModel::saveCollection(const CollectionEditorState& state) {
    // Trimming only decides whether the name is blank. A name of three spaces becomes the default,
    // while one with a trailing space is stored with that space.
    const std::string name = unicode::trimmedSpacesAndTabs(state.name).empty() ? "未命名文件夹" : state.name;
    std::optional<std::string> emoji;
    // One user-perceived character: a flag or a family emoji stays whole.
    if (!state.emoji.empty()) emoji = std::string(unicode::prefixGraphemes(state.emoji, 1));
    // An absent query is how the service is told that the folder is a plain one.
    std::optional<SmartQuery> query;
    if (state.isSmart) query = state.query;
    [](QPointer<AppModel> self, CollectionEditorState state, std::string name,
       std::optional<std::string> emoji, std::optional<SmartQuery> query) -> QCoro::Task<> {
        auto service = self->service_;
        if (!service) co_return;
        // An update needs no result, so it is handed off without waiting, and the sidebar
        // selection and the search stay as they are.
        if (state.collectionID) {
            startServiceWrite(service,
                              [id = *state.collectionID, name, emoji, query](LibraryService& service) {
                                  service.updateCollection(id, name, emoji, query);
                              });
            co_return;
        }
        auto creating = BackgroundCall::run([service, name, emoji, query, documents = state.documentIDs] {
            return service->createCollection(name, emoji, query, documents);
        });
        // Creation is awaited because the new folder's ID is needed to select it. On failure, or
        // when no ID comes back, the search and the selection are left alone.
        auto created = co_await creating;
        if (!self || !created.ok() || !*created.value) co_return;
        if (state.clearsSearchOnSave) self->setSearchText("");
        self->setSidebarSelection(SidebarItem::collection(**created.value));
    }(this, state, name, std::move(emoji), std::move(query));
}

void AppModel::editCollection(const DocumentCollection& collection, std::string name,
                              std::optional<std::string> emoji) {
    // updateCollection takes the whole description, so the stored query is passed back with the
    // new name and emoji. Without it a smart folder would be written as one that has no query.
    startServiceWrite(service_, [id = collection.id, name = std::move(name), emoji = std::move(emoji),
                                 query = collection.query](LibraryService& service) {
        service.updateCollection(id, name, emoji, query);
    });
}

void AppModel::deleteCollection(std::int64_t id) {
    // The selection moves off the folder before the delete is started, so the sidebar does not go
    // on pointing at a folder that is about to vanish.
    if (sidebarSelection_ == SidebarItem::collection(id)) setSidebarSelection(SidebarItem());
    startServiceWrite(service_, [id](LibraryService& service) { service.deleteCollection(id); });
}

void AppModel::addDocuments(std::vector<std::int64_t> ids, std::int64_t collectionID) {
    startServiceWrite(service_, [ids = std::move(ids), collectionID](LibraryService& service) {
        service.addDocuments(ids, collectionID);
    });
}

void AppModel::removeDocuments(std::vector<std::int64_t> ids, std::int64_t collectionID) {
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service, std::vector<std::int64_t> ids,
       std::int64_t folder) -> QCoro::Task<> {
        if (service) {
            auto removing =
                BackgroundCall::run([service, ids, folder] { service->removeDocuments(ids, folder); });
            // The reload must wait for the removal, or it could read the list with the rows still
            // in it. The outcome is not inspected: after a failed removal the reload shows what is
            // really stored.
            co_await removing;
        }
        // The list drops the rows at once rather than after the change announcement.
        if (self) self->reloadList();
    }(this, service_, std::move(ids), collectionID);
}

bool AppModel::addFiles(const std::vector<QUrl>& urls, std::int64_t collectionID) {
    if (needsImport(urls)) return importFiles(urls, SidebarItem::collection(collectionID));
    [](QPointer<AppModel> self, std::vector<QUrl> urls, std::int64_t collectionID) -> QCoro::Task<> {
        auto finding = self->documentIDs(std::move(urls));
        auto ids = co_await finding;
        if (!self || ids.empty()) co_return;
        // Runs back on the model after the wait and starts a write of its own, so indexing the
        // files and filing them in the folder are two separate tasks.
        self->addDocuments(std::move(ids), collectionID);
    }(this, urls, collectionID);
    return true;
}

} // namespace quillet
