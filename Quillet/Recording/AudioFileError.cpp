/*
 * Builds exceptions from FFmpeg status codes by joining the caller's text to FFmpeg's message, and
 * lowers the process-wide FFmpeg log level once through a static initialiser.
 */
#include "Recording/AudioFileError.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace quillet {

AudioFileError AudioFileError::fromCode(const std::string& what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return AudioFileError(what + "：" + text);
}

void quietFFmpegLog() {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
}

} // namespace quillet
