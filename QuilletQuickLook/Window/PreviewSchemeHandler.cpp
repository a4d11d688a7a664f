/*
 * Answers the web view's requests from one PreviewReply held in memory. registerSchemes declares
 * both URL schemes to the engine, pageURL gives the address the window loads, and requestStarted
 * then matches each request to the HTML or to an attachment and hands its bytes to the job.
 */
#include "PreviewSchemeHandler.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace quillet {

void PreviewSchemeHandler::registerSchemes() {
    for (const char* name : {pageScheme, attachmentScheme}) {
        QWebEngineUrlScheme scheme(name);
        // With Path syntax there is no host part: for cid:image-0 the path is image-0, which
        // requestStarted passes to the attachment lookup.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                        QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

QUrl PreviewSchemeHandler::pageURL() {
    return QUrl(QString::fromLatin1(pageScheme) + QStringLiteral(":page"));
}

PreviewSchemeHandler::PreviewSchemeHandler(PreviewReply reply, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), reply_(std::move(reply)) {}

void PreviewSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    QByteArray bytes, mediaType;
    if (url == pageURL()) {
        bytes = QByteArray::fromRawData(reply_.html.data(), static_cast<qsizetype>(reply_.html.size()));
        mediaType = "text/html";
    } else if (url.scheme() == QLatin1String(attachmentScheme)) {
        const PreviewAttachment* attachment = reply_.attachment(url.path().toStdString());
        if (attachment != nullptr) {
            bytes = QByteArray::fromRawData(attachment->bytes.data(),
                                            static_cast<qsizetype>(attachment->bytes.size()));
            mediaType = QByteArray::fromStdString(attachment->mediaType);
        }
    }
    // An empty media type marks a request that nothing matched; an attachment whose own type is
    // empty fails the same way.
    if (mediaType.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The reply outlives every job (both belong to the window), so the bytes are not copied.
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    job->reply(mediaType, buffer);
}

} // namespace quillet
