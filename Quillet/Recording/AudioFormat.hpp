// The shape of PCM audio as the recording engine passes it around: a sample rate, a channel
// count, a sample type and whether channels are interleaved. A value with no sample rate or
// no channels describes no device at all.
#pragma once

#include <cstddef>

namespace quillet {

struct AudioFormat {
    enum class Sample { float32, int16, int32, uint8 };

    double sampleRate = 0;
    int channelCount = 0;
    Sample sample = Sample::float32;
    bool interleaved = false;

    // 32-bit float, one plane per channel: what the pipeline writes and the encoder reads.
    static AudioFormat standard(double sampleRate, int channelCount) {
        return {sampleRate, channelCount, Sample::float32, false};
    }
    // 16-bit signed integer, mono, 16 kHz: what the speech engine takes when it names nothing better.
    static AudioFormat speechFallback() { return {16000, 1, Sample::int16, false}; }

    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    bool isFloat() const { return sample == Sample::float32; }
    std::size_t bytesPerSample() const {
        switch (sample) {
        case Sample::float32:
        case Sample::int32:
            return 4;
        case Sample::int16:
            return 2;
        case Sample::uint8:
            return 1;
        }
        return 0;
    }
    bool operator==(const AudioFormat&) const = default;
};

} // namespace quillet
