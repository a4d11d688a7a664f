// Small recordings for the recording tests, built in code so each test shows what it holds.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"

#include <string>

namespace quillet::testing {

// 2025-03-01T00:30:00Z, which is 08:30:00 in Asia/Shanghai.
inline constexpr double march1st0030UTC = 1740789000.0;

inline Recording makeRecording(std::string id = "2025-03-01 083000", double createdAt = march1st0030UTC) {
    Recording recording;
    recording.id = std::move(id);
    recording.title = "周会";
    recording.createdAt = Date{createdAt};
    recording.duration = 65.5;
    recording.state = Recording::State::ready;
    recording.audioExtension = "m4a";
    return recording;
}

} // namespace quillet::testing
