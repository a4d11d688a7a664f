// A block of PCM frames in one AudioFormat, with a fixed capacity and a current frame length.
// Non-interleaved buffers hold one plane per channel, interleaved ones a single plane. A buffer
// owns its memory; copies are deep, so a buffer handed to another thread is never changed
// behind its reader's back.
#pragma once

#include "Recording/AudioFormat.hpp"

#include <cstdint>
#include <vector>

namespace quillet {

class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    int planeCount() const { return static_cast<int>(planes_.size()); }
    std::uint8_t* plane(int index) { return planes_[static_cast<std::size_t>(index)].data(); }
    const std::uint8_t* plane(int index) const { return planes_[static_cast<std::size_t>(index)].data(); }
    // Bytes of one frame within a plane.
    std::size_t planeStride() const;

    // The samples of one channel when the format is float; none otherwise. Samples of an
    // interleaved buffer lie `channelStride()` floats apart.
    const float* floatChannelData(int channel) const;
    float* floatChannelData(int channel);
    std::ptrdiff_t channelStride() const { return format_.interleaved ? format_.channelCount : 1; }

    // A buffer of `format` filled from interleaved (or mono) float samples: for tests and tools.
    static AudioBuffer fromFloats(const AudioFormat& format, const std::vector<float>& interleaved);

private:
    AudioFormat format_;
    std::uint32_t frameCapacity_ = 0;
    std::uint32_t frameLength_ = 0;
    std::vector<std::vector<std::uint8_t>> planes_;
};

} // namespace quillet
