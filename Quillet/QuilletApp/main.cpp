// The program `quillet-app`: the library window. A start while another instance of the same
// session runs hands its arguments to that instance and ends.
#include "Intents/NoteIntents.hpp"
#include "Platform/Log.hpp"
#include "Platform/ProcessHeap.hpp"
#include "QuilletApp/InstanceForwarding.hpp"
#include "QuilletApp/LaunchArguments.hpp"
#include "QuilletApp/QuilletApp.hpp"
#include "Recording/MediaAudioPlayer.hpp"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTimer>
#include <chrono>
#include <unistd.h>

int main(int argc, char** argv) {
    // Opening and editing a document builds and frees megabytes at a time: the freed memory is
    // kept for the next render (within a bound) rather than taken afresh from the kernel.
    quillet::ProcessHeap::keepFreedMemoryBounded();
    // The web engine's sandbox refuses to start for the superuser, and the reader would show
    // nothing: run as root, the pages go without it.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        quillet::Logger("app").notice("以 root 身份运行：网页引擎不使用沙箱");
    }
    quillet::QuilletApp::registerSchemes();
    // Recordings play through Qt's FFmpeg media backend, which must be chosen before the
    // application object exists.
    quillet::MediaAudioPlayer::useFFmpegMediaBackend();
    QApplication application(argc, argv);
    // Every text of the window is Chinese: relative dates and numbers follow it whatever the
    // system's language.
    if (QLocale::system().language() != QLocale::Chinese)
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QApplication::setApplicationName("Quillet");
    QApplication::setDesktopFileName("cn.ferrow.quillet");
    auto urls = quillet::LaunchArguments::urls(QApplication::arguments().mid(1), QDir::currentPath());

    quillet::InstanceForwarding forwarding;
    auto role = forwarding.claimOrForward(urls);
    if (role == quillet::InstanceForwarding::Role::forwarded) return 0;

    // What the renders of the last half minute freed goes back to the system, whether or not
    // more work follows: a burst of renders reuses its memory, an idle window keeps none.
    QTimer heapTrim;
    QObject::connect(&heapTrim, &QTimer::timeout, [] { quillet::ProcessHeap::handBackFreedMemory(); });
    heapTrim.start(std::chrono::seconds(30));

    quillet::QuilletApp app;
    forwarding.onOpen = [&app](const QStringList& forwarded) {
        app.windows().open("main");
        app.delegate().open(forwarded);
    };
    // The note actions for other programs share the connection and the name the claim took.
    quillet::NoteIntents intents(&app.model());
    if (role == quillet::InstanceForwarding::Role::first)
        intents.registerOnSessionBus(quillet::NoteIntents::BusName::alreadyOwned);
    app.start(urls);
    return QApplication::exec();
}
