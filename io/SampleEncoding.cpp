/*
 * Turns linear float samples into 8-bit or 16-bit display values with the sRGB or ProPhoto curve.
 * to8 and to16 define the results; Levels reproduces undithered to8 from tables, and toRgb8Rows
 * uses it whenever dithering is off. Dither noise depends only on pixel position and channel, so
 * the way rows are divided among workers does not change the output. The row functions drop alpha.
 */
#include "io/SampleEncoding.h"

#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace samples {

namespace {

// The 8-bit level of an undithered sample, read from tables instead of a
// power per sample. The level only grows with the value, so it is fixed by
// the values where it steps up (found once with to8 itself); a table indexed
// by the top bits of the float gives the level at the start of each small
// span, and one comparison with the next step settles the rest. Spans in
// which the level steps more than once are marked and take to8.
class Levels {
public:
    // Positive floats sort in the same order as their bits read as integers, so each step can be
    // found by a binary search over bit patterns. Rounding is taken from to8 itself, which keeps
    // table and function equal.
    explicit Levels(Curve curve) : m_curve(curve)
    {
        m_steps[0] = 0;
        for (int level = 1; level < 256; ++level) {
            // The search starts at the previous level's step, as a higher level cannot begin
            // earlier.
            std::uint32_t low = m_steps[std::size_t(level - 1)], high = kTop;
            if (exact(high) < level) {
                std::fill(m_steps.begin() + level, m_steps.end(), kTop);
                break;
            }
            while (low < high) {
                const std::uint32_t mid = low + (high - low) / 2;
                if (exact(mid) >= level)
                    high = mid;
                else
                    low = mid + 1;
            }
            m_steps[std::size_t(level)] = low;
        }
        // No sample below kTop reaches this value, so level 255 never steps up to 256.
        m_steps[256] = ~std::uint32_t(0);
        for (std::uint32_t span = 0; span < kSpans; ++span) {
            // A span is the 32768 bit patterns that share their upper bits. Its first and last
            // level show how many steps lie within: from 10 to 11 one comparison is enough, from
            // 10 to 12 it is not.
            const int first = exact(span << kShift), last = exact(((span + 1) << kShift) - 1);
            m_start[span] = std::uint16_t(first | (last - first > 1 ? kSlow : 0));
        }
        m_beyond = std::uint8_t(exact(kTop));
    }

    std::uint8_t operator()(float linear) const
    {
        std::uint32_t bits;
        std::memcpy(&bits, &linear, sizeof bits);
        // The sign bit makes every negative float larger than kTop as an integer, so this one test
        // catches all the special cases.
        if (bits >= kTop) // 2 and above, negative values, NaN
            return (bits >> 31) || std::isnan(linear) ? std::uint8_t(0) : m_beyond;
        // 1.0f has the bits 0x3F800000 and falls into span 32512.
        const std::uint16_t start = m_start[bits >> kShift];
        if (start & kSlow)
            return to8(linear, m_curve, false, 0, 0, 0);
        return std::uint8_t(start + (bits >= m_steps[start + 1u] ? 1 : 0));
    }

private:
    static constexpr std::uint32_t kTop = 0x40000000u; // the bits of 2.0f
    static constexpr int kShift = 15;
    static constexpr std::uint32_t kSpans = kTop >> kShift;
    static constexpr std::uint16_t kSlow = 0x100;

    int exact(std::uint32_t bits) const
    {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return to8(value, m_curve, false, 0, 0, 0);
    }

    Curve m_curve;
    std::array<std::uint32_t, 257> m_steps{}; // the first bits of each level
    std::array<std::uint16_t, kSpans> m_start{};
    std::uint8_t m_beyond = 255;
};

// Both tables are built once, on the first call for either curve; C++ lets other threads wait for
// that initialisation.
const Levels &levelsOf(Curve curve)
{
    static const auto srgb = std::make_unique<Levels>(Curve::Srgb);
    static const auto proPhoto = std::make_unique<Levels>(Curve::ProPhoto);
    return curve == Curve::ProPhoto ? *proPhoto : *srgb;
}

} // namespace

// Values above 1 are not cut here; to8 and to16 do that.
float encode(float linear, Curve curve)
{
    const float x = std::max(0.0f, linear); // a NaN also becomes 0 here
    if (curve == Curve::ProPhoto)
        return std::pow(x, 256.0f / 461.0f);
    return maths::srgbEncode(x);
}

void ditherPair(uint32_t x, uint32_t y, int channel, float &u1, float &u2)
{
    // Unsigned arithmetic wraps by definition, so the mixing gives the same numbers on every
    // platform.
    const uint32_t k = x * 1664525u + y * 22695477u;
    auto number = [k](uint32_t n) {
        uint32_t h = k + n * 0x9E3779B1u;
        h ^= h >> 15;
        h *= 0x85EBCA77u;
        h ^= h >> 13;
        h *= 0xC2B2AE3Du;
        h ^= h >> 16;
        return static_cast<float>(h & 0xFFFF) / 65535.0f;
    };
    // Channels 0, 1 and 2 use the numbers 1 and 2, 3 and 4, 5 and 6, so no two share their noise.
    u1 = number(2 * uint32_t(channel) + 1);
    u2 = number(2 * uint32_t(channel) + 2);
}

uint8_t to8(float linear, Curve curve, bool dither, uint32_t x, uint32_t y, int channel)
{
    const float e = encode(linear, curve);
    float q = e > 1.0f ? 255.0f : std::max(0.0f, e) * 255.0f;
    if (dither) {
        float u1, u2;
        ditherPair(x, y, channel, u1, u2);
        // The noise lies between -1 and 1 and averages 0. A q of 100.3 with 0.9 and 0.6 becomes
        // 100.8 and rounds to 101 instead of 100. The clamp keeps the sum within what a byte
        // holds.
        q = std::clamp(q + u1 + u2 - 1.0f, 0.0f, 255.0f);
    }
    return static_cast<uint8_t>(q + 0.5f);
}

uint8_t level8(float linear, Curve curve)
{
    return levelsOf(curve)(linear);
}

uint16_t to16(float linear, Curve curve)
{
    const float e = encode(linear, curve);
    // Tested before the conversion, because a float beyond the integer's range has no defined
    // result.
    if (e > 1.0f)
        return 65535;
    return static_cast<uint16_t>(std::max(0.0f, e) * 65535.0f + 0.5f);
}

void toRgb8Rows(std::span<const float> rgba, int width, int height, Curve curve, bool dither, uint8_t *out,
                size_t rowBytes, int threads, int firstRow)
{
    // Fetched before the work is split, so the workers only read finished tables.
    const Levels *levels = dither ? nullptr : &levelsOf(curve);
    const int pieces = threads > 0 ? threads : workers::poolSizeUpTo(16);
    workers::forPieces(height, pieces, pieces, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const float *src = rgba.data() + size_t(y) * size_t(width) * 4;
            uint8_t *dst = out + size_t(y) * rowBytes;
            if (levels) {
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        dst[size_t(x) * 3 + c] = (*levels)(src[size_t(x) * 4 + c]);
                continue;
            }
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    dst[size_t(x) * 3 + c] =
                        to8(src[size_t(x) * 4 + c], curve, dither, uint32_t(x), uint32_t(firstRow + y), c);
        }
    });
}

std::vector<uint8_t> toRgb8(const std::vector<float> &rgba, int width, int height, Curve curve, bool dither,
                            int threads)
{
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    toRgb8Rows(rgba, width, height, curve, dither, out.data(), size_t(width) * 3, threads);
    return out;
}

// Has neither dither nor tables: each sample goes through to16.
std::vector<uint16_t> toRgb16(std::span<const float> rgba, int width, int height, Curve curve, int threads)
{
    std::vector<uint16_t> out(size_t(width) * size_t(height) * 3);
    const int pieces = threads > 0 ? threads : workers::poolSizeUpTo(16);
    workers::forPieces(height, pieces, pieces, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const float *src = rgba.data() + size_t(y) * size_t(width) * 4;
            uint16_t *dst = out.data() + size_t(y) * size_t(width) * 3;
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    dst[size_t(x) * 3 + c] = to16(src[size_t(x) * 4 + c], curve);
        }
    });
    return out;
}

} // namespace samples
