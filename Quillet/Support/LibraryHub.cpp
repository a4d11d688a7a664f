/*
 * Hands out a library service kept in one static state. The first caller starts the opening in the
 * background; callers arriving meanwhile await the same future, and a success is cached for later
 * calls. A generation counter, raised by each reset, decides whether a finished creation may still
 * be cached.
 */
#include "Support/LibraryHub.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "Model/Preferences.hpp"
#include "Support/BackgroundCall.hpp"

#include <optional>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

struct HubState {
    LibraryHub::ServicePointer instance;
    std::optional<QFuture<Outcome<LibraryHub::ServicePointer>>> creating;
    std::uint64_t generation = 0;
    LibraryServiceOptions options;
};

HubState& state() {
    static HubState shared;
    return shared;
}

} // namespace

QCoro::Task<Outcome<LibraryHub::ServicePointer>> LibraryHub::service() {
    auto& hub = state();
    if (hub.instance) co_return Outcome<ServicePointer>::success(hub.instance);
    if (!hub.creating) {
        // Settings are read here, on the main thread; only the opening runs elsewhere.
        LibraryConfiguration configuration{Preferences::roots(), Preferences::rules(), Preferences::filter()};
        std::string notes = Preferences::notesContainer().value_or("");
        hub.creating = BackgroundCall::run([configuration, notes, options = hub.options] {
            return std::make_shared<LibraryService>(LibraryLocation::defaultDatabasePath(), configuration,
                                                    LibraryLocation::homeFolder(), notes, options);
        });
    }
    // Noted before the wait, because a reset can run while this coroutine is suspended. If the
    // wait begins at generation 0 and a reset makes it 1, the outcome still reaches this caller,
    // but it is not cached and a creation started since then stays in place.
    auto generation = hub.generation;
    auto creating = *hub.creating;
    auto outcome = co_await creating;
    if (generation == hub.generation) {
        hub.creating.reset();
        if (outcome.ok()) hub.instance = *outcome.value;
    }
    co_return outcome;
}

LibraryHub::ServicePointer LibraryHub::current() {
    return state().instance;
}

LibraryHub::ServicePointer LibraryHub::reset() {
    auto& hub = state();
    ++hub.generation;
    hub.creating.reset();
    return std::exchange(hub.instance, nullptr);
}

void LibraryHub::setOptions(LibraryServiceOptions options) {
    state().options = std::move(options);
}

} // namespace quillet
