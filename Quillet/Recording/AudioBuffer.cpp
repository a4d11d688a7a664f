/*
 * Lays out sample memory as byte planes sized once from the format and the capacity. The stride of
 * a frame within a plane decides both the allocation and where a channel's samples lie. A new
 * buffer is zeroed and has frame length 0, so whoever fills it sets the length afterwards, as
 * `fromFloats` does.
 */
#include "Recording/AudioBuffer.hpp"

#include <algorithm>
#include <cstring>

namespace quillet {

AudioBuffer::AudioBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity) {
    const auto channels = static_cast<std::size_t>(std::max(format.channelCount, 0));
    const std::size_t planes = format.interleaved ? (channels ? 1 : 0) : channels;
    planes_.resize(planes);
    // For 100 frames of float32 stereo this gives one plane of 800 bytes when interleaved, else
    // two of 400.
    for (auto& plane : planes_)
        plane.resize(planeStride() * frameCapacity);
}

void AudioBuffer::setFrameLength(std::uint32_t frames) {
    frameLength_ = std::min(frames, frameCapacity_);
}

std::size_t AudioBuffer::planeStride() const {
    const auto channels = static_cast<std::size_t>(std::max(format_.channelCount, 0));
    return format_.bytesPerSample() * (format_.interleaved ? channels : 1);
}

const float* AudioBuffer::floatChannelData(int channel) const {
    if (!format_.isFloat() || channel < 0 || channel >= format_.channelCount || planes_.empty())
        return nullptr;
    // Channel 1 starts one float into the shared plane; the caller then advances by
    // `channelStride()`.
    if (format_.interleaved) return reinterpret_cast<const float*>(planes_[0].data()) + channel;
    return reinterpret_cast<const float*>(planes_[static_cast<std::size_t>(channel)].data());
}

float* AudioBuffer::floatChannelData(int channel) {
    return const_cast<float*>(static_cast<const AudioBuffer*>(this)->floatChannelData(channel));
}

AudioBuffer AudioBuffer::fromFloats(const AudioFormat& format, const std::vector<float>& interleaved) {
    const int channels = std::max(format.channelCount, 1);
    // The division drops an incomplete last frame: 7 floats in 2 channels make 3 frames.
    const auto frames = static_cast<std::uint32_t>(interleaved.size() / static_cast<std::size_t>(channels));
    AudioBuffer buffer(format, frames);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            const float value =
                interleaved[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
            const int plane = format.interleaved ? 0 : channel;
            const std::size_t index = format.interleaved ? frame * static_cast<std::size_t>(channels) +
                                                               static_cast<std::size_t>(channel)
                                                         : frame;
            auto* bytes = buffer.plane(plane);
            switch (format.sample) {
            case AudioFormat::Sample::float32:
                std::memcpy(bytes + index * 4, &value, 4);
                break;
            case AudioFormat::Sample::int16: {
                // Clamping comes first, so that louder input saturates instead of overflowing the
                // cast; 0.5 becomes 16383, the fraction being cut off.
                const auto sample = static_cast<std::int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
                std::memcpy(bytes + index * 2, &sample, 2);
                break;
            }
            case AudioFormat::Sample::int32: {
                // Computed in double because a float cannot hold 2147483647: it would round up to
                // 2147483648, beyond the range of the cast.
                const auto sample = static_cast<std::int32_t>(
                    std::clamp(static_cast<double>(value), -1.0, 1.0) * 2147483647.0);
                std::memcpy(bytes + index * 4, &sample, 4);
                break;
            }
            case AudioFormat::Sample::uint8:
                // Unsigned samples are centred on 128: silence gives 128, full scale 1 and 255.
                bytes[index] = static_cast<std::uint8_t>(std::clamp(value, -1.0f, 1.0f) * 127.0f + 128.0f);
                break;
            }
        }
    }
    buffer.setFrameLength(frames);
    return buffer;
}

} // namespace quillet
