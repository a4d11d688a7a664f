#include "Recording/RecordingActivity.hpp"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

namespace quillet {
namespace {

// logind keeps the lock while any copy of the descriptor it handed out stays open.
class InhibitorToken final : public RecordingActivity::Token {
public:
    explicit InhibitorToken(QDBusUnixFileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

private:
    QDBusUnixFileDescriptor descriptor_;
};

} // namespace

RecordingActivity::Begin RecordingActivity::logind() {
    return []() -> std::unique_ptr<Token> {
        auto bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return nullptr;
        QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", bus);
        if (!manager.isValid()) return nullptr;
        // A hung bus must not hold up the start of a recording.
        manager.setTimeout(2000);
        QDBusReply<QDBusUnixFileDescriptor> reply =
            manager.call("Inhibit", QString(what), QString(who), QString(why), QString("block"));
        if (!reply.isValid() || !reply.value().isValid()) return nullptr;
        return std::make_unique<InhibitorToken>(reply.value());
    };
}

} // namespace quillet
