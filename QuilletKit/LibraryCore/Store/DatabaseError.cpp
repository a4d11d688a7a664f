/*
 * Formats the error's text once, at construction.
 */
#include "LibraryCore/Store/DatabaseError.hpp"

#include <utility>

namespace quillet {

// `description_` reads `message_`, so `message_` must stay declared first.
DatabaseError::DatabaseError(int code, std::string message)
    : code_(code), message_(std::move(message)),
      description_("SQLite " + std::to_string(code) + ": " + message_) {}

} // namespace quillet
