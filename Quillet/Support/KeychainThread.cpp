#include "Support/KeychainThread.hpp"

#include <QObject>
#include <QThread>
#include <atomic>
#include <deque>
#include <mutex>

namespace quillet {
namespace {

std::atomic<long long> patienceMilliseconds{10000};

} // namespace

struct KeychainThread::State {
    QThread* thread = nullptr;
    QObject* context = nullptr;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool draining = false;             // this thread only
    std::atomic<int> abandonedJobs{0}; // jobs that ran out of patience and have not ended

    // Runs the queued tasks in order. A task that waits for its job in a local event loop may
    // see this called again from inside that loop; the call leaves the queue to the outer one.
    void drain() {
        if (draining) return;
        draining = true;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard guard(mutex);
                if (tasks.empty()) break;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
        draining = false;
    }
};

KeychainThread& KeychainThread::shared() {
    // Never destroyed: a job may still be outstanding when the process ends.
    static KeychainThread* thread = new KeychainThread;
    return *thread;
}

KeychainThread::KeychainThread() : state_(std::make_shared<State>()) {
    state_->thread = new QThread;
    state_->thread->setObjectName("quillet-keychain");
    state_->context = new QObject;
    state_->context->moveToThread(state_->thread);
    state_->thread->start();
}

std::chrono::milliseconds KeychainThread::patience() {
    return std::chrono::milliseconds(patienceMilliseconds.load());
}

void KeychainThread::setPatience(std::chrono::milliseconds patience) {
    patienceMilliseconds = patience.count();
}

bool KeychainThread::isCurrent() const {
    return QThread::currentThread() == state_->thread;
}

QObject* KeychainThread::context() const {
    return state_->context;
}

bool KeychainThread::isResponsive() const {
    return state_->abandonedJobs.load() == 0;
}

void KeychainThread::jobAbandoned() {
    ++state_->abandonedJobs;
}

void KeychainThread::abandonedJobEnded() {
    --state_->abandonedJobs;
}

void KeychainThread::post(std::function<void()> task) {
    {
        std::lock_guard guard(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(
        state_->context, [state = state_] { state->drain(); }, Qt::QueuedConnection);
}

} // namespace quillet
