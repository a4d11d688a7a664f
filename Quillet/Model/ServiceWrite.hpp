// Writes the model starts and does not wait for: the work runs on the background pool against
// the service it was given, and the service's change event brings the result back to the
// model. Nothing happens without a service.
#pragma once

#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/BackgroundCall.hpp"

#include <memory>
#include <utility>

namespace quillet {

template <class F> void startServiceWrite(const std::shared_ptr<LibraryService>& service, F work) {
    if (!service) return;
    (void)BackgroundCall::run([service, work = std::move(work)]() mutable { work(*service); });
}

} // namespace quillet
