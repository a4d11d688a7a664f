// The JSON conventions every library record shares: keys are field names, an optional field
// without value is left out, dates count seconds since 2001-01-01 UTC, and a map keyed by an
// enumeration is one flat array of alternating keys and values. Readers ignore unknown keys
// and reject wrong types; a failed read throws `DecodingError`, and `decodeJSONText` turns
// any failure into an empty result for callers that treat undecodable text as absent.
#pragma once

#include "Platform/Date.hpp"
#include "Platform/Unicode.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quillet {

using JSON = nlohmann::json;

// A JSON value that is not the form a record expects.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json_coding {

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {};
template <typename T> struct IsSet : std::false_type {};
template <typename T> struct IsSet<std::set<T>> : std::true_type {};

// Whole numbers are written without a fraction, as the platform encoder writes them.
inline JSON number(double value) {
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < exactLimit)
        return JSON(static_cast<std::int64_t>(value));
    return JSON(value);
}

} // namespace json_coding

inline void to_json(JSON& json, const Date& date) {
    json = json_coding::number(date.timeIntervalSinceReferenceDate());
}

inline void from_json(const JSON& json, Date& date) {
    if (!json.is_number()) throw DecodingError("expected a date as a number");
    date = Date::fromReferenceDate(json.get<double>());
}

// Reads one value strictly: booleans only from JSON booleans, integers only from whole
// numbers, strings only from strings; containers element by element; anything else through
// its own from_json.
template <typename T> T decodeValue(const JSON& json) {
    using namespace json_coding;
    if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean()) throw DecodingError("expected a boolean");
        return json.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (json.is_number_integer()) {
            if (json.is_number_unsigned()) {
                auto value = json.get<std::uint64_t>();
                if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    throw DecodingError("integer out of range");
                return static_cast<T>(value);
            }
            auto value = json.get<std::int64_t>();
            if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (value > 0 && static_cast<std::uint64_t>(value) >
                                  static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                throw DecodingError("integer out of range");
            return static_cast<T>(value);
        }
        if (json.is_number_float()) {
            // The upper bound is exclusive: the largest integer rounds up to a power of two
            // that no longer fits.
            double value = json.get<double>();
            if (std::trunc(value) == value && value >= static_cast<double>(std::numeric_limits<T>::min()) &&
                value < static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
                return static_cast<T>(value);
        }
        throw DecodingError("expected an integer");
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!json.is_number()) throw DecodingError("expected a number");
        return json.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string()) throw DecodingError("expected a string");
        return json.get<std::string>();
    } else if constexpr (IsOptional<T>::value) {
        if (json.is_null()) return std::nullopt;
        return decodeValue<typename T::value_type>(json);
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array()) throw DecodingError("expected an array");
        T result;
        result.reserve(json.size());
        for (const auto& element : json)
            result.push_back(decodeValue<typename T::value_type>(element));
        return result;
    } else if constexpr (IsSet<T>::value) {
        if (!json.is_array()) throw DecodingError("expected an array");
        T result;
        for (const auto& element : json)
            result.insert(decodeValue<typename T::value_type>(element));
        return result;
    } else {
        try {
            return json.get<T>();
        } catch (const JSON::exception& error) {
            throw DecodingError(error.what());
        }
    }
}

// A key that must be present (a JSON null counts as a value of the wrong type).
template <typename T> T decodeRequired(const JSON& object, std::string_view key) {
    if (!object.is_object()) throw DecodingError("expected an object");
    auto found = object.find(key);
    if (found == object.end()) throw DecodingError("missing key " + std::string(key));
    return decodeValue<T>(*found);
}

// A key that may be absent; absent and null both give no value.
template <typename T> std::optional<T> decodeOptional(const JSON& object, std::string_view key) {
    if (!object.is_object()) throw DecodingError("expected an object");
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return decodeValue<T>(*found);
}

// A key that falls back to a default when absent or null.
template <typename T> T decodeOr(const JSON& object, std::string_view key, T fallback) {
    auto value = decodeOptional<T>(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

// Writes the key only when the optional holds a value.
template <typename T> void encodeOptional(JSON& object, std::string_view key, const std::optional<T>& value) {
    if (value) object[std::string(key)] = *value;
}

// A map keyed by an enumeration with string stored names: [key, value, key, value, ...].
// The keys go through the enumeration's own to_json, so they come out as stored names.
template <typename Key, typename Value> JSON encodeEnumKeyedMap(const std::map<Key, Value>& map) {
    JSON array = JSON::array();
    for (const auto& [key, value] : map) {
        array.push_back(JSON(key));
        array.push_back(JSON(value));
    }
    return array;
}

template <typename Key, typename Value> std::map<Key, Value> decodeEnumKeyedMap(const JSON& json) {
    if (!json.is_array()) throw DecodingError("expected an array of keys and values");
    if (json.size() % 2 != 0) throw DecodingError("a key without a value");
    std::map<Key, Value> map;
    for (std::size_t index = 0; index < json.size(); index += 2)
        map[decodeValue<Key>(json[index])] = decodeValue<Value>(json[index + 1]);
    return map;
}

// A file path as a JSON string, without loss. A path is bytes, and JSON strings hold only
// Unicode text: a path that is valid UTF-8 is written as it is; any other starts with a NUL
// character (which no path contains) and has "%" and every byte that is not part of valid
// UTF-8 written as "%" and two upper-case hexadecimal digits.
inline std::string encodePath(std::string_view path) {
    if (unicode::isValidUTF8(path) && path.find('\0') == std::string_view::npos) return std::string(path);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(1, '\0');
    for (std::size_t index = 0; index < path.size();) {
        const std::size_t start = index;
        const char32_t point = unicode::nextCodePoint(path, index);
        const std::string_view bytes = path.substr(start, index - start);
        if (point != 0xFFFD || bytes == "\xEF\xBF\xBD") {
            if (bytes == "%")
                text += "%25";
            else
                text += bytes;
            continue;
        }
        for (const char byte : bytes) {
            const auto value = static_cast<unsigned char>(byte);
            text += '%';
            text += digits[value >> 4];
            text += digits[value & 0xF];
        }
    }
    return text;
}

// The path `encodePath` wrote; any other text is taken as the path itself.
inline std::string decodePath(std::string_view text) {
    if (text.empty() || text.front() != '\0') return std::string(text);
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string path;
    for (std::size_t index = 1; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size() && hex(text[index + 1]) >= 0 &&
            hex(text[index + 2]) >= 0) {
            path += static_cast<char>(hex(text[index + 1]) * 16 + hex(text[index + 2]));
            index += 2;
        } else {
            path += text[index];
        }
    }
    return path;
}

// Compact text in the encoder's default form. Invalid UTF-8 in strings becomes U+FFFD rather
// than failing the whole write.
inline std::string encodeJSONText(const JSON& json) {
    return json.dump(-1, ' ', false, JSON::error_handler_t::replace);
}

template <typename T> std::string encodeJSONText(const T& value) {
    return encodeJSONText(JSON(value));
}

// Parses and decodes; text that is not JSON or not this record's form gives no value.
template <typename T> std::optional<T> decodeJSONText(std::string_view text) {
    JSON json = JSON::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    try {
        return decodeValue<T>(json);
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const JSON::exception&) {
        return std::nullopt;
    }
}

} // namespace quillet
