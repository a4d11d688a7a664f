/*
 * Turns printf-style calls into finished strings and passes them to one process-wide sink, or to
 * stderr when none is set. The level methods share one path: format first, then write under the
 * lock. That lock guards the sink against being replaced while a line is going out.
 */
#include "Platform/Log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quillet {
namespace {

// A function-local static is built on first use, so a logger used during static initialisation
// still finds a working mutex.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

Logger::Sink& currentSink() {
    static Logger::Sink sink;
    return sink;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "";
}

} // namespace

// Formats twice, first to measure and then to fill. The measuring pass uses up its argument list,
// hence the copy. An empty result or a formatting error gives an empty string.
std::string formatStringV(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    // The extra byte is for the terminator, which lands on the string's own closing null.
    std::vsnprintf(out.data(), out.size() + 1, format, arguments);
    return out;
}

std::string formatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string out = formatStringV(format, arguments);
    va_end(arguments);
    return out;
}

void Logger::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

void Logger::write(LogLevel level, std::string_view category, std::string_view message) {
    // Held while the sink runs, so sink calls never overlap; a sink must not log or call `setSink`
    // itself, as the mutex is not recursive.
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(level, category, message);
        return;
    }
    if (level == LogLevel::debug && !std::getenv("QUILLET_DEBUG")) return;
    std::fprintf(stderr, "[cn.ferrow.quillet:%.*s] %s: %.*s\n", static_cast<int>(category.size()),
                 category.data(), levelName(level), static_cast<int>(message.size()), message.data());
}

void Logger::emit(LogLevel level, const char* format, va_list arguments) const {
    write(level, category_, formatStringV(format, arguments));
}

// A macro because each variadic method has to start and end its own argument list before handing
// it on.
#define QUILLET_LOG_METHOD(name, level)                                                                      \
    void Logger::name(const char* format, ...) const {                                                       \
        va_list arguments;                                                                                   \
        va_start(arguments, format);                                                                         \
        emit(level, format, arguments);                                                                      \
        va_end(arguments);                                                                                   \
    }
QUILLET_LOG_METHOD(debug, LogLevel::debug)
QUILLET_LOG_METHOD(info, LogLevel::info)
QUILLET_LOG_METHOD(notice, LogLevel::notice)
QUILLET_LOG_METHOD(error, LogLevel::error)
QUILLET_LOG_METHOD(fault, LogLevel::fault)
#undef QUILLET_LOG_METHOD

} // namespace quillet
