/*
 * Reads a bound value back by its variant alternative, without converting between kinds: realValue
 * of the integer 3 gives 0.0.
 */
#include "LibraryCore/Store/SQLValue.hpp"

namespace quillet {

SQLValue::Kind SQLValue::kind() const noexcept {
    // The numbers follow the order of the alternatives in Storage, as do the in_place_index
    // factories; reordering one means changing all.
    switch (storage_.index()) {
    case 1:
        return Kind::integer;
    case 2:
        return Kind::real;
    case 3:
        return Kind::text;
    case 4:
        return Kind::blob;
    default:
        return Kind::null;
    }
}

std::int64_t SQLValue::integerValue() const noexcept {
    const auto* value = std::get_if<std::int64_t>(&storage_);
    return value ? *value : 0;
}

double SQLValue::realValue() const noexcept {
    const auto* value = std::get_if<double>(&storage_);
    return value ? *value : 0.0;
}

const std::string& SQLValue::textValue() const noexcept {
    // Static, so that the reference returned for another kind stays valid after the call.
    static const std::string empty;
    const auto* value = std::get_if<std::string>(&storage_);
    return value ? *value : empty;
}

const Bytes& SQLValue::blobValue() const noexcept {
    static const Bytes empty;
    const auto* value = std::get_if<Bytes>(&storage_);
    return value ? *value : empty;
}

} // namespace quillet
