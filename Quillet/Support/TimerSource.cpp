#include "Support/TimerSource.hpp"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>

namespace quillet {
namespace {

class SystemTimerSource final : public TimerSource {
public:
    QFuture<void> sleep(std::chrono::milliseconds delay, const TaskCancellation& cancellation) override {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto finish = [promise] {
            if (promise->future().isFinished()) return;
            promise->finish();
        };
        // Precise: a coarse timer may fire 5 % early, and the delays are what keep reloads apart.
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), finish);
        cancellation.onCancel(finish);
        return promise->future();
    }
};

} // namespace

std::shared_ptr<TimerSource> TimerSource::system() {
    static auto shared = std::make_shared<SystemTimerSource>();
    return shared;
}

} // namespace quillet
