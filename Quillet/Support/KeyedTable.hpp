// A constant table with one row for each value of an enum (the menu's commands, the sidebar's
// row kinds): the compile-time check that every value has exactly one row, and the lookup of
// a row by its value. Constant and thread-free; a table that fails the check does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace quillet::keyedTable {

// Whether `rows` hold exactly one row for each of the `count` values of their key.
template <std::size_t count, class Row, class Key>
constexpr bool holdsEachKeyOnce(std::span<const Row> rows, Key Row::*key) {
    if (rows.size() != count) return false;
    std::array<int, count> seen{};
    for (const Row& row : rows) {
        const auto index = static_cast<std::size_t>(row.*key);
        if (index >= count || seen[index]++ != 0) return false;
    }
    return true;
}

// The rows by the number of their key.
template <std::size_t count, class Row, class Key>
std::array<const Row*, count> byKey(std::span<const Row> rows, Key Row::*key) {
    std::array<const Row*, count> found{};
    for (const Row& row : rows)
        found[static_cast<std::size_t>(row.*key)] = &row;
    return found;
}

} // namespace quillet::keyedTable
