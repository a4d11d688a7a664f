// Comparing the shown document with an older text of it, and exporting it. The older text
// comes from the index (a stored version, the version last seen) or from git; the newer one is
// the file on disk, read after any editor of the document has saved, so that the comparison
// shows what the user sees.
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/GitHistory.hpp"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <filesystem>
#include <qcoro/qcorofuture.h>

namespace quillet {

namespace {

// Shown both when there is no older text and when reading either text fails.
const char* const noOlderText = "找不到要对比的旧版本。";
const char* const noHistory = "这篇文档还没有历史版本（内容改动后才会留下旧版本）。";

// "2026年12月17日 14:05": the date at medium length and the short time, as the interface's
// language writes them.
std::string versionDate(Date date) {
    // The seconds are scaled to the milliseconds Qt expects, so 1.5 becomes 1500, and the result
    // is in local time.
    auto time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.secondsSince1970 * 1000.0));
    // The locale is fixed, so the system's language has no effect. Month and day are not padded
    // but the time is: "2026年3月5日 09:07".
    QLocale chinese(QLocale::Chinese, QLocale::China);
    return (chinese.toString(time.date(), QStringLiteral("yyyy年M月d日")) + QLatin1Char(' ') +
            chinese.toString(time.time(), QStringLiteral("HH:mm")))
        .toStdString();
}

} // namespace

// Returns before the comparison is shown; the coroutine works on its own copies of the record and
// the source.
void AppModel::compare(const DocumentRecord& record, const ComparisonSource& source) {
    // Ending the edit starts its save; the comparison waits for it before reading the file.
    std::shared_ptr<EditorControlling> saving;
    if (editor_) {
        // The pointer is taken before finishEditing, so the editor stays alive until its save has
        // been awaited, whatever becomes of editor_.
        saving = editor_;
        finishEditing();
    }
    (void)runComparison(record, source, std::move(saving));
}

QCoro::Task<> AppModel::runComparison(DocumentRecord record, ComparisonSource source,
                                      std::shared_ptr<EditorControlling> saving) {
    // The model may be destroyed while the coroutine is suspended, so self is checked after each
    // wait before a member is touched.
    QPointer<AppModel> self(this);
    if (saving) {
        auto saved = saving->saveIfNeeded();
        co_await saved;
        if (!self) co_return;
    }
    auto service = service_;
    if (!service) co_return;
    auto path = record.path;
    auto id = record.id;
    // The background work captures copies and the service, never the model, so it does not depend
    // on the model still existing.
    auto reading = BackgroundCall::run(
        [service, source, path, id]() -> std::pair<std::string, std::optional<std::string>> {
            auto loaded = DocumentWriter::load(path);
            std::string now = loaded ? loaded->text : std::string();
            std::optional<std::string> old;
            switch (source.kind) {
            case ComparisonSource::Kind::version:
                // A stored version is found by the document's id together with the hash of its
                // content.
                old = service->queries([&](LibraryQueries& queries) {
                    return queries.snapshotText(id, source.version.contentHash);
                });
                break;
            case ComparisonSource::Kind::lastSeen:
                old = service->queries([&](LibraryQueries& queries) { return queries.lastSeenText(id); });
                break;
            case ComparisonSource::Kind::git:
                // Git is asked by file path; unlike the other two sources, this one does not query
                // the index.
                old = GitHistory::headText(path);
                break;
            }
            return {std::move(now), std::move(old)};
        });
    auto texts = co_await reading;
    if (!self) co_return;
    // Success is tested first because the value is read only then. An older text that exists but
    // is empty passes this test and is compared like any other.
    if (!texts.ok() || !texts.value->second) {
        setNotice(std::string(noOlderText), NoticeKind::refusal);
        co_return;
    }
    std::string title;
    switch (source.kind) {
    case ComparisonSource::Kind::version:
        // For a version made on 5 March 2026 at 09:07 the title reads "2026年3月5日 09:07 的版本 → 现在".
        title = versionDate(source.version.createdAt) + " 的版本 → 现在";
        break;
    case ComparisonSource::Kind::lastSeen:
        title = "上次查看时 → 现在";
        break;
    case ComparisonSource::Kind::git:
        title = "Git 里已提交的版本 → 现在";
        break;
    }
    // The older text goes first and the current one second, matching the arrow in the title;
    // swapped, additions would appear as removals.
    reader_->showComparison(*texts.value->second, texts.value->first, title);
}

void AppModel::compareWithPreviousVersion() {
    auto shown = reader_->document();
    if (!shown) return;
    (void)runPreviousVersionComparison(*shown);
}

QCoro::Task<> AppModel::runPreviousVersionComparison(DocumentRecord record) {
    QPointer<AppModel> self(this);
    auto service = service_;
    // Having no service gives the same notice as having no versions, so the command does not end
    // silently.
    if (!service) {
        setNotice(std::string(noHistory), NoticeKind::refusal);
        co_return;
    }
    auto id = record.id;
    auto listing =
        BackgroundCall::read(service, [id](LibraryQueries& queries) { return queries.versions(id); });
    auto versions = co_await listing;
    if (!self) co_return;
    if (!versions.ok() || versions.value->empty()) {
        setNotice(std::string(noHistory), NoticeKind::refusal);
        co_return;
    }
    // The list is known to be non-empty here. Its first entry is taken as the previous version, so
    // this depends on the order in which versions() returns them.
    compare(record, ComparisonSource::of(versions.value->front()));
}

void AppModel::exportCurrent(Desktop::ExportType type) {
    auto shown = reader_->document();
    if (!shown) return;
    // The suggested name drops only the last extension: "plan.v2.md" becomes "plan.v2".
    auto name = std::filesystem::path(shown->fileName()).stem().string();
    QPointer<AppModel> self(this);
    desktop_->chooseExportFile(name, type, [self, type](std::optional<std::string> path) {
        // The answer may come after the model is gone, or without a path; in both cases nothing is
        // exported and no notice appears.
        if (!self || !path) return;
        // The export reports back later still, so the callback holds its own guarded pointer. Only
        // a failure produces a notice.
        auto done = [self](std::optional<QString> error) {
            if (self && error) self->setNotice("导出失败：" + error->toStdString(), NoticeKind::refusal);
        };
        auto file = QString::fromStdString(*path);
        // Any type other than PDF is exported as HTML, so a new export type needs its own branch
        // here.
        if (type == Desktop::ExportType::pdf)
            self->reader_->exportPDF(file, nullptr, done);
        else
            self->reader_->exportHTML(file, done);
    });
}

} // namespace quillet
