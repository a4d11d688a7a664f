// The AI organizer as the library service sees it: created with two callbacks that the
// service turns into events, configured with the user's settings and key, paused and resumed
// by the user, woken after content changes, stopped at shutdown. The organizer's job loop is
// not part of this build: nothing runs, so no callback is ever called, and the progress it
// reports holds only why it would wait. Safe to call from any thread.
#pragma once

#include "LibraryCore/Models/AIProgress.hpp"
#include "LibraryCore/Models/AISettings.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace quillet {

class AITagger {
public:
    using ProgressCallback = std::function<void(const AIProgress&)>;
    using DocumentsChangedCallback = std::function<void(const std::set<std::int64_t>&)>;

    AITagger(ProgressCallback onProgress, DocumentsChangedCallback onDocumentsChanged)
        : onProgress_(std::move(onProgress)), onDocumentsChanged_(std::move(onDocumentsChanged)) {}

    // Stores the settings and the key (trimmed of white space and line breaks; empty counts as
    // none) and wakes the loop.
    void configure(const AISettings& settings, const std::optional<std::string>& apiKey);
    // The user's pause; wakes the loop either way.
    void setPaused(bool paused);
    // Wakes the loop so that it looks for work at once.
    void poke() { wakeRequested_ = true; }
    AIProgress currentProgress() const;

    // Asks an idle loop to look for jobs now; only ever set, never fails.
    void requestWake() { wakeRequested_ = true; }
    bool wakeRequested() const { return wakeRequested_; }
    // Cancels the job loop when one runs.
    void stopLoop() {}

    AISettings settings() const;
    std::optional<std::string> apiKey() const;

private:
    ProgressCallback onProgress_;
    DocumentsChangedCallback onDocumentsChanged_;
    std::atomic<bool> wakeRequested_{false};
    mutable std::mutex mutex_;
    AISettings settings_;
    std::optional<std::string> apiKey_;
    bool paused_ = false;
};

} // namespace quillet
