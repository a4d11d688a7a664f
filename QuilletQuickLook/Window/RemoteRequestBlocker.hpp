// Keeps a preview on the machine, as the previewer's sandbox would: every request whose
// scheme is not the page's, an attachment's or data: is blocked, so a remote picture shows
// its alternative text and nothing is fetched.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace quillet {

class RemoteRequestBlocker : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

} // namespace quillet
