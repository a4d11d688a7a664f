// Carries the library service's events to the model on the main thread, in the order they were
// yielded. The service's stream calls back on whatever thread yields; that callback only posts
// one drain to the main thread (further events join the queue the drain will empty). The
// consumer keeps the service alive while it runs; `end()` unsubscribes, and no event reaches the
// model after it.
#pragma once

#include "LibraryCore/Service/LibraryEventStream.hpp"

#include <QPointer>
#include <memory>
#include <mutex>

namespace quillet {

class AppModel;
class LibraryService;

class ModelEventConsumer {
public:
    ModelEventConsumer(AppModel& model, std::shared_ptr<LibraryService> service);
    ~ModelEventConsumer();
    void end();
    bool isRunning() const;

private:
    struct Link {
        std::mutex mutex;
        QPointer<AppModel> model;
        bool ended = false;
        bool drainPosted = false;
    };
    static void drain(const std::shared_ptr<Link>& link,
                      const std::shared_ptr<LibraryEventStream::Subscription>& queue);

    std::shared_ptr<Link> link_;
    std::shared_ptr<LibraryService> service_;
    std::shared_ptr<LibraryEventStream::Subscription> subscription_;
};

} // namespace quillet
