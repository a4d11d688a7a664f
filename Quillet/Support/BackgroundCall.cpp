#include "Support/BackgroundCall.hpp"

namespace quillet {
namespace {

QThreadPool* makePool(int threads) {
    auto* created = new QThreadPool;
    created->setMaxThreadCount(threads);
    created->setExpiryTimeout(30000);
    return created;
}

} // namespace

QThreadPool& BackgroundCall::pool(Lane lane) {
    // Library calls mostly wait on the service's own executor; a few threads are enough for a
    // list load, a search and a refresh to be in flight together. The slow lanes are smaller:
    // what waits there waits on something outside the process.
    static QThreadPool* library = makePool(4);
    static QThreadPool* aiService = makePool(2);
    static QThreadPool* recordings = makePool(2);
    switch (lane) {
    case Lane::library:
        return *library;
    case Lane::aiService:
        return *aiService;
    case Lane::recordings:
        return *recordings;
    }
    return *library;
}

} // namespace quillet
