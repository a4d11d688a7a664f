#include "Recording/AudioFileError.hpp"

extern "C" {
#include <libavutil/error.h>
}

namespace quillet {

AudioFileError AudioFileError::fromCode(const std::string& what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return AudioFileError(what + "：" + text);
}

} // namespace quillet
