// quillet-preview-window [--grab PNG] [--] FILE: the window of `quillet-preview --show`.
// Failures are reported as quillet-preview reports them (same exit statuses, the system's
// message on stderr) before any window is made. --grab writes what the window shows to a
// PNG file once the page has loaded, then quits (for tests and bug reports).
#include "PreviewProvider.hpp"
#include "PreviewSchemeHandler.hpp"
#include "PreviewWindow.hpp"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

int failure(const quillet::PreviewError& error, const std::string& file) {
    if (error.kind() == quillet::PreviewError::Kind::corruptFile) return 65;
    std::fprintf(stderr, "quillet-preview: %s: %s\n", file.c_str(), std::strerror(error.errorNumber()));
    const int number = error.errorNumber();
    return number == ENOENT || number == ENOTDIR || number == EACCES || number == EPERM || number == ELOOP ||
                   number == ENAMETOOLONG || number == ENXIO
               ? 66
               : 74;
}

} // namespace

int main(int argc, char** argv) {
    std::string file, grabPath;
    bool filesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!filesOnly && argument == "--grab" && i + 1 < argc)
            grabPath = argv[++i];
        else if (!filesOnly && argument == "--")
            filesOnly = true;
        else if (file.empty() && (filesOnly || !argument.starts_with("-")))
            file = argument;
    }
    if (file.empty()) {
        std::fputs("用法：quillet-preview --show 文件\n", stderr);
        return 64;
    }
    quillet::PreviewReply reply;
    try {
        reply = quillet::PreviewProvider::providePreview(file);
    } catch (const quillet::PreviewError& error) {
        return failure(error, file);
    }

    quillet::PreviewSchemeHandler::registerSchemes();
    // The web engine refuses to start its sandbox as root; a preview runs no script anyway.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillet-preview"));
    quillet::PreviewWindow window(std::move(reply),
                                  QString::fromStdString(quillet::PreviewProvider::title(file)));
    window.show();
    if (!grabPath.empty()) {
        QObject::connect(&window, &QWebEngineView::loadFinished, &window, [&window, grabPath](bool) {
            // Give the compositor a moment to paint the loaded page.
            QTimer::singleShot(1500, &window, [&window, grabPath] {
                const bool saved = window.grab().save(QString::fromStdString(grabPath), "PNG");
                QApplication::exit(saved ? 0 : 74);
            });
        });
    }
    return QApplication::exec();
}
