/*
 * Wraps one libswresample context for a fixed pair of formats. `make` checks the formats,
 * describes them to the library and hands out a converter only once the context is initialised;
 * `convert` then lends it the planes of both buffers, and the destructor frees it. The context
 * carries state between calls, so blocks have to arrive in stream order.
 */
#include "Recording/AudioConverter.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>

namespace quillet {

namespace {

AVSampleFormat sampleFormat(const AudioFormat& format) {
    AVSampleFormat packed = AV_SAMPLE_FMT_NONE;
    switch (format.sample) {
    case AudioFormat::Sample::float32:
        packed = AV_SAMPLE_FMT_FLT;
        break;
    case AudioFormat::Sample::int16:
        packed = AV_SAMPLE_FMT_S16;
        break;
    case AudioFormat::Sample::int32:
        packed = AV_SAMPLE_FMT_S32;
        break;
    case AudioFormat::Sample::uint8:
        packed = AV_SAMPLE_FMT_U8;
        break;
    }
    // A single channel is the same either way; libswresample treats it as planar.
    return format.interleaved && format.channelCount > 1 ? packed : av_get_planar_sample_fmt(packed);
}

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat& from, const AudioFormat& to) {
    // The limit of 64 channels matches the plane arrays in `convert`, which a non-interleaved
    // buffer fills with one pointer per channel.
    if (!from.isValid() || !to.isValid() || from.channelCount > 64 || to.channelCount > 64) return nullptr;
    AVChannelLayout inLayout{}, outLayout{};
    av_channel_layout_default(&inLayout, from.channelCount);
    av_channel_layout_default(&outLayout, to.channelCount);
    SwrContext* context = nullptr;
    // Sample rates are passed as whole hertz, so a fractional rate is rounded to the nearest one.
    int status = swr_alloc_set_opts2(
        &context, &outLayout, sampleFormat(to), static_cast<int>(std::lround(to.sampleRate)), &inLayout,
        sampleFormat(from), static_cast<int>(std::lround(from.sampleRate)), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (status < 0 || !context) return nullptr;
    if (swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    // The constructor is private, which rules out `std::make_unique`; from here the converter owns
    // the context.
    return std::unique_ptr<AudioConverter>(new AudioConverter(context, from, to));
}

AudioConverter::AudioConverter(SwrContext* context, const AudioFormat& from, const AudioFormat& to)
    : context_(context), from_(from), to_(to) {}

AudioConverter::~AudioConverter() {
    swr_free(&context_);
}

bool AudioConverter::convert(const AudioBuffer& input, AudioBuffer& output) {
    if (input.format() != from_ || output.format() != to_) return false;
    const std::uint8_t* in[64] = {};
    std::uint8_t* out[64] = {};
    for (int plane = 0; plane < input.planeCount(); ++plane)
        in[plane] = input.plane(plane);
    for (int plane = 0; plane < output.planeCount(); ++plane)
        out[plane] = output.plane(plane);
    // Counts are in frames per channel, not bytes. The output's capacity bounds what is written;
    // converted frames beyond it stay inside the resampler for a later call.
    const int converted = swr_convert(context_, out, static_cast<int>(output.frameCapacity()), in,
                                      static_cast<int>(input.frameLength()));
    if (converted < 0) {
        output.setFrameLength(0);
        return false;
    }
    // May differ from the rate ratio's share of the input, even be 0, since the resampler holds
    // back some samples.
    output.setFrameLength(static_cast<std::uint32_t>(converted));
    return true;
}

} // namespace quillet
