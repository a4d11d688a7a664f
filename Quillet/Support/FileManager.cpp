#include "Support/FileManager.hpp"

#include "Support/LocalFilePath.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

namespace quillet {

bool FileManager::showItem(const std::string& filePath) {
    return showItems({filePath});
}

bool FileManager::showItems(const std::vector<std::string>& filePaths) {
    if (filePaths.empty()) return true;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Asking an absent service would start a D-Bus activation that may wait for seconds.
    auto* registry = bus.interface();
    if (!registry || !registry->isServiceRegistered(service).value()) return false;
    auto message = QDBusMessage::createMethodCall(service, path, service, "ShowItems");
    QStringList uris;
    for (const auto& filePath : filePaths)
        uris << LocalFilePath::url(filePath).toString(QUrl::FullyEncoded);
    message << uris << QString();
    // Nothing waits for the window; a refusal arrives too late to matter.
    return bus.send(message);
}

} // namespace quillet
