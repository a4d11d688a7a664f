/*
 * Supplies the index's folder, size and clearing state, and runs the slow work without blocking
 * the caller. measure() stores the size and emits changed(); clear() emits it once when it starts
 * and again through measure() when the awaited call ends. Listeners read indexSize() and
 * isClearing() on each signal. Showing the file goes through the replaceable reveal function.
 */
#include "Views/SettingsView/PrivacyPresenter.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "Support/FileManager.hpp"
#include "Support/TildePath.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <qcoro/qcorotask.h>

namespace quillet {

PrivacyPresenter::PrivacyPresenter(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    reveal = [](const std::string& path) {
        // The file manager answers over the session bus; its reply is not waited for here. When
        // no file manager takes the request, the folder opens instead.
        auto asking = QtConcurrent::run([path] { return FileManager::showItem(path); });
        // The watcher has no parent and the lambdas don't capture the presenter, so the fallback
        // still works after the presenter is gone. It deletes itself when finished.
        auto* watcher = new QFutureWatcher<bool>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, path] {
            watcher->deleteLater();
            if (!watcher->result())
                QDesktopServices::openUrl(
                    QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath()));
        });
        // Set after the connection, so that an early finish is not missed.
        watcher->setFuture(asking);
    };
}

std::int64_t PrivacyPresenter::measureIndexSize() {
    return measureIndexSize(LibraryLocation::defaultDatabasePath());
}

std::int64_t PrivacyPresenter::measureIndexSize(const std::string& databasePath) {
    std::int64_t total = 0;
    // Each file is sized on its own: 4,096,000 bytes with a 32,768-byte "-shm" and no "-wal" gives
    // 4,128,768.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(databasePath + suffix, error);
        if (!error) total += std::int64_t(size);
    }
    return total;
}

QString PrivacyPresenter::folderText(const std::string& databasePath, const QString& home) {
    const QString folder = QString::fromStdString(std::filesystem::path(databasePath).parent_path().string());
    return TildePath::abbreviated(folder, home);
}

QString PrivacyPresenter::sizeText(std::int64_t bytes) {
    // One decimal at most units: 1,500,000 bytes reads "1.5 MB" in an English locale.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

void PrivacyPresenter::measure() {
    indexSize_ = measureIndexSize();
    Q_EMIT changed();
}

void PrivacyPresenter::clear() {
    isClearing_ = true;
    Q_EMIT changed();
    // The coroutine takes its values as parameters, which are copied into its frame; captures
    // would die with the temporary lambda. The QPointer turns null if the presenter is deleted
    // during the wait.
    [](QPointer<PrivacyPresenter> self, AppModel* model) -> QCoro::Task<> {
        co_await model->clearIndex();
        if (!self) co_return;
        // Reset before measure(), whose changed() makes listeners read both values.
        self->isClearing_ = false;
        self->measure();
    }(this, &model_);
}

void PrivacyPresenter::revealIndex() {
    if (reveal) reveal(LibraryLocation::defaultDatabasePath());
}

} // namespace quillet
