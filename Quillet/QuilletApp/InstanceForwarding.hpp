// One running application per session: the first start owns the bus name "cn.ferrow.quillet"
// on the session bus and serves the object "/cn/ferrow/quillet/Application" with the interface
// "cn.ferrow.quillet.Application" (method Open(as): links and file URLs, brings the main window
// forward). A later start finds the name taken, hands its arguments to Open and ends. The
// desktop actions share the same name and connection and serve their own object path.
// Without a session bus every start runs on its own.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

namespace quillet {

class InstanceForwarding final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "cn.ferrow.quillet.Application")

public:
    static constexpr const char* serviceName = "cn.ferrow.quillet";
    static constexpr const char* objectPath = "/cn/ferrow/quillet/Application";
    static constexpr const char* interfaceName = "cn.ferrow.quillet.Application";

    enum class Role { first, forwarded, alone };

    explicit InstanceForwarding(QObject* parent = nullptr);

    // Claims the name, or forwards `urls` to the instance that owns it.
    Role claimOrForward(const QStringList& urls);

    // Called with what a later start forwarded.
    std::function<void(const QStringList& urls)> onOpen;

public slots:
    Q_SCRIPTABLE void Open(const QStringList& urls);
};

} // namespace quillet
