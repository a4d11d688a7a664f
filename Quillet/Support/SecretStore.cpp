#include "Support/SecretStore.hpp"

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
        return write(service, account, data);
    }

    Status add(const std::string& service, const std::string& account, const std::string&,
               const std::string& data) override {
        // qtkeychain gives every item a label of its own making; it has no way to set ours.
        return write(service, account, data);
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
