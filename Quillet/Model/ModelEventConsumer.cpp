/*
 * Bridges events from service threads to the model's thread. The subscription callback and the
 * queued drain share a `Link`, which outlives the consumer and whose mutex guards the ended and
 * posted flags.
 */
#include "Model/ModelEventConsumer.hpp"

#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/AppModel.hpp"

namespace quillet {

ModelEventConsumer::ModelEventConsumer(AppModel& model, std::shared_ptr<LibraryService> service)
    : link_(std::make_shared<Link>()), service_(std::move(service)) {
    link_->model = &model;
    // The subscription exists before the callback can run, but the callback must not reach it
    // through `this`: it may run on a service thread after the consumer is gone.
    auto queue = std::make_shared<std::weak_ptr<LibraryEventStream::Subscription>>();
    auto link = link_;
    subscription_ = service_->events().subscribe([link, queue] {
        std::lock_guard guard(link->mutex);
        if (link->ended || link->drainPosted || !link->model) return;
        // Held weakly because the subscription keeps this callback; a strong pointer would form a
        // cycle.
        auto subscription = queue->lock();
        if (!subscription) return;
        link->drainPosted = true;
        QMetaObject::invokeMethod(
            link->model.data(), [link, subscription] { drain(link, subscription); }, Qt::QueuedConnection);
    });
    *queue = subscription_;
}

ModelEventConsumer::~ModelEventConsumer() {
    end();
}

void ModelEventConsumer::end() {
    {
        std::lock_guard guard(link_->mutex);
        // Set before unsubscribing, so a drain already posted finds the flag and delivers nothing.
        // A second call, as from the destructor, is harmless.
        link_->ended = true;
    }
    subscription_.reset();
    service_.reset();
}

bool ModelEventConsumer::isRunning() const {
    std::lock_guard guard(link_->mutex);
    return !link_->ended;
}

void ModelEventConsumer::drain(const std::shared_ptr<Link>& link,
                               const std::shared_ptr<LibraryEventStream::Subscription>& queue) {
    {
        std::lock_guard guard(link->mutex);
        // Cleared before the queue is emptied: an event arriving meanwhile posts a new drain
        // instead of being left behind.
        link->drainPosted = false;
    }
    for (auto& event : queue->drain()) {
        AppModel* model = nullptr;
        {
            // Checked for each event, since handling one may call `end()`. The lock is released
            // before `handle`, because `end()` takes the same mutex.
            std::lock_guard guard(link->mutex);
            if (link->ended) return;
            model = link->model.data();
        }
        if (!model) return;
        model->handle(event);
    }
}

} // namespace quillet
