// A statement text, or a piece of one, fixed at compile time: pieces join with `+` into a
// longer constant, so a statement written from named pieces (the tier conditions, the
// duplicate-hash subquery) is one literal text in the program, exactly as if spelled out.
// Only constants join this way; values from outside always go in as bound parameters.
// Constant and thread-free; nothing here fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

template <std::size_t N> struct SQLText {
    char chars[N]{}; // with the closing NUL

    constexpr SQLText() = default;
    constexpr SQLText(const char (&text)[N]) { std::copy_n(text, N, chars); }

    constexpr std::string_view view() const { return {chars, N - 1}; }
    constexpr operator std::string_view() const { return view(); }
    std::string string() const { return std::string(view()); }
};

template <std::size_t N, std::size_t M>
constexpr SQLText<N + M - 1> operator+(const SQLText<N>& head, const SQLText<M>& tail) {
    SQLText<N + M - 1> joined;
    std::copy_n(head.chars, N - 1, joined.chars);
    std::copy_n(tail.chars, M, joined.chars + N - 1);
    return joined;
}

template <std::size_t N, std::size_t M>
constexpr SQLText<N + M - 1> operator+(const SQLText<N>& head, const char (&tail)[M]) {
    return head + SQLText<M>(tail);
}

template <std::size_t N, std::size_t M>
constexpr SQLText<N + M - 1> operator+(const char (&head)[N], const SQLText<M>& tail) {
    return SQLText<N>(head) + tail;
}

// Joined with a run-time text, the result is an ordinary string.
template <std::size_t N> std::string operator+(const std::string& head, const SQLText<N>& tail) {
    return head + std::string(tail.view());
}

template <std::size_t N> std::string operator+(const SQLText<N>& head, const std::string& tail) {
    return std::string(head.view()) + tail;
}

} // namespace quillet
