/*
 * Encodes float buffers with libavcodec and puts the packets into a container with libavformat.
 * Each PCM buffer becomes one encoder frame, while AAC samples collect in a FIFO until a full
 * encoder frame is there; both paths end in encode(), which writes whatever packets come out. A
 * running sample count stamps the frames, so buffers must arrive in playing order. close() empties
 * FIFO and encoder, writes the trailer and syncs the file and its folder, after which write()
 * throws.
 */
#include "Recording/AudioFileWriter.hpp"

#include "Recording/AudioFileError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace quillet {

struct AudioFileWriter::State {
    std::filesystem::path path;
    Settings settings;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t framesIn = 0;
    std::int64_t nextPts = 0;
    bool closed = false;

    // Frees without finishing the file: after a throw in the constructor no trailer is written.
    // avformat_free_context() does not close the output opened by avio_open(), hence the separate
    // step; close() leaves `pb` null, so it is not closed twice.
    ~State() {
        av_audio_fifo_free(fifo);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void check(int status, const char* what) const {
        if (status < 0) throw AudioFileError::fromCode(what, status);
    }

    // Sends one frame (or the end, for null) to the encoder and writes every packet it gives.
    void encode(AVFrame* input) {
        check(avcodec_send_frame(codec, input), "编码音频失败");
        for (;;) {
            const int status = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input, EOF that it is fully drained; both are
            // normal ends of this loop.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            check(status, "编码音频失败");
            // The encoder counts in samples, but writing the header may have given the stream
            // another time base, so the timestamps are converted for the container.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the loop can reuse it
            // without an unref.
            check(av_interleaved_write_frame(format, packet), "写入音频文件失败");
        }
    }

    // The I/O layer remembers a failed write; surface it now rather than at close.
    void checkIO() const {
        if (format->pb && format->pb->error < 0) check(format->pb->error, "写入音频文件失败");
    }

    // A frame of `samples` samples ready for the encoder's sample format.
    void prepareFrame(int samples) {
        // Releases the previous buffer and resets the fields; the encoder may still hold its own
        // reference, so a new buffer is allocated each time.
        av_frame_unref(frame);
        frame->nb_samples = samples;
        frame->format = codec->sample_fmt;
        check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "分配音频帧失败");
        frame->sample_rate = codec->sample_rate;
        check(av_frame_get_buffer(frame, 0), "分配音频帧失败");
        // Timestamps are in samples, matching the codec's time base: two frames of 1,024 get 0 and
        // 1,024.
        frame->pts = nextPts;
        nextPts += samples;
    }

    void writePCM(const AudioBuffer& buffer) {
        const int channels = settings.channelCount;
        const auto frames = static_cast<int>(buffer.frameLength());
        prepareFrame(frames);
        auto* out = reinterpret_cast<std::int16_t*>(frame->data[0]);
        for (int channel = 0; channel < channels; ++channel) {
            const float* in = buffer.floatChannelData(channel);
            const auto stride = buffer.channelStride();
            for (int i = 0; i < frames; ++i) {
                // Clamped first, since a louder sample would overflow 16 bits: 1.5 becomes 1.0 and
                // is stored as 32767, while -1.0 gives -32767.
                const float sample = std::clamp(in[i * stride], -1.0f, 1.0f);
                // Interleaves the planes: in stereo, frame 3 of channel 1 lands at index 7.
                out[i * channels + channel] = static_cast<std::int16_t>(std::lrintf(sample * 32767.0f));
            }
        }
        encode(frame);
    }

    void writeAAC(const AudioBuffer& buffer) {
        // The size matches the limit of 64 channels that the constructor enforces; raising one
        // requires raising the other.
        void* planes[64] = {};
        for (int channel = 0; channel < settings.channelCount; ++channel)
            planes[channel] = const_cast<float*>(buffer.floatChannelData(channel));
        const int frames = static_cast<int>(buffer.frameLength());
        if (av_audio_fifo_write(fifo, planes, frames) < frames)
            throw AudioFileError("写入音频文件失败：缓冲区不足");
        // Encodes full frames only and keeps the rest: with a frame size of 1,024, a buffer of
        // 1,500 encodes one frame and leaves 476 for the next write.
        drainFifo(codec->frame_size);
    }

    // Encodes whole encoder frames from the FIFO while at least `minimum` samples wait there.
    void drainFifo(int minimum) {
        // The floor of 1 keeps an empty FIFO from producing an empty frame. close() passes 1, so a
        // last remainder such as 476 samples goes out as a short frame.
        while (av_audio_fifo_size(fifo) >= std::max(minimum, 1)) {
            const int samples = std::min(av_audio_fifo_size(fifo), codec->frame_size);
            prepareFrame(samples);
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), samples) < samples)
                throw AudioFileError("写入音频文件失败：缓冲区读取失败");
            encode(frame);
        }
    }
};

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, const Settings& settings)
    : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.path = path;
    quietFFmpegLog();
    s.settings = settings;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (settings.channelCount < 1 || settings.channelCount > 64 || !(settings.sampleRate > 0))
        throw AudioFileError("无法创建音频文件：格式无效");
    const auto name = path.string();
    s.check(avformat_alloc_output_context2(&s.format, nullptr, nullptr, name.c_str()), "无法创建音频文件");
    const bool aac = settings.codec == Settings::Codec::aac;
    const AVCodec* encoder = avcodec_find_encoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE);
    if (!encoder) throw AudioFileError("无法创建音频文件：没有可用的编码器");
    s.stream = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.stream || !s.codec || !s.frame || !s.packet) throw AudioFileError("无法创建音频文件：内存不足");
    s.codec->sample_rate = static_cast<int>(std::lround(settings.sampleRate));
    av_channel_layout_default(&s.codec->ch_layout, settings.channelCount);
    s.codec->sample_fmt = aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    s.codec->time_base = AVRational{1, s.codec->sample_rate};
    if (aac) s.codec->bit_rate = settings.bitRate;
    // Some containers keep the codec's setup data in their header instead of in the packets; the
    // encoder has to know this before it is opened.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    s.check(avcodec_open2(s.codec, encoder, nullptr), "无法创建音频文件");
    s.check(avcodec_parameters_from_context(s.stream->codecpar, s.codec), "无法创建音频文件");
    s.stream->time_base = s.codec->time_base;
    if (aac) {
        // Has to follow avcodec_open2(), which sets the frame size. The FIFO grows when a write
        // needs more than these four frames.
        s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channelCount, s.codec->frame_size * 4);
        if (!s.fifo) throw AudioFileError("无法创建音频文件：内存不足");
    }
    // Truncates an existing file, so it comes after the settings and the encoder have been
    // accepted; a failure before this point leaves that file untouched.
    s.check(avio_open(&s.format->pb, name.c_str(), AVIO_FLAG_WRITE), "无法创建音频文件");
    s.check(avformat_write_header(s.format, nullptr), "无法创建音频文件");
    s.checkIO();
}

AudioFileWriter::~AudioFileWriter() {
    try {
        close();
    } catch (const std::exception&) {
        // A destructor cannot report; callers that care call close() themselves.
    }
}

AudioFormat AudioFileWriter::processingFormat() const {
    return AudioFormat::standard(state_->settings.sampleRate, state_->settings.channelCount);
}

void AudioFileWriter::write(const AudioBuffer& buffer) {
    auto& s = *state_;
    if (s.closed) throw AudioFileError("写入音频文件失败：文件已关闭");
    const auto& format = buffer.format();
    // With one channel, interleaved and planar data are laid out alike, so the flag matters only
    // from two channels up.
    if (!format.isFloat() || format.channelCount != s.settings.channelCount ||
        format.sampleRate != s.settings.sampleRate || (format.interleaved && format.channelCount > 1))
        throw AudioFileError("写入音频文件失败：缓冲区格式不符");
    if (buffer.frameLength() == 0) return;
    if (s.settings.codec == Settings::Codec::aac)
        s.writeAAC(buffer);
    else
        s.writePCM(buffer);
    s.checkIO();
    // Reached only when the write succeeded; for AAC it includes samples still waiting in the FIFO
    // or the encoder.
    s.framesIn += buffer.frameLength();
}

void AudioFileWriter::flush() {
    auto& s = *state_;
    if (s.closed) return;
    avio_flush(s.format->pb);
    s.checkIO();
}

void AudioFileWriter::close() {
    auto& s = *state_;
    if (s.closed) return;
    // Set before the work, so a close() that failed is not tried again: later calls, including the
    // destructor's, return at once.
    s.closed = true;
    auto fail = [&](int status, const char* what) {
        if (s.format->pb) avio_closep(&s.format->pb);
        throw AudioFileError::fromCode(what, status);
    };
    try {
        // The FIFO goes first, because the null frame that follows tells the encoder no more input
        // will come; the trailer needs the packets of both.
        if (s.fifo) s.drainFifo(1);
        s.encode(nullptr);
    } catch (const AudioFileError&) {
        if (s.format->pb) avio_closep(&s.format->pb);
        throw;
    }
    int status = av_write_trailer(s.format);
    if (status < 0) fail(status, "写入音频文件结尾失败");
    // avio_closep drops the error of its last flush, so flush and look first.
    avio_flush(s.format->pb);
    if (s.format->pb->error < 0) fail(s.format->pb->error, "写入音频文件失败");
    status = avio_closep(&s.format->pb);
    if (status < 0) throw AudioFileError::fromCode("关闭音频文件失败", status);
    // The bytes reach the disk before anyone relies on the file (the compressor removes the
    // only other copy next).
    const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    // fsync() works on the file, not on the descriptor that wrote it, so a fresh read-only one
    // will do.
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved at once, as the close() below may overwrite errno.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw AudioFileError::fromCode("同步音频文件失败", AVERROR(error));
    }
    ::close(fd);
    // A bare file name has no parent path and lies in the current folder. Syncing the folder makes
    // the new directory entry durable; the outcome is not checked.
    const auto folder = s.path.parent_path().empty() ? std::filesystem::path(".") : s.path.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::int64_t AudioFileWriter::framesWritten() const {
    return state_->framesIn;
}

} // namespace quillet
