// The application end of the reader page's message channel: the one object the page's script
// world sees, as "quillet". The page posts its messages with `post` and answers the
// application's calls with `settle`, and keeps its timers with `wake`; all arrive on the main
// thread. Nothing but the reader's
// own script world can reach it: the channel is installed in that world only.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace quillet {

class PageBridge final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void post(const QVariant& body) { Q_EMIT posted(body); }
    Q_INVOKABLE void settle(int call, bool succeeded, const QVariant& value, const QString& error) {
        Q_EMIT settled(call, succeeded, value, error);
    }

    // A timer of the page: the page is to be woken with `id` after `milliseconds`.
    Q_INVOKABLE void wake(int id, int milliseconds) { Q_EMIT wakeRequested(id, milliseconds); }

signals:
    void wakeRequested(int id, int milliseconds);
    void posted(const QVariant& body);
    void settled(int call, bool succeeded, const QVariant& value, const QString& error);
};

} // namespace quillet
