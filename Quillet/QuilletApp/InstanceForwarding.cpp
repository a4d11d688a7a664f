/*
 * Uses a name on the D-Bus session bus to keep one running instance: the first start claims it and
 * exports `Open`, and a later start sends its URLs there, where they reach `onOpen`.
 */
#include "QuilletApp/InstanceForwarding.hpp"

#include "Platform/Log.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace quillet {

InstanceForwarding::InstanceForwarding(QObject* parent) : QObject(parent) {}

InstanceForwarding::Role InstanceForwarding::claimOrForward(const QStringList& urls) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return Role::alone;
    // `DontQueueService` makes a lost claim return at once instead of waiting for the name, so
    // control can go on to forwarding.
    auto claimed = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                    QDBusConnectionInterface::DontAllowReplacement);
    if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered) {
        bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        return Role::first;
    }
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "Open");
    call << urls;
    // Blocks for at most 10000 ms, 10 seconds; a timeout also comes back as an error message and
    // ends in `Role::alone`.
    auto answer = bus.call(call, QDBus::Block, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        // The owner does not answer (it may be ending): run on our own rather than lose the request.
        Logger("app").error("转交给已在运行的 Quillet 失败：%s", answer.errorMessage().toUtf8().constData());
        return Role::alone;
    }
    return Role::forwarded;
}

void InstanceForwarding::Open(const QStringList& urls) {
    Logger("app").info("收到另一次启动转交的 %lld 项", static_cast<long long>(urls.size()));
    if (onOpen) onOpen(urls);
}

} // namespace quillet
