// The category logger that stands in for the system log: subsystem "cn.ferrow.quillet", one
// category per area ("app", "reader", "library", "ai", ...). Messages are the Chinese format
// strings of the product, printf-style. Lines go to stderr unless a sink is installed
// (tests install one to read what was logged).
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace quillet {

enum class LogLevel { debug, info, notice, error, fault };

class Logger {
public:
    using Sink = std::function<void(LogLevel, std::string_view category, std::string_view message)>;

    explicit Logger(std::string category) : category_(std::move(category)) {}

    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void notice(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void fault(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    const std::string& category() const { return category_; }

    // Replaces the process-wide sink; an empty function restores stderr. Thread-safe.
    static void setSink(Sink sink);
    // Debug lines are dropped unless QUILLET_DEBUG is set or a sink is installed.
    static void write(LogLevel level, std::string_view category, std::string_view message);

private:
    void emit(LogLevel level, const char* format, va_list arguments) const;
    std::string category_;
};

// printf into a std::string.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list arguments);

} // namespace quillet
