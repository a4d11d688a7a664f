#include "LibraryCore/Service/BackgroundTask.hpp"

#include "Platform/Log.hpp"

#include <exception>

namespace quillet {

BackgroundTask::BackgroundTask(std::string name, std::function<void(const CancellationToken&)> body)
    : name_(std::move(name)) {
    thread_ = std::thread([this, body = std::move(body)] {
        try {
            body(token_);
        } catch (const std::exception& error) {
            // A step posted after the executor stopped ends the task; nothing else throws here.
            Logger("library").debug("%s: %s", name_.c_str(), error.what());
        }
        finished_.store(true, std::memory_order_release);
    });
}

BackgroundTask::~BackgroundTask() {
    cancel();
    join();
}

void BackgroundTask::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

} // namespace quillet
