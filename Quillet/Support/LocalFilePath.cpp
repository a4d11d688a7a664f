#include "Support/LocalFilePath.hpp"

#include <QByteArray>

namespace quillet::LocalFilePath {

QUrl url(const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

std::string path(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // The encoded form keeps escapes of bytes that are not UTF-8 as they were written.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

} // namespace quillet::LocalFilePath
