// The owner of the process's one library service, shared by the application model and the
// desktop actions. Main thread only. The service is created off the main thread (opening and
// migrating the index can take a while); callers that ask while it is being created share that
// one creation, so a process never holds two writers. A failed creation caches nothing.
#pragma once

#include "LibraryCore/Service/LibraryService.hpp"
#include "Support/Outcome.hpp"

#include <memory>
#include <qcoro/qcorotask.h>

namespace quillet {

class LibraryHub {
public:
    using ServicePointer = std::shared_ptr<LibraryService>;

    // The shared service, created from the index location, the stored roots, rules and filter,
    // the home folder and the configured Notes container on first use.
    static QCoro::Task<Outcome<ServicePointer>> service();
    // The service if one exists, without creating it.
    static ServicePointer current();
    // Drops the cached service and returns it; the next `service()` creates a new one.
    static ServicePointer reset();

    // Options for services created from now on (tests and benchmarks turn background work off).
    static void setOptions(LibraryServiceOptions options);
};

} // namespace quillet
