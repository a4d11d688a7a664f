// The two JSON text forms the tool writes. Replies on the MCP channel are compact, one line
// each; records and configuration files are pretty-printed with two spaces per level and
// " : " between a key and its value. Neither form escapes "/" or non-ASCII characters, and
// invalid UTF-8 inside a string is written as U+FFFD rather than failing the whole text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillet {

// Keys come out in the order the value holds them: sorted for nlohmann::json, insertion
// order for nlohmann::ordered_json.
std::string prettyJSON(const nlohmann::json& value);
std::string prettyJSON(const nlohmann::ordered_json& value);
// No indentation and no line breaks; control characters inside strings are escaped.
std::string compactJSON(const nlohmann::json& value);

} // namespace quillet
