// Serves one preview reply to the web view the way the previewer's host would: the page
// at "quillet-preview:page" and each attachment at "cid:image-N". Anything else is not
// found. The schemes must be registered before the application object exists.
#pragma once

#include "PreviewProvider.hpp"

#include <QWebEngineUrlSchemeHandler>

namespace quillet {

class PreviewSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr const char* pageScheme = "quillet-preview";
    static constexpr const char* attachmentScheme = "cid";

    // Call once, before QApplication is made.
    static void registerSchemes();
    static QUrl pageURL();

    PreviewSchemeHandler(PreviewReply reply, QObject* parent);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    PreviewReply reply_;
};

} // namespace quillet
