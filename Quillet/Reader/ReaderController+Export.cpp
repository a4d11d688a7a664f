// Export and printing: the shown page as a standalone HTML file or as a PDF, written with the
// permissions the user's umask gives a new file, and printed through the print dialog.
#include "MarkdownRendering/ReaderAssets.hpp"
#include "Reader/LocalAssetSchemeHandler.hpp"
#include "Reader/ReaderController.hpp"
#include "Reader/ReaderPage.hpp"
#include "Support/BackgroundCall.hpp"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QWebEngineView>
#include <filesystem>
#include <qcoro/qcorofuture.h>

namespace quillet {

// Export and printing --------------------------------------------------------------------------

QCoro::Task<> ReaderController::exportHTML(const QString& path) {
    if (!document_) co_return;
    QPointer<ReaderController> self(this);
    // Members are copied before the first suspension. While the page's script runs, the controller
    // may be destroyed or show another document, and the export must keep the title, folder and
    // math flag it began with.
    auto title = document_->title;
    auto folder = std::filesystem::path(document_->path).parent_path().string();
    bool math = hasMath_;
    auto result = co_await callAsync(QString::fromUtf8("return quillet.contentHTML()"));
    if (!self) co_return;
    if (!result.succeeded) throw ExportError(result.error.toStdString());
    auto html =
        result.value.typeId() == QMetaType::QString ? result.value.toString().toStdString() : std::string();
    // The worker reports a file error as its text and success as an empty string. The checks after
    // the await therefore cover two cases: the background call itself failing, and the file not
    // being written.
    auto writing = BackgroundCall::run([html, title, folder, math, path]() -> std::string {
        auto page =
            ReaderAssets::standaloneHTML(LocalAssetSchemeHandler::inliningImages(html, folder), title, math);
        // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
        // export leaves an existing file as it was. A failed write also makes commit fail, which
        // is why write's result is not tested.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
        file.write(page.data(), static_cast<qint64>(page.size()));
        if (!file.commit()) return file.errorString().toStdString();
        return {};
    });
    auto written = co_await writing;
    if (!written.ok()) throw ExportError(written.error);
    if (!written.value->empty()) throw ExportError(*written.value);
}

void ReaderController::exportHTML(const QString& path, ExportDone done) {
    (void)exportHTMLReporting(path, std::move(done));
}

// Takes the path by value because exportHTML holds only a reference to it; this coroutine's frame
// keeps the string alive meanwhile. Exceptions become the callback's text here, as nobody awaits
// this task; no text means no error was raised.
QCoro::Task<> ReaderController::exportHTMLReporting(QString path, ExportDone done) {
    std::optional<QString> failure;
    try {
        co_await exportHTML(path);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (done) done(failure);
}

void ReaderController::exportPDF(const QString& path, QWidget*, ExportDone done) {
    if (!document_) {
        if (done) done(std::nullopt);
        return;
    }
    // Laid out at the view's width: the page is zoomed so that the width the view has on
    // screen fills the paper's printable width, then printed.
    QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(40, 40, 40, 40),
                       QPageLayout::Point);
    // Converts to CSS pixels, 96 to the inch. A4 is 595 points wide, less 80 for margins is 515,
    // or about 687 pixels. A 1200-pixel view at zoom 1.5 shows 800, so the scale is about 0.86.
    // Narrower views stop at 1 and are not enlarged; the lower bound of 1 avoids dividing by zero.
    double printable = layout.paintRect(QPageLayout::Inch).width() * 96.0;
    double viewWidth = std::max(1.0, view_->width() / zoom_);
    double scale = std::min(1.0, printable / viewWidth);
    (void)printPDF(scale, path, layout, std::move(done));
}

QCoro::Task<> ReaderController::printPDF(double scale, QString path, QPageLayout layout, ExportDone done) {
    QPointer<ReaderController> self(this);
    QVariantMap arguments{{QString::fromUtf8("scale"), scale}};
    (void)co_await callAsync(QString::fromUtf8("document.documentElement.style.zoom = String(scale)"),
                             arguments);
    if (!self) co_return;
    // The zoom script has been awaited, so the page is printed at the new scale. The callback
    // holds its own path and `done`, because this coroutine has finished by the time the bytes
    // arrive.
    page_->printToPdf(
        [self, path, done](const QByteArray& bytes) {
            if (self) (void)self->writePDF(bytes, path, done);
        },
        layout);
}

// Clears the print zoom before looking at the bytes, so the page returns to its screen layout
// whether or not printing worked. Empty bytes are how printToPdf reports failure. After the await
// only parameters and locals are used, so `done` still runs if the controller has gone.
QCoro::Task<> ReaderController::writePDF(QByteArray bytes, QString path, ExportDone done) {
    (void)callAsync(QString::fromUtf8("document.documentElement.style.zoom = ''"));
    std::optional<QString> failure;
    if (bytes.isEmpty()) {
        failure = QString::fromUtf8("无法写入 PDF 文件");
    } else {
        auto writing = BackgroundCall::run([bytes, path]() -> std::string {
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
            file.write(bytes);
            if (!file.commit()) return file.errorString().toStdString();
            return {};
        });
        auto written = co_await writing;
        if (!written.ok() || !written.value->empty()) failure = QString::fromUtf8("无法写入 PDF 文件");
    }
    if (done) done(failure);
}

void ReaderController::printDocument(QWidget* window) {
    if (!document_) return;
    // On the heap because view printing continues after this function returns, and the printer
    // must exist until printFinished.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageMargins(QMarginsF(40, 40, 40, 40), QPageLayout::Point);
    QPrintDialog dialog(printer, window);
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return;
    }
    // Connected before printing starts, and for one signal only: a lasting connection would delete
    // this printer again after the next print.
    connect(
        view_, &QWebEngineView::printFinished, this, [printer](bool) { delete printer; },
        Qt::SingleShotConnection);
    view_->print(printer);
}

} // namespace quillet
