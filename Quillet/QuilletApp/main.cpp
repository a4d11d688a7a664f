// The program `quillet-app`: the library window. A start while another instance of the same
// session runs hands its arguments to that instance and ends.
#include "QuilletApp/InstanceForwarding.hpp"
#include "QuilletApp/LaunchArguments.hpp"
#include "QuilletApp/QuilletApp.hpp"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    quillet::QuilletApp::registerSchemes();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillet");
    QApplication::setDesktopFileName("cn.ferrow.quillet");
    auto urls = quillet::LaunchArguments::urls(QApplication::arguments().mid(1), QDir::currentPath());

    quillet::InstanceForwarding forwarding;
    if (forwarding.claimOrForward(urls) == quillet::InstanceForwarding::Role::forwarded) return 0;

    quillet::QuilletApp app;
    forwarding.onOpen = [&app](const QStringList& forwarded) {
        app.windows().open("main");
        app.delegate().open(forwarded);
    };
    app.start(urls);
    return QApplication::exec();
}
