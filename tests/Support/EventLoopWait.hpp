// Waiting in a Qt test for what queued calls and the application's background calls bring
// about.
#pragma once

#include "Support/BackgroundCall.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace quillet::testing {

// Runs the event loop, letting background calls finish, until `condition` holds; false once
// `timeoutMs` has passed.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        BackgroundCall::pool().waitForDone(2);
    }
    return true;
}

} // namespace quillet::testing
