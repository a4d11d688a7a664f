// The AI organizer as the library service sees it: created with two callbacks that the
// service turns into events, woken after content changes, stopped at shutdown. The organizer's
// job loop is not part of this build: nothing runs, so no callback is ever called.
#pragma once

#include "LibraryCore/Models/AIProgress.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>

namespace quillet {

class AITagger {
public:
    using ProgressCallback = std::function<void(const AIProgress&)>;
    using DocumentsChangedCallback = std::function<void(const std::set<std::int64_t>&)>;

    AITagger(ProgressCallback onProgress, DocumentsChangedCallback onDocumentsChanged)
        : onProgress_(std::move(onProgress)), onDocumentsChanged_(std::move(onDocumentsChanged)) {}

    // Asks an idle loop to look for jobs now; only ever set, never fails.
    void requestWake() { wakeRequested_ = true; }
    bool wakeRequested() const { return wakeRequested_; }
    // Cancels the job loop when one runs.
    void stopLoop() {}

private:
    ProgressCallback onProgress_;
    DocumentsChangedCallback onDocumentsChanged_;
    std::atomic<bool> wakeRequested_{false};
};

} // namespace quillet
