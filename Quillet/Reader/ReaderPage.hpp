// The reader's web page: it asks the reader about every navigation and hands the reader the
// errors its scripts leave uncaught. Main thread only, owned by the reader.
#pragma once

#include "Reader/ReaderController.hpp"

#include <QWebEnginePage>

namespace quillet {

class ReaderPage final : public QWebEnginePage {
public:
    ReaderPage(QWebEngineProfile* profile, ReaderController* reader)
        : QWebEnginePage(profile), reader_(reader) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        return reader_->acceptNavigation(url, type);
    }

    // An error the page's scripts did not catch reaches only the console, whatever world it
    // happened in; it is logged like one the reader script reports.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        if (level != ErrorMessageLevel) return;
        reader_->handleMessage(
            QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("error")},
                        {QString::fromUtf8("message"), message},
                        {QString::fromUtf8("stack"), source + QLatin1Char(':') + QString::number(line)}});
    }

private:
    ReaderController* reader_;
};

} // namespace quillet
