// Reads whatever FFmpeg decodes (the capture files, compressed recordings and imported audio)
// as 32-bit float, non-interleaved buffers at the file's own rate and channel count.
#pragma once

#include "Recording/AudioBuffer.hpp"

#include <filesystem>
#include <memory>

namespace quillet {

class AudioFileReader {
public:
    // Opens the file and its first audio stream; throws AudioFileError.
    explicit AudioFileReader(const std::filesystem::path& path);
    ~AudioFileReader();

    AudioFormat processingFormat() const;
    // The length in frames. Taken from the container when it knows it; otherwise (a capture
    // file whose writer never closed it) counted by decoding once.
    std::int64_t length();
    std::int64_t framePosition() const;
    // Fills `buffer` (in the processing format) with at most its capacity; 0 frames at the end.
    // Throws AudioFileError.
    std::uint32_t read(AudioBuffer& buffer);

    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillet
