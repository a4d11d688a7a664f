// The compact code stored beside each document's vector for search by meaning: the components
// as signed bytes on one scale, and the length of what that rounding left out. A question read
// from a fresh process reads the codes (a quarter of the vectors' bytes, in one index) instead of
// every stored vector, and turns each code into an interval that provably holds the similarity
// the full vector gives, as the search computes it in single precision; only the documents whose
// interval reaches the best ones have their full vector read. Pure functions, any thread.
#pragma once

#include "LibraryCore/Store/SQLValue.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillet {

struct VectorCode {
    // Two little-endian floats (the scale, then the rounding's length, rounded up), then one
    // signed byte per component.
    static constexpr std::size_t headerSize = 8;

    static Bytes encode(std::span<const float> vector);

    // Bounds of the single-precision dot product of the coded vector with `query` (summed
    // component by component in order). Nothing when the code is not one of a vector of the
    // query's length, or holds a value that is not finite: such a vector is compared in full.
    struct Bounds {
        double low = 0;
        double high = 0;
    };
    static std::optional<Bounds> bounds(std::string_view code, std::span<const float> query);

    // A query read once for the bounds of many codes (every code of a model, in a search): its
    // components and its length, which every code's bounds share.
    class Query {
    public:
        explicit Query(std::span<const float> query);
        std::optional<Bounds> bounds(std::string_view code) const;

    private:
        std::vector<float> components_;
        double length_ = 0;     // rounded up; not finite when a component is not
        double rootOfSize_ = 0; // of the number of components, rounded up
    };
};

} // namespace quillet
