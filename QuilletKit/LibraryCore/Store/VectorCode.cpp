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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Σ steps[i]·query[i]. Sixteen components at a time go into sixteen single-precision lanes, each
// summing a sixteenth of the components, and the lanes four by four into four (each term is
// rounded at most n/16 + 3 times, fewer than n/4 + 4), so the result is off by at most
// (n/4 + 4)·2⁻²⁴ of Σ|steps[i]·query[i]| ≤ |steps|·|query|; the four sums and the components
// left over are added in double precision. The margin holds that error twice over, beside the
// search's own rounding.
double stepsDotQuery(const std::int8_t* steps, const float* query, std::size_t size) {
    double dot = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128 lanes[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i));
        const __m128i byteSigns = _mm_cmpgt_epi8(zero, bytes);
        const __m128i halves[2] = {_mm_unpacklo_epi8(bytes, byteSigns), _mm_unpackhi_epi8(bytes, byteSigns)};
        for (int half = 0; half < 2; ++half) {
            const __m128i signs = _mm_cmpgt_epi16(zero, halves[half]);
            const __m128 quarters[2] = {_mm_cvtepi32_ps(_mm_unpacklo_epi16(halves[half], signs)),
                                        _mm_cvtepi32_ps(_mm_unpackhi_epi16(halves[half], signs))};
            for (int quarter = 0; quarter < 2; ++quarter) {
                const int lane = 2 * half + quarter;
                lanes[lane] = _mm_add_ps(lanes[lane],
                                         _mm_mul_ps(quarters[quarter], _mm_loadu_ps(query + i + 4 * lane)));
            }
        }
    }
    float sums[4];
    _mm_storeu_ps(sums, _mm_add_ps(_mm_add_ps(lanes[0], lanes[1]), _mm_add_ps(lanes[2], lanes[3])));
    dot = (static_cast<double>(sums[0]) + sums[1]) + (static_cast<double>(sums[2]) + sums[3]);
#endif
    for (; i < size; ++i)
        dot += steps[i] * static_cast<double>(query[i]);
    return dot;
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
    for (const float component : components_)
        squares += static_cast<double>(component) * component;
    length_ = std::sqrt(squares) * (1 + 1e-9);
    rootOfSize_ = std::sqrt(static_cast<double>(components_.size())) * (1 + 1e-9);
}

// The coded vector is the scale times its steps, so its dot product with the query is the scale
// times the steps' (see stepsDotQuery for its rounding). The coded vector's length, which only
// the margin's rounding terms need, is taken as at most the scale times the largest magnitude
// of a signed byte times the root of the number of components: a margin wider by a hundredth
// of a percent, without a second sum.
std::optional<VectorCode::Bounds> VectorCode::Query::bounds(std::string_view code) const {
    const std::size_t size = components_.size();
    if (code.size() != headerSize + size) return std::nullopt;
    const double scale = readFloat(code, 0);
    const double leftOut = readFloat(code, 4);
    if (!std::isfinite(scale) || !std::isfinite(leftOut) || scale < 0 || leftOut < 0) return std::nullopt;
    if (!std::isfinite(length_)) return std::nullopt;
    const double dot = stepsDotQuery(reinterpret_cast<const std::int8_t*>(code.data() + headerSize),
                                     components_.data(), size);
    if (!std::isfinite(dot)) return std::nullopt;
    const double approximate = scale * dot;
    const double vectorLength = scale * 128 * rootOfSize_ + leftOut;
    const double rounding = 2.0 * static_cast<double>(size + 2) * 0x1p-24;
    const double summing = 2.0 * static_cast<double>(size / 4 + 4) * 0x1p-24;
    const double margin = leftOut * length_ + (rounding + summing) * vectorLength * length_ + 1e-12;
    return Bounds{approximate - margin, approximate + margin};
}

} // namespace quillet
