/*
 * Carries a signal from handler context into the Qt loop: onSignal writes its number to a pipe,
 * the notifier wakes drain, and drain emits quitRequested. The pipe must exist before the handlers
 * are installed and outlive them.
 */
#include "QuilletApp/QuitSignals.hpp"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quillet {
namespace {

int pipeEnds[2] = {-1, -1};
constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

// errno is put back because the handler may interrupt code that is about to read it.
void onSignal(int number) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a pending request; losing this byte loses nothing.
    [[maybe_unused]] auto written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    // Without a pipe no handler is installed. Non-blocking ends keep the handler from stalling and
    // let drain stop once the pipe is empty.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : handled)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    // Handlers go first, so that none writes to a closed descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int number : handled)
        ::sigaction(number, &action, nullptr);
    for (int& end : pipeEnds) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

void QuitSignals::drain() {
    unsigned char byte = 0;
    int last = 0;
    // Signals waiting together become one request: SIGHUP then SIGTERM emits only 15.
    while (::read(pipeEnds[0], &byte, 1) == 1)
        last = byte;
    if (last) Q_EMIT quitRequested(last);
}

} // namespace quillet
