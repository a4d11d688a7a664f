#include "Support/BackgroundCall.hpp"

namespace quillet {

QThreadPool& BackgroundCall::pool() {
    // Service calls mostly wait on the service's own executor; a few threads are enough for a
    // list load, a search and a refresh to be in flight together.
    static QThreadPool* shared = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        created->setExpiryTimeout(30000);
        return created;
    }();
    return *shared;
}

} // namespace quillet
