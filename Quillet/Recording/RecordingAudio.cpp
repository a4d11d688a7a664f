#include "Recording/RecordingAudio.hpp"

#include "Platform/Log.hpp"
#include "Recording/AudioFileReader.hpp"
#include "Recording/AudioFileWriter.hpp"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <system_error>

namespace quillet {

namespace {

const Logger& log() {
    static const Logger logger("recording");
    return logger;
}

void encodeCopy(const std::filesystem::path& source, const std::filesystem::path& target) {
    AudioFileReader reader(source);
    const auto format = reader.processingFormat();
    AudioFileWriter writer(target, AudioFileWriter::Settings::aac(format.sampleRate, format.channelCount));
    // One reused block: memory stays flat however long the recording.
    AudioBuffer block(format, RecordingAudio::copyBufferFrames);
    while (reader.read(block) > 0)
        writer.write(block);
    // Trailer, close and fsync are all checked: the source goes only once the target is whole.
    writer.close();
}

} // namespace

bool RecordingAudio::compressNow(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    try {
        encodeCopy(source, target);
        std::error_code error;
        if (!std::filesystem::remove(source, error) || error)
            throw std::system_error(error ? error
                                          : std::make_error_code(std::errc::no_such_file_or_directory),
                                    "无法删除原始录音");
        return true;
    } catch (const std::exception& failure) {
        log().error("转 m4a 失败：%s", failure.what());
        std::filesystem::remove(target, ignored);
        return false;
    }
}

QCoro::Task<bool> RecordingAudio::compress(std::filesystem::path source, std::filesystem::path target) {
    // The future is a named local: GCC 12 destroys temporaries of a co_await expression twice.
    auto work = QtConcurrent::run([source, target] { return compressNow(source, target); });
    const bool compressed = co_await work;
    co_return compressed;
}

double RecordingAudio::duration(const std::filesystem::path& file) {
    try {
        AudioFileReader reader(file);
        return static_cast<double>(reader.length()) / reader.processingFormat().sampleRate;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace quillet
