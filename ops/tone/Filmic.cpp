/*
 * Rebuilds clipped highlights in linear RGBA pictures. A soft mask is derived from each pixel's
 * RGB length against the white level, and the reconstruction fills the masked areas, with optional
 * noise, colour passes and a tint. Pictures up to 3072 pixels on the long side go straight through
 * rebuildInto. Larger ones are averaged down and rebuilt small, and the result is turned into a
 * fill that expandInto blends into the full-size pixels. A return of false means that the picture
 * was left as it was.
 */
#include "ops/tone/FilmicCore.h"
#include "ops/tone/FilmicRows.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace filmichl {

namespace {

// Settings pass through here before std::clamp, which would hand a NaN straight on.
double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// -100 gives 0, 0 gives 0.5, 100 gives 1.
float balance(double v)
{
    v = finiteOr(v, 100);
    return float(v > 100 ? 1.0 : (std::max(v, -100.0) / 100 + 1) / 2);
}

// The soft clip mask of one call.
struct Clip {
    float a = 16;
    float k = 0;
    float nt = 1;

    Clip(float white, const Settings &s)
    {
        const double z = std::exp2(std::clamp(finiteOr(s.threshold, 0), -6.0, 6.0));
        // Sets the steepness: a transition of 3 gives 2^(12 / 3) = 16, and 6 gives only 4, a much
        // wider ramp.
        a = std::exp2(12.0f / float(std::clamp(finiteOr(s.transition, 3), 0.25, 6.0)));
        nt = float(z) * white * 1.4722432f;
        k = a / nt;
    }
    // Equals a * (1 - length / nt): a for black, 0 at nt and negative beyond it. It is kept apart
    // from value so that callers can test it before paying for the power of two.
    float argument(const float *p) const
    {
        return a - std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) * k;
    }
    static float value(float q)
    {
        const float m = 1 / (std::exp2(q) + 1);
        return m >= 0 ? std::min(m, 1.0f) : 0.0f; // a NaN pixel is not masked
    }
};

std::uint32_t seedHash(std::uint32_t x)
{
    std::uint32_t h = (x ^ (x >> 16)) * 0x85ebca6bu;
    h ^= h >> 13;
    // The product is kept in 64 bits because bits 16 to 47 are folded into the result, some of
    // which a 32-bit product would lose.
    const std::uint64_t p = std::uint64_t(h) * 0xc2b2ae35ull;
    return std::uint32_t(p) ^ std::uint32_t(p >> 16);
}

// Moves the pixel by t towards the tint at the pixel's own luminance. fillTint scales the tint to
// a luminance of 1, so the colour changes while the brightness stays.
void applyTint(float *p, float t, const FillTint &tint)
{
    const float y = std::max(0.0f, maths::luminance<float>(p[0], p[1], p[2]));
    const float tc[3] = {tint.r, tint.g, tint.b};
    for (int c = 0; c < 3; ++c)
        p[c] = std::max(0.0f, p[c] + t * (y * tc[c] - p[c]));
}

} // namespace

// Four normally distributed values that depend only on the pixel's coordinates, so the grain is
// the same on every run and however the rows are shared among threads. The generator is
// xoshiro128+, and the Box-Muller transform shapes its output.
std::array<float, 4> pixelNoise(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t s0 = seedHash(x + 1), s1 = seedHash((y + 3) * (x + 1)), s2 = 0x78d079a4u, s3 = 0x922a9507u;
    auto next = [&] {
        const std::uint32_t result = s0 + s3;
        const std::uint32_t t = s1 << 9;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = (s3 << 11) | (s3 >> 21);
        // The top 24 bits fit a float exactly and give a value from 0 up to, but not including, 1.
        return float(result >> 8) * 0x1p-24f;
    };
    // The first four outputs are dropped, so that the two fixed state words mix with the seeds of
    // the coordinates.
    for (int i = 0; i < 4; ++i)
        next();
    std::array<float, 4> g{};
    for (int c = 0; c < 4; ++c) {
        const float u1 = next(), u2 = next();
        // A draw of 0 would make the logarithm infinite. Below 1e-9 the constant stands in, which
        // is -2 * ln(1e-9).
        const float r = std::sqrt(u1 < 1e-9f ? 41.446533f : -2 * std::log(u1));
        const float angle = u2 * 6.2831855f;
        g[std::size_t(c)] = c % 2 == 0 ? r * std::cos(angle) : r * std::sin(angle);
    }
    return g;
}

// The brightest output channel for an input whose three channels all sit at the smallest gain.
// With gains 2, 1 and 1.5 and matrix rows that each sum to 1, the level is 1.
float whiteLevel(const float gains[3], const Matrix3 &matrix)
{
    const float e = std::min({gains[0], gains[1], gains[2]});
    float white = e * (at(matrix, 0, 0) + at(matrix, 0, 1) + at(matrix, 0, 2));
    for (int i = 1; i < 3; ++i)
        white = std::max(white, e * (at(matrix, i, 0) + at(matrix, i, 1) + at(matrix, i, 2)));
    return white;
}

FillTint fillTint(const Settings &settings)
{
    FillTint tint;
    const double s = std::clamp(finiteOr(settings.fillAmount, 0), 0.0, 100.0) / 100;
    if (s == 0)
        return tint;
    // The second fmod brings negative hues into range: -30 becomes 330. Dividing by 60 gives the
    // sector, from 0 to just under 6.
    const double h = std::fmod(std::fmod(finiteOr(settings.fillHue, 210), 360.0) + 360.0, 360.0) / 60;
    // The channel that ramps within a sector. Hue 210 gives h = 3.5 and x = 0.5, so the colour
    // starts as 0, 0.5, 1.
    const double x = 1 - std::abs(std::fmod(h, 2.0) - 1);
    double c[3];
    if (h < 1)
        c[0] = 1, c[1] = x, c[2] = 0;
    else if (h < 2)
        c[0] = x, c[1] = 1, c[2] = 0;
    else if (h < 3)
        c[0] = 0, c[1] = 1, c[2] = x;
    else if (h < 4)
        c[0] = 0, c[1] = x, c[2] = 1;
    else if (h < 5)
        c[0] = x, c[1] = 0, c[2] = 1;
    else
        c[0] = 1, c[1] = 0, c[2] = x;
    // Mixes the hue half and half with white before decoding: 0, 0.5, 1 becomes 0.5, 0.75, 1. No
    // channel is then zero, so the luminance divided by below is above zero.
    for (double &v : c) {
        v = 0.5 * v + 0.5;
        v = maths::srgbDecode(v);
    }
    // Linear sRGB primaries to Rec. 2020.
    const double r = 0.6274039 * c[0] + 0.329283 * c[1] + 0.0433131 * c[2];
    const double g = 0.0690973 * c[0] + 0.9195404 * c[1] + 0.0113623 * c[2];
    const double b = 0.0163914 * c[0] + 0.0880133 * c[1] + 0.8955953 * c[2];
    const double y = maths::luminance<double>(r, g, b);
    tint.r = float(r / y);
    tint.g = float(g / y);
    tint.b = float(b / y);
    tint.strength = float(s);
    return tint;
}

// Works on the whole picture at its own size. The pixels are written only in the last loop, after
// every reason to return false has been passed. maskOut, if given, receives the mask on success
// only.
bool rebuildInto(float *rgba, int width, int height, float white, const Settings &settings,
                 tonebuffers::Buffer<float> *maskOut, bool tint)
{
    if (width < 1 || height < 1 || !(white > 0))
        return false;
    using tonebuffers::Buffer;
    const std::size_t w = std::size_t(width), pixels = w * std::size_t(height);
    const Clip clip(white, settings);
    Buffer<float> mask(pixels);
    std::atomic<long long> clipped{0};
    eachRow(height, [&](int y) {
        long long count = 0;
        for (std::size_t i = std::size_t(y) * w; i < std::size_t(y + 1) * w; ++i) {
            const float q = clip.argument(rgba + i * 4);
            mask[i] = Clip::value(q);
            // An argument below 4 means a mask above 1 / 17. Rows count locally and add once, so
            // the threads seldom touch the shared counter.
            count += q < 4 ? 1 : 0;
        }
        clipped += count;
    });
    // Nine clipped pixels or fewer are not worth a reconstruction, and the picture stays as it is.
    if (clipped.load() <= 9)
        return false;

    const float gamma = balance(settings.structureTexture), beta = balance(settings.grayColorful),
                delta = balance(settings.bloomReconstruct);
    Buffer<float> recon(pixels * 4);
    // The noisy copy's plane later holds the ratio picture of each pass.
    Buffer<float> noisy(pixels * 4);
    ReconstructPlanes planes;
    {
        const float level = float(std::clamp(finiteOr(settings.noise, 0.2), 0.0, 6.0));
        eachRow(height, [&](int y) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                const float m = mask[i];
                const std::array<float, 4> g = level > 0 && m > 0
                                                   ? pixelNoise(std::uint32_t(x), std::uint32_t(y))
                                                   : std::array<float, 4>{};
                for (int c = 0; c < 4; ++c) {
                    const float v = rgba[i * 4 + std::size_t(c)];
                    // Noise grows with the value and fades with the mask: with v = 2, level = 0.2,
                    // nt = 1, g = 1 and m = 1 the result is 2.4, and with m = 0 it is v itself.
                    // Negative values become 0, and so does a NaN, because std::max keeps its
                    // first argument.
                    noisy[i * 4 + std::size_t(c)] =
                        std::max(0.0f, (v + v * level / clip.nt * g[std::size_t(c)]) * m + v * (1 - m));
                }
            }
        });
        reconstructInto(noisy.data(), mask.data(), recon.data(), width, height, false, gamma, beta, delta,
                        planes);
    }

    const int passes = std::clamp(settings.iterations, 0, 10);
    if (passes > 0) {
        Buffer<float> norm(pixels);
        Buffer<float> &ratio = noisy;
        // Each pass splits the picture into a length and channel ratios, reconstructs the ratios
        // alone and multiplies the length back. Later passes thus work on colour and keep the
        // brightness found before.
        for (int pass = 0; pass < passes; ++pass) {
            eachRow(height, [&](int y) {
                for (std::size_t i = std::size_t(y) * w; i < std::size_t(y + 1) * w; ++i) {
                    const float *p = recon.data() + i * 4;
                    // The floor of 2^-16 keeps black pixels from dividing by zero.
                    const float n =
                        std::max(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 0.000015258789f);
                    norm[i] = n;
                    for (int c = 0; c < 4; ++c)
                        ratio[i * 4 + std::size_t(c)] = p[c] / n;
                }
            });
            // The reconstruction has been read: the pass's result replaces it.
            reconstructInto(ratio.data(), mask.data(), recon.data(), width, height, true, gamma, beta, delta,
                            planes);
            eachRow(height, [&](int y) {
                // A ratio of one channel to the RGB length cannot exceed 1 when the channels are
                // not negative, so what the filter pushes outside 0 to 1 is cut before scaling.
                for (std::size_t i = std::size_t(y) * w; i < std::size_t(y + 1) * w; ++i)
                    for (int c = 0; c < 4; ++c)
                        recon[i * 4 + std::size_t(c)] =
                            std::clamp(recon[i * 4 + std::size_t(c)], 0.0f, 1.0f) * norm[i];
            });
        }
    }
    // Swapping with an empty buffer releases the memory at once and not at the end of the
    // function.
    Buffer<float>().swap(noisy);
    planes = {};

    const FillTint t = tint ? fillTint(settings) : FillTint{};
    // Colour comes from the reconstruction for every pixel, masked or not, while the fourth
    // channel keeps its input value.
    eachRow(height, [&](int y) {
        for (std::size_t i = std::size_t(y) * w; i < std::size_t(y + 1) * w; ++i) {
            float *p = rgba + i * 4;
            for (int c = 0; c < 3; ++c)
                p[c] = recon[i * 4 + std::size_t(c)];
            const float amount = std::clamp(mask[i], 0.0f, 1.0f) * t.strength;
            if (amount > 0)
                applyTint(p, amount, t);
        }
    });
    // The mask is moved out and not copied, so this must stay after the loop above, its last
    // reader.
    if (maskOut)
        *maskOut = std::move(mask);
    return true;
}

bool rebuildDirect(std::vector<float> &rgba, int width, int height, float white, const Settings &settings,
                   std::vector<float> *maskOut, bool tint)
{
    if (width < 1 || height < 1 || rgba.size() < std::size_t(width) * std::size_t(height) * 4)
        return false;
    // The mask lands in a working buffer first and is copied only on success, so a failed call
    // leaves maskOut as it was.
    tonebuffers::Buffer<float> mask;
    if (!rebuildInto(rgba.data(), width, height, white, settings, maskOut ? &mask : nullptr, tint))
        return false;
    if (maskOut)
        maskOut->assign(mask.begin(), mask.end());
    return true;
}

namespace {

// Averages f x f blocks over all four channels. Columns and rows that do not fill a block are
// dropped: a width of 10 with f = 3 gives 3 cells, and column 9 is in none of them.
tonebuffers::Buffer<float> reduceInto(const float *rgba, int width, int height, int f)
{
    const int rw = width / f, rh = height / f;
    tonebuffers::Buffer<float> reduced(std::size_t(std::max(rw, 0)) * std::size_t(std::max(rh, 0)) * 4);
    const float area = float(f) * float(f);
    eachRow(rh, [&](int y) {
        for (int x = 0; x < rw; ++x)
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                for (int dy = 0; dy < f; ++dy)
                    for (int dx = 0; dx < f; ++dx)
                        sum +=
                            rgba[((std::size_t(y) * std::size_t(f) + std::size_t(dy)) * std::size_t(width) +
                                  std::size_t(x) * std::size_t(f) + std::size_t(dx)) *
                                     4 +
                                 std::size_t(c)];
                reduced[(std::size_t(y) * std::size_t(rw) + std::size_t(x)) * 4 + std::size_t(c)] =
                    sum / area;
            }
    });
    return reduced;
}

// Room for one row of mask arguments on each worker.
float *argumentRow(std::size_t floats)
{
    thread_local std::vector<float> row;
    if (row.size() < floats)
        row.resize(floats);
    return row.data();
}

// Blends the small fill into the full-size picture. The mask is worked out again from each
// full-size pixel, so its edges stay sharp even though the fill is coarse.
void expandInto(float *rgba, int width, int height, const Clip &clip, const float *fill,
                const std::uint8_t *filled, int reducedWidth, int reducedHeight, int factor,
                const FillTint &tint)
{
    const std::size_t rw = std::size_t(reducedWidth);
    eachRow(height, [&](int y) {
        // Lines up pixel centres: with a factor of 2, row 3 falls at 3.5 / 2 - 0.5 = 1.25, a
        // quarter of the way from cell row 1 to 2. The clamp lets border rows, including those
        // dropped by the reduction, take the nearest cells.
        float v = (float(y) + 0.5f) / float(factor) - 0.5f;
        v = std::clamp(v, 0.0f, float(reducedHeight - 1));
        const int y0 = int(v), y1 = std::min(y0 + 1, reducedHeight - 1);
        const float fy = v - float(y0);
        // The mask's arguments first, vectorised; a pixel whose argument is
        // above 10.5 has a mask below 1 / 1449 and is left alone without
        // its power of two.
        float *q = argumentRow(std::size_t(width));
        const float *row = rgba + std::size_t(y) * std::size_t(width) * 4;
#pragma omp simd
        for (int x = 0; x < width; ++x)
            q[x] = clip.argument(row + std::size_t(x) * 4);
        for (int x = 0; x < width; ++x) {
            // The negated comparison also skips a NaN argument, which a plain q > 10.5 would let
            // through.
            if (!(q[x] <= 10.5f))
                continue;
            float *p = rgba + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            const float m = Clip::value(q[x]);
            if (m < 0.001f)
                continue;
            float u = (float(x) + 0.5f) / float(factor) - 0.5f;
            u = std::clamp(u, 0.0f, float(reducedWidth - 1));
            const int x0 = int(u), x1 = std::min(x0 + 1, reducedWidth - 1);
            const float fx = u - float(x0);
            // Cells without a fill take no part: a pixel clipped only here
            // keeps its own brightness instead of blending towards black.
            const std::size_t cells[4] = {
                std::size_t(y0) * rw + std::size_t(x0), std::size_t(y0) * rw + std::size_t(x1),
                std::size_t(y1) * rw + std::size_t(x0), std::size_t(y1) * rw + std::size_t(x1)};
            const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            float sample[3] = {0, 0, 0}, total = 0;
            for (int k = 0; k < 4; ++k) {
                if (!filled[cells[k]] || weights[k] <= 0)
                    continue;
                // The sum of the weights used, by which the sample is divided below. With three of
                // four equal cells filled it is 0.75, and the average is still a full one.
                total += weights[k];
                for (int c = 0; c < 3; ++c)
                    sample[c] += weights[k] * fill[cells[k] * 4 + std::size_t(c)];
            }
            if (!(total > 0))
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = std::max(0.0f, sample[c] / total * m + p[c] * (1 - m));
            const float t = std::min(m, 1.0f) * tint.strength;
            if (t > 0)
                applyTint(p, t, tint);
        }
    });
}

} // namespace

// A factor below 1 counts as 1. The result is empty when the picture is smaller than one block or
// its data is too short.
std::vector<float> reduceBox(const std::vector<float> &rgba, int width, int height, int factor)
{
    const int f = std::max(factor, 1);
    if (width / f < 1 || height / f < 1 || rgba.size() < std::size_t(width) * std::size_t(height) * 4)
        return {};
    const tonebuffers::Buffer<float> reduced = reduceInto(rgba.data(), width, height, f);
    return {reduced.begin(), reduced.end()};
}

void expandFill(std::vector<float> &rgba, int width, int height, float white, const Settings &settings,
                const std::vector<float> &fill, const std::vector<std::uint8_t> &filled, int reducedWidth,
                int reducedHeight, int factor, const FillTint &tint)
{
    // Negative sizes count as 0 here, so the conversion to an unsigned type cannot turn them into
    // huge cell counts.
    const std::size_t cells =
        std::size_t(std::max(reducedWidth, 0)) * std::size_t(std::max(reducedHeight, 0));
    if (width < 1 || height < 1 || cells == 0 || factor < 1 || !(white > 0) ||
        rgba.size() < std::size_t(width) * std::size_t(height) * 4 || fill.size() < cells * 4 ||
        filled.size() < cells)
        return;
    expandInto(rgba.data(), width, height, Clip(white, settings), fill.data(), filled.data(), reducedWidth,
               reducedHeight, factor, tint);
}

// Entry point that picks the size to work at. For large pictures only the reduced copy goes
// through the reconstruction, and detail outside the mask stays at full size.
bool rebuild(std::span<float> rgba, int width, int height, float white, const Settings &settings)
{
    if (width < 1 || height < 1 || !(white > 0) || rgba.size() < std::size_t(width) * std::size_t(height) * 4)
        return false;
    const int longSide = std::max(width, height);
    if (longSide <= 3072)
        return rebuildInto(rgba.data(), width, height, white, settings, nullptr, true);
    // Rounds up so that the reduced long side is at most 3072: 6000 gives 2, and 6145 gives 3.
    const int factor = (longSide + 3071) / 3072;
    const int rw = width / factor, rh = height / factor;
    if (rw < 1 || rh < 1)
        return false;
    using tonebuffers::Buffer;
    Buffer<float> reduced = reduceInto(rgba.data(), width, height, factor);
    // rebuildInto overwrites the reduced picture, and the fill needs the values from before as
    // well.
    Buffer<float> saved(reduced.size());
    const std::size_t rowFloats = std::size_t(rw) * 4;
    eachRow(rh, [&](int y) {
        std::copy_n(reduced.begin() + long(std::size_t(y) * rowFloats), rowFloats,
                    saved.begin() + long(std::size_t(y) * rowFloats));
    });
    Buffer<float> mask;
    // The tint is off here because expandInto applies it at full size; otherwise it would be
    // applied twice.
    if (!rebuildInto(reduced.data(), rw, rh, white, settings, &mask, false))
        return false;
    // The fill that, blended by the mask, gives the rebuilt values, in place
    // of the saved copy it is made from.
    Buffer<float> &fill = saved;
    Buffer<std::uint8_t> filled(mask.size());
    eachRow(rh, [&](int y) {
        for (std::size_t i = std::size_t(y) * std::size_t(rw); i < std::size_t(y + 1) * std::size_t(rw);
             ++i) {
            // Solves rebuilt = fill * m + saved * (1 - m) for the fill. With saved 1, rebuilt 1.6
            // and m = 0.5 the fill is (1.6 - 0.5) / 0.5 = 2.2. Cells with m under 0.001 are marked
            // unfilled, so the division never meets a mask near zero. Each value is read before
            // its own slot is overwritten, which lets the fill share the saved buffer.
            const float m = mask[i];
            filled[i] = m >= 0.001f;
            for (int c = 0; c < 4; ++c)
                fill[i * 4 + std::size_t(c)] =
                    filled[i] && c < 3
                        ? (reduced[i * 4 + std::size_t(c)] - saved[i * 4 + std::size_t(c)] * (1 - m)) / m
                        : 0.0f;
        }
    });
    Buffer<float>().swap(reduced);
    expandInto(rgba.data(), width, height, Clip(white, settings), fill.data(), filled.data(), rw, rh, factor,
               fillTint(settings));
    return true;
}

} // namespace filmichl
