// A text cut at each occurrence of a separator: the undoing of `joined` (Joined.hpp), for the
// lists the product reads (PATH, query strings, path parts, comma lists) and for walking a text
// line by line. Pure, any thread.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace quillet {

enum class EmptyPieces { kept, dropped };

// The pieces one at a time, for a reader that may stop early (the first lines of a long text)
// or needs no list: `for (std::string_view line : SplitPieces(text, '\n'))`. The same pieces,
// in the same order, as `split` below. The views point into `text`, which must outlive them.
class SplitPieces {
public:
    class Iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(std::string_view text, char separator, EmptyPieces empty)
            : text_(text), separator_(separator), empty_(empty) {
            cut();
        }

        std::string_view operator*() const { return text_.substr(start_, end_ - start_); }
        Iterator& operator++() {
            start_ = end_ + 1;
            cut();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(std::default_sentinel_t) const { return start_ > text_.size(); }

    private:
        // From `start_`: the end of the current piece, past empty ones when they are dropped.
        void cut() {
            for (; start_ <= text_.size(); start_ = end_ + 1) {
                end_ = std::min(text_.find(separator_, start_), text_.size());
                if (end_ > start_ || empty_ == EmptyPieces::kept) return;
            }
        }

        std::string_view text_;
        char separator_ = '\n';
        EmptyPieces empty_ = EmptyPieces::kept;
        std::size_t start_ = 0;
        std::size_t end_ = 0;
    };

    SplitPieces(std::string_view text, char separator, EmptyPieces empty = EmptyPieces::kept)
        : text_(text), separator_(separator), empty_(empty) {}

    Iterator begin() const { return Iterator(text_, separator_, empty_); }
    std::default_sentinel_t end() const { return {}; }

private:
    std::string_view text_;
    char separator_;
    EmptyPieces empty_;
};

// The pieces between the separators, in order: "a::b" gives "a", "", "b" with the empty ones
// kept (an empty text then gives one empty piece, and "a:" ends with an empty piece), "a", "b"
// with them dropped. The views point into `text`.
inline std::vector<std::string_view> split(std::string_view text, char separator,
                                           EmptyPieces empty = EmptyPieces::kept) {
    std::vector<std::string_view> pieces;
    for (const std::string_view piece : SplitPieces(text, separator, empty))
        pieces.push_back(piece);
    return pieces;
}

} // namespace quillet
