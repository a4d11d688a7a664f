#include "Support/SecretStore.hpp"

#include "Support/KeychainThread.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace quillet {
namespace {

// qtkeychain's jobs finish asynchronously, through the event loop of the thread that started
// them; every job here starts on the key-store thread and is awaited in a local loop there.
// Returns false when the job ran out of patience: it is then left to end on its own (and to
// delete itself), since taking it down under a pending callback would crash the client.
bool runToEnd(QKeychain::Job* job) {
    KeychainThread& owner = KeychainThread::shared();
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool ended = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&ended, &loop] {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(KeychainThread::patience(), &loop, &QEventLoop::quit);
    job->start();
    if (!ended) loop.exec();
    if (ended) {
        job->deleteLater();
        return true;
    }
    QObject::disconnect(job, nullptr, &loop, nullptr);
    owner.jobAbandoned();
    QObject::connect(job, &QKeychain::Job::finished, owner.context(), [job, &owner] {
        owner.abandonedJobEnded();
        job->deleteLater();
    });
    return false;
}

const SecretStore::Status unanswered{SecretStore::noAnswer, "钥匙串没有回应"};

int dbusTimeout() {
    return static_cast<int>(KeychainThread::patience().count());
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
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, dbusTimeout());
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
    }

    static void setLabel(const std::string& service, const std::string& account, const QString& label) {
        const auto item = find(service, account);
        if (!item) return;
        QDBusMessage call = QDBusMessage::createMethodCall(bus, item->path(), properties, "Set");
        call << itemInterface << QString("Label") << QVariant::fromValue(QDBusVariant(label));
        QDBusConnection::sessionBus().call(call, QDBus::Block, dbusTimeout());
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
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, dbusTimeout());
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        // Only the unlocked ones: a locked item cannot be relabelled.
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
        if (unlocked.isEmpty()) return std::nullopt;
        return unlocked.first();
    }
};

// Every operation runs on the key-store thread, whichever thread asks. While an earlier job has
// not answered, the store is taken as stuck: reads find nothing and writes fail at once.
class QtKeychainStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        return KeychainThread::shared().call([&]() -> std::optional<std::string> {
            if (!KeychainThread::shared().isResponsive()) return std::nullopt;
            auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service));
            job->setKey(QString::fromStdString(account));
            if (!runToEnd(job) || job->error() != QKeychain::NoError) return std::nullopt;
            return job->binaryData().toStdString();
        });
    }

    Status update(const std::string& service, const std::string& account, const std::string& data) override {
        return KeychainThread::shared().call([&]() -> Status {
            if (!KeychainThread::shared().isResponsive()) return unanswered;
            // The Secret Service writes by replacing; an update is a write of an item known to
            // exist.
            auto* probe = new QKeychain::ReadPasswordJob(QString::fromStdString(service));
            probe->setKey(QString::fromStdString(account));
            if (!runToEnd(probe)) return unanswered;
            if (probe->error() == QKeychain::EntryNotFound) return {notFound, {}};
            // The write replaces the item, label included; the one it had is given back.
            const std::optional<QString> label = ItemLabels::label(service, account);
            Status status = write(service, account, data);
            if (status.code == success && label) ItemLabels::setLabel(service, account, *label);
            return status;
        });
    }

    Status add(const std::string& service, const std::string& account, const std::string& label,
               const std::string& data) override {
        return KeychainThread::shared().call([&]() -> Status {
            if (!KeychainThread::shared().isResponsive()) return unanswered;
            Status status = write(service, account, data);
            if (status.code == success) ItemLabels::setLabel(service, account, QString::fromStdString(label));
            return status;
        });
    }

    void remove(const std::string& service, const std::string& account) override {
        KeychainThread::shared().call([&] {
            if (!KeychainThread::shared().isResponsive()) return;
            auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(service));
            job->setKey(QString::fromStdString(account));
            runToEnd(job);
        });
    }

private:
    static Status write(const std::string& service, const std::string& account, const std::string& data) {
        auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service));
        job->setKey(QString::fromStdString(account));
        job->setBinaryData(QByteArray::fromStdString(data));
        if (!runToEnd(job)) return unanswered;
        if (job->error() == QKeychain::NoError) return {};
        // qtkeychain's codes start at 1 for "not found"; keep them apart from success.
        return {static_cast<int>(job->error()) + 100, job->errorString().toStdString()};
    }
};

} // namespace

std::shared_ptr<SecretStore> SecretStore::secretService() {
    return std::make_shared<QtKeychainStore>();
}

} // namespace quillet
