// The library window's banners and document menus: the duplicate-copies notice, newly held
// project folders with their undo, bringing left-out documents in, leaving documents out or
// moving them to the Trash, and the star and read marks. Every write goes to the service,
// which announces the change; nothing here reloads on its own.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Model/ServiceWrite.hpp"
#include "Support/BackgroundCall.hpp"

#include <QPointer>
#include <algorithm>
#include <filesystem>
#include <qcoro/qcorofuture.h>

namespace quillet {

// The comparison is by inequality, not by growth. After dismissing at 5 copies the notice stays
// away while the count is 5, and comes back at 6 as well as at 4. A count of 0 hides it whatever
// was dismissed.
bool AppModel::showsDuplicateNotice() const {
    auto copies = summary_.duplicateCopies();
    return phase_.kind == Phase::Kind::library && !scanProgress_ && copies > 0 &&
           copies != dismissedDuplicateCopies_;
}

// Remembers how many copies there were, not which ones, so one copy replaced by another leaves the
// notice hidden. The preference carries the count beyond this run, and the member drives
// showsDuplicateNotice now.
void AppModel::dismissDuplicateNotice() {
    auto copies = summary_.duplicateCopies();
    assign(dismissedDuplicateCopies_, copies, &AppModel::dismissedDuplicateCopiesChanged);
    Preferences::setDismissedDuplicateCount(copies);
}

void AppModel::ignoreDuplicateCopies() {
    auto service = service_;
    if (!service) return;
    // The coroutine lambda captures nothing and takes the model and the service as parameters.
    // Parameters are moved into the coroutine's frame, while captures would live in the temporary
    // closure, which is gone once this method returns and the coroutine is still waiting.
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service) -> QCoro::Task<> {
        auto ignoring = BackgroundCall::run([service] { return service->ignoreDuplicateCopies(); });
        auto ignored = co_await ignoring;
        // The model can be destroyed while the background call runs; the QPointer is then null and
        // nothing of the model may be touched.
        if (!self) co_return;
        auto count = ignored.ok() ? *ignored.value : 0;
        self->setNotice("已不导入 " + std::to_string(count) +
                        " 份重复副本。它们在“未收录”里，随时可以恢复。");
    }(this, service);
}

void AppModel::trashDuplicateCopies() {
    auto service = service_;
    if (!service) return;
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service) -> QCoro::Task<> {
        auto trashing = BackgroundCall::run([service] { return service->trashDuplicateCopies(); });
        auto trashed = co_await trashing;
        if (!self) co_return;
        // A failed call is reported through a default TrashResult, so the text below is built the
        // same way in both cases.
        auto result = trashed.ok() ? *trashed.value : LibraryService::TrashResult();
        auto text = "已把 " + std::to_string(result.moved) + " 份重复副本移到废纸篓，可以从废纸篓恢复。";
        if (result.skipped > 0)
            text += "\n有 " + std::to_string(result.skipped) + " 份因为内容已经改动或无法移动，保持原样。";
        self->setNotice(text);
    }(this, service);
}

// A pending undo keeps the banner up even when no project is held any more. Otherwise one held
// root missing from the dismissed set is enough: with A dismissed and A and B held, it shows
// because of B.
bool AppModel::showsHeldBanner() const {
    if (phase_.kind != Phase::Kind::library || scanProgress_) return false;
    if (recentlyAccepted_) return true;
    return std::any_of(summary_.heldProjects.begin(), summary_.heldProjects.end(),
                       [&](const HeldProject& held) { return !dismissedHeldProjects_.contains(held.root); });
}

// One dismissal closes one state. While an acceptance can still be undone, only that offer goes,
// and held projects not yet dismissed keep the banner up until a second dismissal.
void AppModel::dismissHeldBanner() {
    if (recentlyAccepted_) {
        setRecentlyAccepted(std::nullopt);
        return;
    }
    std::set<std::string> roots;
    for (const auto& held : summary_.heldProjects)
        roots.insert(held.root);
    // The set is replaced, not extended. If A and B were dismissed and B and C are held now, B and
    // C are stored; A is forgotten and would show the banner if it were held again.
    assign(dismissedHeldProjects_, roots, &AppModel::dismissedHeldProjectsChanged);
    Preferences::setDismissedHeldProjects(roots);
}

void AppModel::acceptHeldProjects(std::vector<std::string> roots) {
    auto service = service_;
    if (!service || roots.empty()) return;
    [](QPointer<AppModel> self, std::shared_ptr<LibraryService> service,
       std::vector<std::string> roots) -> QCoro::Task<> {
        // The background call gets its own copy of the roots, because the coroutine still needs
        // them afterwards for the undo record.
        auto accepting = BackgroundCall::run([service, roots] { return service->acceptHeldProjects(roots); });
        auto accepted = co_await accepting;
        if (!self) co_return;
        // A failed write reads as nothing taken in: there is nothing to announce or undo.
        auto count = accepted.ok() ? *accepted.value : 0;
        if (count <= 0) co_return;
        self->setRecentlyAccepted(AcceptedProjects{std::move(roots), count});
    }(this, service, std::move(roots));
}

void AppModel::undoAcceptHeldProjects() {
    if (!recentlyAccepted_) return;
    // Copied out before the reset, which destroys the stored roots. Clearing first also makes a
    // second undo return at the top instead of writing twice.
    auto roots = recentlyAccepted_->roots;
    setRecentlyAccepted(std::nullopt);
    startServiceWrite(service_, [roots](LibraryService& service) { service.holdProjects(roots); });
}

// Undoes whatever keeps the document out, and the order of the cases decides. An ignored document
// is simply un-ignored, whichever inclusion was asked for; after that a request for the single
// document wins over one for its project or folder.
void AppModel::include(const DocumentRecord& record, Inclusion inclusion) {
    auto id = record.id;
    if (record.tier == DocumentTier::ignored) {
        startServiceWrite(service_, [id](LibraryService& service) { service.setIgnored({id}, false); });
        return;
    }
    if (inclusion == Inclusion::document) {
        auto path = record.path;
        startServiceWrite(service_, [path](LibraryService& service) { service.include(path); });
        return;
    }
    // A held document brings in its whole project. The returned count is dropped, so this path
    // sets no recently accepted record and offers no undo in the banner.
    if (record.tier == DocumentTier::held && record.projectRoot) {
        auto root = *record.projectRoot;
        startServiceWrite(service_,
                          [root](LibraryService& service) { (void)service.acceptHeldProjects({root}); });
        return;
    }
    // With no held project to accept, the folder that directly contains the document is included:
    // for "/a/b/c.md" that is "/a/b".
    auto folder = std::filesystem::path(record.path).parent_path().string();
    startServiceWrite(service_, [folder](LibraryService& service) { service.include(folder); });
}

// No value means the last scan gave no out-of-scope counts, which differs from 0, where counts
// exist but none falls in this group. Sources absent from the map add nothing: entries of 4 and 2
// among three sources give 6.
std::optional<std::int64_t> AppModel::skippedCount(ImportScopeGroup group) const {
    if (!lastReport_ || !lastReport_->outOfScope) return std::nullopt;
    std::int64_t total = 0;
    for (auto source : sources(group)) {
        auto found = lastReport_->outOfScope->find(source);
        if (found != lastReport_->outOfScope->end()) total += found->second;
    }
    return total;
}

void AppModel::setIgnored(std::vector<std::int64_t> ids, bool ignored) {
    startServiceWrite(service_,
                      [ids, ignored](LibraryService& service) { service.setIgnored(ids, ignored); });
}

// Selection moves to a neighbour before the write starts. Leaving out is the ignored flag, so the
// files stay where they are and include can bring the documents back.
void AppModel::removeFromLibrary(const std::vector<DocumentRecord>& records) {
    selectNeighbor(records);
    std::vector<std::int64_t> ids;
    for (const auto& record : records)
        ids.push_back(record.id);
    setIgnored(std::move(ids), true);
}

void AppModel::moveToTrash(const std::vector<DocumentRecord>& records) {
    std::shared_ptr<EditorControlling> aside;
    if (editor_ && std::any_of(records.begin(), records.end(), [&](const DocumentRecord& record) {
            return record.id == editor_->document().id;
        })) {
        // This reference keeps the editor alive after setEditor lets go of it, so the coroutine
        // below can still save its text.
        aside = editor_;
        setEditor(nullptr);
        setSourceMode(false);
    }
    selectNeighbor(records);
    std::vector<std::string> paths;
    for (const auto& record : records)
        paths.push_back(record.path);
    [](QPointer<AppModel> self, std::shared_ptr<EditorControlling> aside,
       std::vector<std::string> paths) -> QCoro::Task<> {
        // The last typing reaches the file before the file goes.
        if (aside) {
            auto saving = aside->saveIfNeeded();
            co_await saving;
        }
        // Read again from the model rather than captured earlier, because the save took time and
        // the model or its service may have gone meanwhile.
        if (!self || !self->service_) co_return;
        auto service = self->service_;
        auto trashing = BackgroundCall::run([service, paths] { return service->moveToTrash(paths); });
        auto trashed = co_await trashing;
        if (!self || !trashed.ok()) co_return;
        if (trashed.value->skipped > 0)
            self->setNotice("有 " + std::to_string(trashed.value->skipped) + " 篇没能移到废纸篓，保持原样。",
                            NoticeKind::refusal);
    }(this, std::move(aside), std::move(paths));
}

void AppModel::toggleStar(const DocumentRecord& record) {
    auto id = record.id;
    // Fixed from the record as passed in, before the write starts, so a later change to the row
    // cannot flip the value being written.
    auto starred = !record.isStarred;
    startServiceWrite(service_, [id, starred](LibraryService& service) { service.setStarred(id, starred); });
}

void AppModel::setStarred(std::vector<std::int64_t> ids, bool starred) {
    // One call after another, in order, in one background call.
    startServiceWrite(service_, [ids, starred](LibraryService& service) {
        for (auto id : ids)
            service.setStarred(id, starred);
    });
}

void AppModel::addTag(std::string name, std::vector<std::int64_t> ids) {
    // The trimming serves only the check for a blank name; the name itself is handed on as given.
    if (ids.empty() || QString::fromStdString(name).trimmed().isEmpty()) return;
    startServiceWrite(service_, [name = std::move(name), ids = std::move(ids)](LibraryService& service) {
        service.addTag(name, ids);
    });
}

void AppModel::markRead(std::vector<std::int64_t> ids) {
    startServiceWrite(service_, [ids](LibraryService& service) { service.markRead(ids); });
}

void AppModel::markUnread(std::int64_t id) {
    startServiceWrite(service_, [id](LibraryService& service) { service.markUnread(id); });
}

void AppModel::markAllRead() {
    startServiceWrite(service_, [](LibraryService& service) { service.markAllRead(); });
}

void AppModel::markListRead() {
    if (!sidebarSelection_) return;
    // Taken now, on the caller's side, so a change of sidebar selection while the write waits does
    // not alter which list is marked.
    auto filter = sidebarSelection_->filter();
    startServiceWrite(service_, [filter](LibraryService& service) {
        std::vector<std::int64_t> ids;
        try {
            // The ids come from a query rather than from documents_, which may hold only part of a
            // long list. If the query throws, no mark is changed.
            ids = service.queries([&](LibraryQueries& queries) { return queries.unreadIDs(filter); });
        } catch (const std::exception&) {
            return;
        }
        if (!ids.empty()) service.markRead(ids);
    });
}

// When the list was cut short, the rows not loaded might be unread, so the answer is yes without
// looking. Otherwise a document that changed counts like an unread one.
bool AppModel::listHasUnread() const {
    if (isListTruncated_) return true;
    return std::any_of(documents_.begin(), documents_.end(),
                       [](const DocumentRecord& record) { return record.isUnread || record.isChanged; });
}

} // namespace quillet
