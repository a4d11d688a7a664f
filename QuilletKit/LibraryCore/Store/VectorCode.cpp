// Why the interval holds: with v the stored vector, s its scale and c its bytes, v = s·c + e with
// |e| the stored length (rounded up). For a query q the exact dot product is s·c·q + e·q, and
// |e·q| ≤ |e|·|q|. The search sums v[i]·q[i] in single precision, which differs from the exact
// dot product by at most γ·Σ|v[i]·q[i]| ≤ γ·|v|·|q| with γ ≈ n·2⁻²⁴ for n components; |v| is at
// most |s·c| + |e|. Every bound is taken with room to spare (γ doubled, lengths rounded up), so
// that rounding in these sums themselves never narrows the interval below the truth.
#include "LibraryCore/Store/VectorCode.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillet {

namespace {

static_assert(std::endian::native == std::endian::little, "codes hold little-endian floats");

constexpr int largestStep = 127;

void appendFloat(Bytes& bytes, float value) {
    std::uint8_t raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

float readFloat(std::string_view code, std::size_t at) {
    float value = 0;
    std::memcpy(&value, code.data() + at, sizeof value);
    return value;
}

// The smallest float not below `value`.
float roundedUp(double value) {
    float rounded = static_cast<float>(value);
    if (static_cast<double>(rounded) < value) rounded = std::nextafter(rounded, INFINITY);
    return rounded;
}

} // namespace

Bytes VectorCode::encode(std::span<const float> vector) {
    double largest = 0;
    bool finite = true;
    for (float component : vector) {
        finite = finite && std::isfinite(component);
        largest = std::max(largest, std::fabs(static_cast<double>(component)));
    }
    Bytes code;
    code.reserve(headerSize + vector.size());
    if (!finite) {
        // Never bounded: such a vector is always compared in full.
        appendFloat(code, NAN);
        appendFloat(code, NAN);
        code.resize(headerSize + vector.size(), 0);
        return code;
    }
    const float scale = static_cast<float>(largest / largestStep);
    std::vector<std::int8_t> steps(vector.size(), 0);
    double leftOut = 0;
    for (std::size_t i = 0; i < vector.size(); ++i) {
        const double component = vector[i];
        long step = scale > 0 ? std::lround(component / scale) : 0;
        step = std::clamp<long>(step, -largestStep, largestStep);
        steps[i] = static_cast<std::int8_t>(step);
        const double error = component - static_cast<double>(scale) * static_cast<double>(step);
        leftOut += error * error;
    }
    appendFloat(code, scale);
    appendFloat(code, roundedUp(std::sqrt(leftOut) * (1 + 1e-12)));
    for (std::int8_t step : steps)
        code.push_back(static_cast<std::uint8_t>(step));
    return code;
}

std::optional<VectorCode::Bounds> VectorCode::bounds(std::string_view code, std::span<const float> query) {
    return Query(query).bounds(code);
}

VectorCode::Query::Query(std::span<const float> query) : components_(query.begin(), query.end()) {
    double squares = 0;
    for (const double component : components_)
        squares += component * component;
    length_ = std::sqrt(squares) * (1 + 1e-9);
    rootOfSize_ = std::sqrt(static_cast<double>(components_.size())) * (1 + 1e-9);
}

// The coded vector is the scale times its steps, so its dot product with the query is the scale
// times the steps' (summed in four runs, whose rounding in double precision is orders of
// magnitude below the margin's room to spare). Its length, which only the rounding's share of
// the margin needs, is taken as at most the scale times the largest magnitude of a signed byte
// times the root of the number of components: a margin wider by a hundredth of a percent,
// without a second sum.
std::optional<VectorCode::Bounds> VectorCode::Query::bounds(std::string_view code) const {
    const std::size_t size = components_.size();
    if (code.size() != headerSize + size) return std::nullopt;
    const double scale = readFloat(code, 0);
    const double leftOut = readFloat(code, 4);
    if (!std::isfinite(scale) || !std::isfinite(leftOut) || scale < 0 || leftOut < 0) return std::nullopt;
    if (!std::isfinite(length_)) return std::nullopt;
    const auto* steps = reinterpret_cast<const std::int8_t*>(code.data() + headerSize);
    const double* query = components_.data();
    double dot0 = 0, dot1 = 0, dot2 = 0, dot3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        dot0 += steps[i] * query[i];
        dot1 += steps[i + 1] * query[i + 1];
        dot2 += steps[i + 2] * query[i + 2];
        dot3 += steps[i + 3] * query[i + 3];
    }
    for (; i < size; ++i)
        dot0 += steps[i] * query[i];
    const double approximate = scale * ((dot0 + dot1) + (dot2 + dot3));
    const double vectorLength = scale * 128 * rootOfSize_ + leftOut;
    const double rounding = 2.0 * static_cast<double>(size + 2) * 0x1p-24;
    const double margin = leftOut * length_ + rounding * vectorLength * length_ + 1e-12;
    return Bounds{approximate - margin, approximate + margin};
}

} // namespace quillet
