// The one error of the SQLite layer: SQLite's result code and message. Every failure of a
// connection, a statement or a migration surfaces as this type, so callers catch one thing.
#pragma once

#include <exception>
#include <string>

namespace quillet {

class DatabaseError : public std::exception {
public:
    // The layer's only message of its own: an open that produced no connection at all.
    static constexpr const char* openFailedMessage = "无法打开数据库";

    DatabaseError(int code, std::string message);

    int code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    // "SQLite <code>: <message>".
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    int code_;
    std::string message_;
    std::string description_;
};

} // namespace quillet
