// One thread and one FIFO queue: the executor that owns an actor's state. Work posted from
// any thread runs one item at a time, in order. Urgent work (what a user waits for) has a queue
// of its own that goes before the other, and a long job may let it run at a point where it
// holds nothing (`runUrgent`). The destructor finishes the queued work and joins the thread;
// `stop` drops what has not started.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace quillet {

class SerialExecutor {
public:
    explicit SerialExecutor(std::string name = "serial");
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues a job; returns false when the executor is stopping and the job was dropped.
    bool post(std::function<void()> job);

    // Queues a call and returns its future; exceptions travel through the future.
    // A call submitted after `stop` gets a broken promise.
    template <typename F> auto submit(F&& function) -> std::future<std::invoke_result_t<F>> {
        return packaged(std::forward<F>(function), Lane::queued);
    }

    // The same for urgent work: it runs before every job that is not urgent.
    bool postUrgent(std::function<void()> job);
    template <typename F> auto submitUrgent(F&& function) -> std::future<std::invoke_result_t<F>> {
        return packaged(std::forward<F>(function), Lane::urgent);
    }
    // Whether urgent work is waiting; any thread.
    bool hasUrgentWork() const { return urgentWaiting_.load() > 0; }
    // Runs the urgent work waiting now, on the executor's own thread from inside a job.
    void runUrgent();

    // True on the executor's own thread (for assertions and for avoiding self-waits).
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Drops queued jobs that have not started, lets the running one finish, joins the thread.
    void stop();

    const std::string& name() const { return name_; }

private:
    enum class Lane { queued, urgent };
    template <typename F> auto packaged(F&& function, Lane lane) -> std::future<std::invoke_result_t<F>> {
        using Result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(function));
        std::future<Result> future = task->get_future();
        std::function<void()> job = [task] { (*task)(); };
        if (lane == Lane::urgent)
            postUrgent(std::move(job));
        else
            post(std::move(job));
        return future;
    }
    void run();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::deque<std::function<void()>> urgent_;
    std::atomic<int> urgentWaiting_{0};
    bool stopping_ = false;
    bool draining_ = false;
    std::thread thread_;
};

} // namespace quillet
