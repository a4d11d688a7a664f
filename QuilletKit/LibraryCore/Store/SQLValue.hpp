// What can be bound to an SQL parameter, and the types that convert to it. Conversions are
// implicit so argument lists read naturally: {id, title, std::optional<std::string>{}, true}.
// Unsigned integers are refused at compile time: a stray size_t must be cast on purpose, never
// wrap silently or turn a braced argument list into a vector of that many NULLs.
#pragma once

#include "Platform/Date.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quillet {

// Raw bytes: blobs in and out of SQLite.
using Bytes = std::vector<std::uint8_t>;

class SQLValue;

// Specialised for every bindable type with `static SQLValue sqlValue(const T&)`.
template <class T> struct SQLConvertibleTraits;

template <class T>
concept SQLConvertible = requires(const std::remove_cvref_t<T>& value) {
    { SQLConvertibleTraits<std::remove_cvref_t<T>>::sqlValue(value) } -> std::same_as<SQLValue>;
};

class SQLValue {
public:
    enum class Kind { integer, real, text, blob, null };

    SQLValue() noexcept = default; // null
    SQLValue(std::nullopt_t) noexcept {}
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, SQLValue>) && SQLConvertible<T> SQLValue(const T& value)
        : SQLValue(SQLConvertibleTraits<std::remove_cvref_t<T>>::sqlValue(value)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) SQLValue(T)
    = delete;

    static SQLValue integer(std::int64_t value) { return SQLValue(std::in_place_index<1>, value); }
    static SQLValue real(double value) { return SQLValue(std::in_place_index<2>, value); }
    static SQLValue text(std::string value) { return SQLValue(std::in_place_index<3>, std::move(value)); }
    static SQLValue blob(Bytes value) { return SQLValue(std::in_place_index<4>, std::move(value)); }
    static SQLValue null() { return SQLValue(); }

    Kind kind() const noexcept;
    bool isNull() const noexcept { return storage_.index() == 0; }
    // Each accessor answers the value when the kind matches, else 0, 0.0 or empty.
    std::int64_t integerValue() const noexcept;
    double realValue() const noexcept;
    const std::string& textValue() const noexcept;
    const Bytes& blobValue() const noexcept;

    bool operator==(const SQLValue&) const = default;

private:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;
    template <std::size_t Index, class Value>
    SQLValue(std::in_place_index_t<Index> index, Value&& value)
        : storage_(index, std::forward<Value>(value)) {}
    Storage storage_;
};

template <> struct SQLConvertibleTraits<SQLValue> {
    static SQLValue sqlValue(const SQLValue& value) { return value; }
};
template <std::signed_integral T> struct SQLConvertibleTraits<T> {
    static SQLValue sqlValue(T value) { return SQLValue::integer(static_cast<std::int64_t>(value)); }
};
template <> struct SQLConvertibleTraits<bool> {
    static SQLValue sqlValue(bool value) { return SQLValue::integer(value ? 1 : 0); }
};
template <std::floating_point T> struct SQLConvertibleTraits<T> {
    static SQLValue sqlValue(T value) { return SQLValue::real(static_cast<double>(value)); }
};
template <> struct SQLConvertibleTraits<std::string> {
    static SQLValue sqlValue(const std::string& value) { return SQLValue::text(value); }
};
template <> struct SQLConvertibleTraits<std::string_view> {
    static SQLValue sqlValue(std::string_view value) { return SQLValue::text(std::string(value)); }
};
template <> struct SQLConvertibleTraits<const char*> {
    static SQLValue sqlValue(const char* value) { return SQLValue::text(value); }
};
template <> struct SQLConvertibleTraits<char*> {
    static SQLValue sqlValue(const char* value) { return SQLValue::text(value); }
};
template <std::size_t N> struct SQLConvertibleTraits<char[N]> {
    static SQLValue sqlValue(const char (&value)[N]) { return SQLValue::text(std::string(value)); }
};
template <> struct SQLConvertibleTraits<Bytes> {
    static SQLValue sqlValue(const Bytes& value) { return SQLValue::blob(value); }
};
// Dates are stored as seconds since 1970, as REAL.
template <> struct SQLConvertibleTraits<Date> {
    static SQLValue sqlValue(Date value) { return SQLValue::real(value.secondsSince1970); }
};
template <SQLConvertible T> struct SQLConvertibleTraits<std::optional<T>> {
    static SQLValue sqlValue(const std::optional<T>& value) {
        return value ? SQLConvertibleTraits<std::remove_cvref_t<T>>::sqlValue(*value) : SQLValue();
    }
};

} // namespace quillet
