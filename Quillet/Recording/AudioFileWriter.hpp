// Writes an audio file through libavformat/libavcodec; the container follows the file name's
// extension (".caf" linear PCM while capturing, ".m4a" AAC after compression). Buffers are
// given in the processing format (32-bit float, one plane per channel) and encoded to the
// file's settings. AAC frames go through an AVAudioFifo in 1,024-sample planar-float frames.
//
// A PCM file is written so that a process killed mid-recording leaves a readable file: the
// container's size fields are filled in only at close, and readers take the data to the end of
// the file until then. `flush()` pushes everything written so far to the kernel.
// `close()` reports a failed trailer, close or fsync; the destructor closes quietly.
#pragma once

#include "Recording/AudioBuffer.hpp"

#include <filesystem>
#include <memory>

namespace quillet {

class AudioFileWriter {
public:
    struct Settings {
        enum class Codec { linearPCM16, aac };
        Codec codec = Codec::linearPCM16;
        double sampleRate = 48000;
        int channelCount = 1;
        // Used by AAC only.
        int bitRate = 64000;

        static Settings capture() { return {Codec::linearPCM16, 48000, 1, 64000}; }
        static Settings aac(double sampleRate, int channelCount) {
            return {Codec::aac, sampleRate, channelCount, 64000};
        }
    };

    // Creates (truncating) the file; throws AudioFileError.
    AudioFileWriter(const std::filesystem::path& path, const Settings& settings);
    ~AudioFileWriter();

    // What `write` takes: 32-bit float, non-interleaved, at the file's rate and channel count.
    AudioFormat processingFormat() const;
    // Throws AudioFileError; a buffer in another format is refused.
    void write(const AudioBuffer& buffer);
    // Hands everything written so far to the kernel; throws AudioFileError.
    void flush();
    // Drains the encoder, writes the trailer, closes and fsyncs the file; throws AudioFileError
    // on the first step that fails (the file is closed either way). Idempotent.
    void close();
    std::int64_t framesWritten() const;

    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillet
