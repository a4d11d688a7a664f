// Compression of a finished capture file to AAC and the length of any audio file.
//
// `compress` writes the target completely (trailer, close and fsync checked) before it removes
// the source, so a failure at the end (a full disk) never costs the only good copy: on any
// failure the target is removed, the source kept and the result is false. Failures are logged
// under "recording" as "转 m4a 失败：…".
#pragma once

#include <filesystem>
#include <qcoro/qcorotask.h>

namespace quillet {

class RecordingAudio {
public:
    static constexpr std::uint32_t copyBufferFrames = 65536;

    // The work runs on a worker thread; only the Boolean comes back.
    static QCoro::Task<bool> compress(std::filesystem::path source, std::filesystem::path target);
    // The same, on the caller's thread.
    static bool compressNow(const std::filesystem::path& source, const std::filesystem::path& target);
    // Seconds; 0 when the file cannot be read.
    static double duration(const std::filesystem::path& file);
};

} // namespace quillet
