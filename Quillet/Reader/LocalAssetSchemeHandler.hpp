// The reader's private URL scheme "quillet-asset": the only way the reader page reaches local
// files. Host "shell" serves the empty shell page itself (path "/") and the KaTeX fonts its
// style sheet names (paths under "/fonts/", as "font/woff2"); host "file" serves a local image
// whose absolute path is the URL's path. Images are the twelve extensions below, compared in
// lower case, and at most `maximumImageBytes`; anything else is not found. Files are read on a
// pool thread and the reply goes out on the main thread, so a large picture never stalls the
// window. The same rules address images in rendered HTML (`source`) and turn those addresses
// back into data URLs for a self-contained export (`inliningImages`).
#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>
#include <optional>
#include <string>

class QUrl;

namespace quillet {

class LocalAssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr const char* scheme = "quillet-asset";
    static constexpr qint64 maximumImageBytes = 31'457'280;

    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The shell page's base and address: "quillet-asset://shell/".
    static QUrl shellURL();

    // Whether the path's extension, lower-cased, is one of the image extensions.
    static bool isImagePath(const QString& path);
    // The asset URL text of a local image ("quillet-asset://file/home/me/a%20b.png"); none for a
    // file URL that is not an image.
    static std::optional<std::string> source(const std::string& fileURL);
    // The bytes of an image file: none for a non-image extension, a file that cannot be read,
    // one larger than `maximumImageBytes`, or one whose bytes are no image format a page shows
    // (a "logo.png" that is text or a key).
    static std::optional<QByteArray> loadImage(const QString& path);
    // The MIME type of an image path from the known table, then the desktop's MIME database;
    // none when neither knows it.
    static std::optional<QString> mimeType(const QString& path);
    // Every double-quoted src="quillet-asset://file…" whose image can be read and belongs to the
    // document in `documentFolder` (no symbolic link out of its folder) becomes a data URL; the
    // rest of the text is left as it is.
    static std::string inliningImages(const std::string& html, const std::string& documentFolder);

    // What the page gets for one asset URL: the MIME type and the bytes, or none (not found).
    struct Answer {
        QByteArray mimeType;
        QByteArray bytes;
    };
    static std::optional<Answer> answer(const QUrl& url);

    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace quillet
