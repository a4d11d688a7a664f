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

} // namespace quillet
