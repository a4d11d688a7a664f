/*
 * Answers requests for asset URLs and translates between file URLs, asset URLs and data URLs. A
 * page request enters at requestStarted, is resolved by answer on a pool thread, and returns to
 * the main thread, where the job is replied to or failed. For images, answer relies on loadImage
 * for the bytes and mimeType for the label; inliningImages uses the same pair after its folder
 * check. One extension table stands behind these steps, so the addresses source writes pass the
 * same extension test when they are requested.
 */
#include "Reader/LocalAssetSchemeHandler.hpp"

#include "MarkdownRendering/LocalImage.hpp"
#include "MarkdownRendering/ReaderAssets.hpp"
#include "Platform/ImageSignature.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <array>
#include <utility>

namespace quillet {
namespace {

struct KnownType {
    const char* extension;
    const char* mimeType;
};

// Extensions must be lower case, because extensionOf lowers the path's before comparing. The row
// count is part of the type, so adding a format means raising it too, and the new files load only
// if ImageSignature accepts their bytes.
constexpr std::array<KnownType, 12> imageTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"heic", "image/heic"},
    {"avif", "image/avif"},
    {"ico", "image/vnd.microsoft.icon"},
}};

// The text after the last dot of the last path component, lower-cased; empty without one.
QString extensionOf(const QString& path) {
    // Directories are cut off first so that a dot in a folder name cannot count: "/a.b/Photo.PNG"
    // gives "png", "/a.b/readme" gives nothing. Without a slash lastIndexOf is -1, and the whole
    // string is the name.
    auto name = path.mid(path.lastIndexOf('/') + 1);
    auto dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

const QByteArray& shellPage() {
    // Built at the first request and then shared. Initialisation of a local static is thread-safe,
    // which matters because answer runs on pool threads.
    static const QByteArray page =
        QByteArray::fromStdString(ReaderAssets::shellHTML(LocalAssetSchemeHandler::scheme));
    return page;
}

} // namespace

QUrl LocalAssetSchemeHandler::shellURL() {
    static const QUrl url(QStringLiteral("quillet-asset://shell/"));
    return url;
}

bool LocalAssetSchemeHandler::isImagePath(const QString& path) {
    auto extension = extensionOf(path);
    for (const auto& type : imageTypes)
        if (extension == QLatin1String(type.extension)) return true;
    return false;
}

std::optional<QString> LocalAssetSchemeHandler::mimeType(const QString& path) {
    auto extension = extensionOf(path);
    for (const auto& type : imageTypes)
        if (extension == QLatin1String(type.extension)) return QString::fromLatin1(type.mimeType);
    // Matches by name alone, without opening the file. The database's default type means it found
    // no match, so that counts as unknown.
    auto found = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!found.isValid() || found.isDefault()) return std::nullopt;
    return found.name();
}

std::optional<std::string> LocalAssetSchemeHandler::source(const std::string& fileURL) {
    QUrl file(QString::fromStdString(fileURL));
    if (!file.isLocalFile()) return std::nullopt;
    // The path is decoded here and set again below in decoded mode, so a percent sign in a file
    // name survives: a file literally named "a%20b.png" arrives as "a%2520b.png" and leaves the
    // same way.
    auto path = file.path(QUrl::FullyDecoded);
    if (!isImagePath(path)) return std::nullopt;
    QUrl asset;
    asset.setScheme(QString::fromLatin1(scheme));
    asset.setHost(QStringLiteral("file"));
    asset.setPath(path, QUrl::DecodedMode);
    if (!asset.isValid()) return std::nullopt;
    return asset.toString(QUrl::FullyEncoded).toStdString();
}

std::optional<QByteArray> LocalAssetSchemeHandler::loadImage(const QString& path) {
    if (!isImagePath(path)) return std::nullopt;
    QFileInfo info(path);
    // Nothing on this system is a placeholder of a file kept elsewhere, so every regular file's
    // data is here to read.
    if (!info.isFile() || info.size() > maximumImageBytes) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The size is read again through the open file: it may have grown since it was looked at.
    auto bytes = file.read(maximumImageBytes + 1);
    // One byte more than the limit was requested, so a file of exactly 31,457,280 bytes passes and
    // a longer one shows itself. The error check keeps a partly read file from passing as a whole
    // image.
    if (bytes.size() > maximumImageBytes || file.error() != QFileDevice::NoError) return std::nullopt;
    // The detected format is not compared with the extension; the MIME type sent later still comes
    // from the name.
    if (!ImageSignature::of(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return std::nullopt;
    return bytes;
}

std::string LocalAssetSchemeHandler::inliningImages(const std::string& html,
                                                    const std::string& documentFolder) {
    static const QRegularExpression pattern(QStringLiteral(R"re(src="quillet-asset:\/\/file([^"]+)")re"));
    auto text = QString::fromStdString(html);
    QString out;
    out.reserve(text.size());
    // End of the last replaced match in `text`. A skipped match leaves it alone, so its original
    // text goes out with the next piece: with a match at 10–40 skipped and one at 60–90 replaced,
    // 0–60 is copied first and this becomes 90.
    qsizetype copied = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        auto match = matches.next();
        auto captured = match.captured(1);
        // The placeholder scheme and host let QUrl split off any query or fragment and decode the
        // rest, so "/home/me/a%20b.png" becomes "/home/me/a b.png".
        QUrl parsed(QStringLiteral("x://h") + captured);
        auto path = parsed.isValid() ? parsed.path(QUrl::FullyDecoded) : captured;
        // Tested before loading, so an image that does not belong to the document is not read at
        // all.
        if (!LocalImage::belongsTo(path.toStdString(), documentFolder)) continue;
        auto bytes = loadImage(path);
        if (!bytes) continue;
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        out += QStringLiteral("src=\"data:") + mimeType(path).value_or(QStringLiteral("image/png")) +
               QStringLiteral(";base64,") + QString::fromLatin1(bytes->toBase64()) + QLatin1Char('"');
        copied = match.capturedEnd();
    }
    // A replaced match ends past position zero, so zero here means nothing was replaced and the
    // input can go back without conversion.
    if (copied == 0) return html;
    out += QStringView(text).mid(copied);
    return out.toStdString();
}

std::optional<LocalAssetSchemeHandler::Answer> LocalAssetSchemeHandler::answer(const QUrl& url) {
    auto host = url.host(QUrl::FullyDecoded);
    auto path = url.path(QUrl::FullyDecoded);
    if (host == QLatin1String("shell")) {
        if (path.isEmpty() || path == QLatin1String("/")) return Answer{"text/html", shellPage()};
        if (path.startsWith(QLatin1String("/fonts/"))) {
            // Only the last component is looked up, so folders between "/fonts/" and the name are
            // ignored. An unknown name falls through to not found.
            auto name = path.mid(path.lastIndexOf('/') + 1).toStdString();
            if (auto font = ReaderAssets::katexFont(name))
                return Answer{"font/woff2", QByteArray::fromStdString(*font)};
        }
        return std::nullopt;
    }
    if (host != QLatin1String("file")) return std::nullopt;
    auto bytes = loadImage(path);
    if (!bytes) return std::nullopt;
    auto type = mimeType(path).value_or(QStringLiteral("application/octet-stream"));
    return Answer{type.toLatin1(), std::move(*bytes)};
}

void LocalAssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    auto url = job->requestUrl();
    if (!url.isValid()) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    // Read away from the main thread; the job may be gone (the page navigated or closed) by
    // the time the bytes are there.
    QPointer<QWebEngineUrlRequestJob> pending(job);
    // The task captures the guarded job and a copy of the URL, not the handler; answer is static,
    // so it needs no handler object.
    QThreadPool::globalInstance()->start([pending, url] {
        auto result = answer(url);
        // The application object outlives every pool task that reaches this point; the job is
        // checked on the main thread, where it is deleted.
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  [pending, result = std::move(result)]() mutable {
                                      if (!pending) return;
                                      if (!result) {
                                          pending->fail(QWebEngineUrlRequestJob::UrlNotFound);
                                          return;
                                      }
                                      // The buffer must outlive this function because the engine
                                      // reads it after reply returns; as a child of the job it is
                                      // deleted along with it. Its data is set before opening,
                                      // since QBuffer ignores setData while open.
                                      auto* buffer = new QBuffer(pending);
                                      buffer->setData(std::move(result->bytes));
                                      buffer->open(QIODevice::ReadOnly);
                                      pending->reply(result->mimeType, buffer);
                                  });
    });
}

} // namespace quillet
