#include "QuilletApp/LaunchArguments.hpp"

#include "QuilletApp/AppDelegate.hpp"

#include <QDir>
#include <QUrl>

namespace quillet {

QStringList LaunchArguments::urls(const QStringList& arguments, const QString& workingDirectory) {
    QStringList urls;
    for (const auto& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith('-')) continue;
        // A one-letter scheme is no scheme here: such text is a relative path ("c:notes.md").
        if (AppDelegate::rawScheme(argument).size() > 1) {
            urls << argument;
        } else {
            urls << QUrl::fromLocalFile(QDir(workingDirectory).absoluteFilePath(argument))
                        .toString(QUrl::FullyEncoded);
        }
    }
    return urls;
}

} // namespace quillet
