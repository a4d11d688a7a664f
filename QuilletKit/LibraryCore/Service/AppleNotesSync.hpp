// The Apple Notes mirror as the library service drives it. There is no Notes database on this
// platform unless its folder is configured, and the reader of that database is not part of
// this build: a pass reports the notes as unavailable and writes nothing. Stopping the mirror
// still removes its folder, so excluding the notes leaves nothing behind.
#pragma once

#include "LibraryCore/Models/AppleNotesReport.hpp"

#include <functional>
#include <string>

namespace quillet {

class AppleNotesSync {
public:
    using ReportCallback = std::function<void(const AppleNotesReport&)>;

    AppleNotesSync(std::string mirror, std::string container, ReportCallback onReport);

    void startWatching();
    AppleNotesReport syncNow();
    // Stops watching and deletes the mirror folder (a failure is ignored).
    void stop();
    // Stops watching; the mirror folder stays.
    void shutdown();

    const std::string& mirror() const { return mirror_; }

private:
    std::string mirror_;
    std::string container_;
    ReportCallback onReport_;
};

} // namespace quillet
