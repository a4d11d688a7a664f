#include "Support/SecretStore.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace quillet {
namespace {

// qtkeychain's jobs finish asynchronously; each call here waits for its job in a local event
// loop, so it may run on any thread (the model reads the key off the main thread).
template <class Job> void runToEnd(Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

// qtkeychain names the items it writes itself and has no way to take a label; the label is
// the one thing the Secret Service lets a client change on an item afterwards. Items are
// found by the attributes qtkeychain files them under: the account as "user", the service
// as "server".
class ItemLabels {
public:
    static std::optional<QString> label(const std::string& service, const std::string& account) {
        const auto item = find(service, account);
        if (!item) return std::nullopt;
        QDBusMessage call = QDBusMessage::createMethodCall(bus, item->path(), properties, "Get");
        call << itemInterface << QString("Label");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
    }

    static void setLabel(const std::string& service, const std::string& account, const QString& label) {
        const auto item = find(service, account);
        if (!item) return;
        QDBusMessage call = QDBusMessage::createMethodCall(bus, item->path(), properties, "Set");
        call << itemInterface << QString("Label") << QVariant::fromValue(QDBusVariant(label));
        QDBusConnection::sessionBus().call(call);
    }

private:
    static constexpr const char* bus = "org.freedesktop.secrets";
    static constexpr const char* properties = "org.freedesktop.DBus.Properties";
    static constexpr const char* itemInterface = "org.freedesktop.Secret.Item";

    static std::optional<QDBusObjectPath> find(const std::string& service, const std::string& account) {
        static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
        (void)registered;
        QMap<QString, QString> attributes;
        attributes.insert("user", QString::fromStdString(account));
        attributes.insert("server", QString::fromStdString(service));
        QDBusMessage call = QDBusMessage::createMethodCall(bus, "/org/freedesktop/secrets",
                                                           "org.freedesktop.Secret.Service", "SearchItems");
        call << QVariant::fromValue(attributes);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        // Only the unlocked ones: a locked item cannot be relabelled.
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
        if (unlocked.isEmpty()) return std::nullopt;
        return unlocked.first();
    }
};

class QtKeychainStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        QKeychain::ReadPasswordJob job(QString::fromStdString(service));
        job.setKey(QString::fromStdString(account));
        runToEnd(job);
        if (job.error() != QKeychain::NoError) return std::nullopt;
        return job.binaryData().toStdString();
    }

    Status update(const std::string& service, const std::string& account, const std::string& data) override {
        // The Secret Service writes by replacing; an update is a write of an item known to exist.
        QKeychain::ReadPasswordJob probe(QString::fromStdString(service));
        probe.setKey(QString::fromStdString(account));
        runToEnd(probe);
        if (probe.error() == QKeychain::EntryNotFound) return {notFound, {}};
        // The write replaces the item, label included; the one it had is given back.
        const std::optional<QString> label = ItemLabels::label(service, account);
        Status status = write(service, account, data);
        if (status.code == success && label) ItemLabels::setLabel(service, account, *label);
        return status;
    }

    Status add(const std::string& service, const std::string& account, const std::string& label,
               const std::string& data) override {
        Status status = write(service, account, data);
        if (status.code == success) ItemLabels::setLabel(service, account, QString::fromStdString(label));
        return status;
    }

    void remove(const std::string& service, const std::string& account) override {
        QKeychain::DeletePasswordJob job(QString::fromStdString(service));
        job.setKey(QString::fromStdString(account));
        runToEnd(job);
    }

private:
    static Status write(const std::string& service, const std::string& account, const std::string& data) {
        QKeychain::WritePasswordJob job(QString::fromStdString(service));
        job.setKey(QString::fromStdString(account));
        job.setBinaryData(QByteArray::fromStdString(data));
        runToEnd(job);
        if (job.error() == QKeychain::NoError) return {};
        // qtkeychain's codes start at 1 for "not found"; keep them apart from success.
        return {static_cast<int>(job.error()) + 100, job.errorString().toStdString()};
    }
};

} // namespace

std::shared_ptr<SecretStore> SecretStore::secretService() {
    return std::make_shared<QtKeychainStore>();
}

} // namespace quillet
