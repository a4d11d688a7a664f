// Waiting in a Qt test for what queued calls and the application's background calls bring
// about.
#pragma once

#include "Support/BackgroundCall.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace quillet::testing {

// Runs the event loop, letting background calls finish, until `condition` holds; false once
// `timeoutMs` has passed. A condition that itself waits (a read queued behind the library's
// other work) may use up the time in one look that saw the state from before the wait: it is
// looked at once more, after the queued calls had their turn, before the wait counts as failed.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        BackgroundCall::pool().waitForDone(2);
        if (timer.elapsed() > timeoutMs) return condition();
    }
    return true;
}

} // namespace quillet::testing
