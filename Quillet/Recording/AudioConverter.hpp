// Sample-rate, sample-type and channel conversion of PCM buffers over libswresample. Several
// input channels are mixed down when the target has fewer. The resampler's state is kept from
// one call to the next (the stream is never declared ended), so consecutive blocks join without
// clicks or lost frames. One converter serves one stream on one thread at a time.
#pragma once

#include "Recording/AudioBuffer.hpp"

#include <memory>

struct SwrContext;

namespace quillet {

class AudioConverter {
public:
    // None when libswresample cannot convert between the two formats.
    static std::unique_ptr<AudioConverter> make(const AudioFormat& from, const AudioFormat& to);
    ~AudioConverter();

    const AudioFormat& inputFormat() const { return from_; }
    const AudioFormat& outputFormat() const { return to_; }

    // Converts all of `input` into `output` (whose format must be the output format), appending
    // from frame 0 and setting its frame length. False when the resampler reports an error.
    bool convert(const AudioBuffer& input, AudioBuffer& output);

    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

private:
    AudioConverter(SwrContext* context, const AudioFormat& from, const AudioFormat& to);
    SwrContext* context_;
    AudioFormat from_;
    AudioFormat to_;
};

} // namespace quillet
