#include "Recording/RecordingClock.hpp"

#include <QPromise>
#include <QTimer>

namespace quillet {
namespace {

class SystemRecordingClock final : public RecordingClock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }

    QFuture<void> sleep(std::chrono::milliseconds delay, const TaskCancellation& cancellation) override {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto finish = [promise] {
            if (!promise->future().isFinished()) promise->finish();
        };
        // A precise timer: the recorder's ticks are four a second and must not drift by 5 %.
        QTimer::singleShot(delay, Qt::PreciseTimer, finish);
        cancellation.onCancel(finish);
        return promise->future();
    }
};

} // namespace

std::shared_ptr<RecordingClock> RecordingClock::system() {
    static const auto clock = std::make_shared<SystemRecordingClock>();
    return clock;
}

} // namespace quillet
