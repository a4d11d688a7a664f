// The file manager as the desktop offers it on the session bus: records what it was asked to show.
#pragma once

#include <QObject>
#include <QStringList>

namespace quillet::testing {

class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;
    int calls = 0;

public slots:
    void ShowItems(const QStringList& uris, const QString&) {
        shown = uris;
        ++calls;
    }
};

} // namespace quillet::testing
