// Local file paths between the application's byte strings and Qt's URLs. A path is the file
// system's bytes and need not be UTF-8 ("bad\xff\xfe.md" is a valid name); a QString holds only
// Unicode, so a path passed through one loses such bytes and then names no file. Between a path
// and a URL the bytes travel percent-encoded instead, each one kept. Any thread; no state.
#pragma once

#include <QUrl>
#include <string>

namespace quillet::LocalFilePath {

// The file URL of an absolute path, every byte kept.
QUrl url(const std::string& path);
// The path a local file URL names, byte for byte; empty when the URL is not a local file.
std::string path(const QUrl& url);

} // namespace quillet::LocalFilePath
