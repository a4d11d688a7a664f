/*
 * Decodes one audio stream of a file into float planes and hands them out in blocks of whatever
 * size the caller's buffer has. Opening sets up demuxer and decoder; after that read() pulls from
 * a pending store, which decodeMore() refills by moving packets from the container through the
 * decoder and the resampler. Decoded frames rarely match the caller's block size, so the pending
 * store and its offset carry the remainder from one read() to the next. Failures surface as
 * AudioFileError.
 */
#include "Recording/AudioFileReader.hpp"

#include "Recording/AudioFileError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <optional>

namespace quillet {

struct AudioFileReader::State {
    std::filesystem::path path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    int channels = 0;
    int sampleRate = 0;
    // Decoded frames not yet handed out, one vector per channel, from `pendingOffset`.
    std::vector<std::vector<float>> pending;
    // Frames before this offset were already handed out; compact() removes them later, so read()
    // need not shift the planes on each call.
    std::size_t pendingOffset = 0;
    std::int64_t position = 0;
    // Counted in frames at the stream's rate; empty until the container supplies it or length()
    // counts it.
    std::optional<std::int64_t> length;
    bool endOfFile = false;
    bool drained = false;

    // Also cleans up when the reader's constructor throws halfway, since state_ is complete by
    // then; these calls accept pointers that are still null.
    ~State() {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    static void check(int status, const char* what) {
        if (status < 0) throw AudioFileError::fromCode(what, status);
    }

    // The planes have equal sizes, so the first speaks for all: 1,024 stored frames with an offset
    // of 1,000 leave 24.
    std::size_t available() const { return pending.empty() ? 0 : pending[0].size() - pendingOffset; }

    // Appends a decoded frame, converted to float planes.
    void take(AVFrame* decoded) {
        // Made from the first decoded frame, whose sample type, layout and rate define the input
        // side; the output side is fixed to what processingFormat() promises.
        if (!resampler) {
            check(swr_alloc_set_opts2(&resampler, &codec->ch_layout, AV_SAMPLE_FMT_FLTP, sampleRate,
                                      &decoded->ch_layout, static_cast<AVSampleFormat>(decoded->format),
                                      decoded->sample_rate, 0, nullptr),
                  "读取音频失败");
            check(swr_init(resampler), "读取音频失败");
        }
        // An upper bound on the output, not the exact count, so the planes are sized to it first
        // and trimmed after the conversion.
        const int capacity = swr_get_out_samples(resampler, decoded->nb_samples);
        if (capacity <= 0) return;
        // Must come before `start` is taken, because dropping the consumed frames moves the end of
        // each plane.
        compact();
        std::vector<std::uint8_t*> out(static_cast<std::size_t>(channels));
        const std::size_t start = pending[0].size();
        for (int c = 0; c < channels; ++c) {
            pending[static_cast<std::size_t>(c)].resize(start + static_cast<std::size_t>(capacity));
            out[static_cast<std::size_t>(c)] =
                reinterpret_cast<std::uint8_t*>(pending[static_cast<std::size_t>(c)].data() + start);
        }
        const int got =
            swr_convert(resampler, out.data(), capacity,
                        const_cast<const std::uint8_t**>(decoded->extended_data), decoded->nb_samples);
        check(got, "读取音频失败");
        // Cuts the unused tail: with start 0, room for 1,100 and 1,024 frames converted, each
        // plane ends at 1,024. Without this, read() would hand out zeros as audio.
        for (auto& plane : pending)
            plane.resize(start + static_cast<std::size_t>(got));
    }

    void compact() {
        if (pendingOffset == 0) return;
        for (auto& plane : pending)
            plane.erase(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(pendingOffset));
        pendingOffset = 0;
    }

    // Decodes until some frames are pending or the file is done; false at the end.
    bool decodeMore() {
        // Asks the decoder for output before feeding it, as one packet can give several frames or
        // none; only EAGAIN leads on to reading another packet.
        while (available() == 0) {
            if (drained) return false;
            int status = avcodec_receive_frame(codec, frame);
            if (status == 0) {
                take(frame);
                // take() has copied the samples into `pending`, so the frame can be reused for the
                // next receive.
                av_frame_unref(frame);
                continue;
            }
            if (status == AVERROR_EOF) {
                drained = true;
                return false;
            }
            if (status != AVERROR(EAGAIN)) check(status, "解码音频失败");
            if (endOfFile) {
                drained = true;
                return false;
            }
            status = av_read_frame(format, packet);
            if (status == AVERROR_EOF) {
                // A null packet puts the decoder into draining mode; the loop then collects the
                // frames it still holds until it reports its own end.
                endOfFile = true;
                check(avcodec_send_packet(codec, nullptr), "解码音频失败");
                continue;
            }
            check(status, "读取音频文件失败");
            if (packet->stream_index == streamIndex) {
                status = avcodec_send_packet(codec, packet);
                // A damaged packet (the cut-off end of a killed recording) ends nothing.
                if (status < 0 && status != AVERROR_INVALIDDATA && status != AVERROR(EAGAIN))
                    check(status, "解码音频失败");
            }
            // Drops the packet's data whether it was decoded, damaged or from another stream,
            // before the next read reuses the packet.
            av_packet_unref(packet);
        }
        return true;
    }
};

AudioFileReader::AudioFileReader(const std::filesystem::path& path) : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.path = path;
    quietFFmpegLog();
    const auto name = path.string();
    State::check(avformat_open_input(&s.format, name.c_str(), nullptr, nullptr), "无法打开音频文件");
    State::check(avformat_find_stream_info(s.format, nullptr), "无法读取音频文件");
    const AVCodec* decoder = nullptr;
    // Holds a negative error code when no stream fits, so it has to be checked before it indexes
    // `streams`.
    s.streamIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    State::check(s.streamIndex, "文件里没有音频");
    if (!decoder) throw AudioFileError("无法读取音频文件：没有可用的解码器");
    auto* stream = s.format->streams[s.streamIndex];
    s.codec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.codec || !s.packet || !s.frame) throw AudioFileError("无法读取音频文件：内存不足");
    State::check(avcodec_parameters_to_context(s.codec, stream->codecpar), "无法读取音频文件");
    State::check(avcodec_open2(s.codec, decoder, nullptr), "无法读取音频文件");
    s.channels = s.codec->ch_layout.nb_channels;
    s.sampleRate = s.codec->sample_rate;
    if (s.channels < 1 || s.channels > 64 || s.sampleRate <= 0)
        throw AudioFileError("无法读取音频文件：格式无效");
    // An unspecified order carries a channel count but no speaker positions; take() uses this
    // layout for its output, so it gets FFmpeg's default for that count.
    if (s.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_uninit(&s.codec->ch_layout);
        av_channel_layout_default(&s.codec->ch_layout, s.channels);
    }
    s.pending.resize(static_cast<std::size_t>(s.channels));
    // Containers that know their length say so; an estimate from the bit rate (a capture file
    // whose writer never finished it) is not trusted.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
        s.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        s.length = av_rescale_q(stream->duration, stream->time_base, AVRational{1, s.sampleRate});
}

AudioFileReader::~AudioFileReader() = default;

AudioFormat AudioFileReader::processingFormat() const {
    return AudioFormat::standard(state_->sampleRate, state_->channels);
}

std::int64_t AudioFileReader::length() {
    auto& s = *state_;
    // Counts with a second reader on the same path, which leaves this one's decoder and position
    // untouched. That decodes the whole file, so the result is kept for later calls.
    if (!s.length) {
        AudioFileReader counter(s.path);
        AudioBuffer block(counter.processingFormat(), 65536);
        std::int64_t frames = 0;
        while (const auto got = counter.read(block))
            frames += got;
        s.length = frames;
    }
    return *s.length;
}

std::int64_t AudioFileReader::framePosition() const {
    return state_->position;
}

std::uint32_t AudioFileReader::read(AudioBuffer& buffer) {
    auto& s = *state_;
    if (buffer.format() != processingFormat()) throw AudioFileError("读取音频失败：缓冲区格式不符");
    std::uint32_t filled = 0;
    // Stops when the buffer is full and leaves the rest pending: with a capacity of 1,000 and
    // 1,024 decoded frames, 24 wait for the next call. A short count therefore means the end of
    // the audio.
    while (filled < buffer.frameCapacity() && s.decodeMore()) {
        const auto count = std::min<std::size_t>(s.available(), buffer.frameCapacity() - filled);
        for (int c = 0; c < s.channels; ++c)
            std::memcpy(buffer.floatChannelData(c) + filled,
                        s.pending[static_cast<std::size_t>(c)].data() + s.pendingOffset,
                        count * sizeof(float));
        s.pendingOffset += count;
        filled += static_cast<std::uint32_t>(count);
    }
    buffer.setFrameLength(filled);
    s.position += filled;
    return filled;
}

} // namespace quillet
