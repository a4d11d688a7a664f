// The reader's log, shared by the reader controller's files. Any thread.
#pragma once

#include "Platform/Log.hpp"

#include <QString>
#include <string>

namespace quillet::ReaderLog {

inline const Logger& logger() {
    static const Logger log("reader");
    return log;
}

// A text as UTF-8 for a log format's "%s", kept alive in `storage`.
inline const char* text(const QString& value, std::string& storage) {
    storage = value.toStdString();
    return storage.c_str();
}

} // namespace quillet::ReaderLog
