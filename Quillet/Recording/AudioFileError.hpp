// A failure of the audio file layer (FFmpeg), with FFmpeg's own description of the cause.
#pragma once

#include <stdexcept>
#include <string>

namespace quillet {

class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // "<what>: <FFmpeg's text for code>".
    static AudioFileError fromCode(const std::string& what, int code);
};

// Keeps FFmpeg's own console chatter (estimates, notices) out of the application's stderr; its
// errors reach callers as AudioFileError. Called by every reader and writer; cheap after the first.
void quietFFmpegLog();

} // namespace quillet
