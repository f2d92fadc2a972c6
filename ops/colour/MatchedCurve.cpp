/*
 * Fits a tone curve and a saturation matrix that bring a rendering close to the camera's own JPEG.
 * The two pictures are compared by the quantiles of their samples and not pixel by pixel, so their
 * sizes may differ. The JPEG is first reduced to a sorted luminance list and a chroma target,
 * which both fits can share. The curve has to be fitted before the matrix, because the matrix fit
 * measures chroma after the curve. Sampling and sorting run on the worker pool, and each list is
 * sorted before its quantiles are read.
 */
#include "ops/colour/MatchedCurve.h"

#include "ops/colour/CameraPicture.h"
#include "ops/colour/Oklab.h"
#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// This is 1 / 2.2: samples and curve points live in this encoded scale, and evaluateMatchedCurve
// goes back to linear with the power 2.2.
constexpr float kEncode = 0.45454544f;

// Negative, infinite and not-a-number channels count as 0, so that sorting
// and quantiles see ordered values.
float cleaned(float v)
{
    return v > 0 && std::isfinite(v) ? v : 0.0f;
}

// Grid step that takes about the wanted number of samples. Rounding down errs towards more of
// them: 6000 x 4000 pixels for 200000 samples gives sqrt(120) = 10.95, so step 10 and 240000
// samples. Small pictures use every pixel.
int stepFor(std::int64_t pixels, double samples)
{
    return std::max(1, int(std::sqrt(double(pixels) / samples)));
}

// Ascending order of values that are all at least 0 (as every list of the
// fits is), by three passes of a radix sort of their bits, whose order is
// theirs: the same order as std::sort in a fraction of its time. Pieces of
// the list count and place their own keys on the pool, each piece's keys of
// a digit after the earlier pieces' ones, as one thread places them: sorted
// on one thread, the lists held up the 8-core fit a picture waits for after
// its decode.
void sortNonNegative(std::vector<float> &values)
{
    const std::size_t n = values.size();
    // Pieces of at least 65536 values: on a busy machine, the matrix fit's
    // lists of 60000 values sorted in two pieces took several times as long
    // as on one thread.
    const int pieces = int(std::min<std::size_t>(n / 65536 + 1, std::size_t(workers::poolSizeUpTo(16))));
    // Neighbouring pieces share their bounds, and begin(pieces) is n, so the pieces cover the list
    // without gaps or overlaps.
    const auto begin = [&](int piece) { return n * std::size_t(piece) / std::size_t(pieces); };
    const auto eachPiece = [&](const auto &body) {
        workers::forPieces(pieces, pieces, pieces, [&](int first, int last) {
            for (int p = first; p < last; ++p)
                body(std::size_t(p), begin(p), begin(p + 1));
        });
    };
    std::vector<std::uint32_t> keys(n), other(n);
    std::vector<std::array<std::uint32_t, 2048>> counts(static_cast<std::size_t>(pieces));
    // The lowest digit goes first, and each pass keeps the order of equal digits, so earlier
    // passes survive later ones. The digits hold 11, 11 and 10 bits, 32 in all. Counts are taken
    // anew in each pass because the keys in a piece change when they are placed.
    for (const int shift : {0, 11, 22}) {
        eachPiece([&](std::size_t p, std::size_t first, std::size_t last) {
            if (shift == 0)
                for (std::size_t i = first; i < last; ++i)
                    keys[i] = std::bit_cast<std::uint32_t>(values[i] + 0.0f); // -0 as +0
            std::array<std::uint32_t, 2048> &count = counts[p];
            count.fill(0);
            for (std::size_t i = first; i < last; ++i)
                ++count[(keys[i] >> shift) & 2047];
        });
        // Turns counts into first places, by digit and then by piece. If two pieces hold 3 and 2
        // keys of digit 0, they start at 0 and 3, and digit 1 starts at 5. The ranges do not
        // overlap, so the pieces can write at the same time without locks.
        std::uint32_t start = 0;
        for (std::size_t digit = 0; digit < 2048; ++digit)
            for (std::array<std::uint32_t, 2048> &count : counts)
                start += std::exchange(count[digit], start);
        eachPiece([&](std::size_t p, std::size_t first, std::size_t last) {
            std::array<std::uint32_t, 2048> &next = counts[p];
            if (shift == 22) // the last pass places the values themselves
                for (std::size_t i = first; i < last; ++i)
                    values[next[(keys[i] >> shift) & 2047]++] = std::bit_cast<float>(keys[i]);
            else
                for (std::size_t i = first; i < last; ++i)
                    other[next[(keys[i] >> shift) & 2047]++] = keys[i];
        });
        keys.swap(other);
    }
}

// f(row, column) for every point of a rows x columns grid of samples, in
// row order, worked out on the pool: the same list one thread makes. The fits
// run inside the export, where one thread alone held up its 8-core time.
template <typename T = float, typename F> std::vector<T> sampledOnPool(int rows, int columns, const F &f)
{
    // The list has its full size before the work starts, so each sample is written to its own
    // place and the split over threads cannot change the order. f runs on several threads at once
    // and must not change shared state.
    std::vector<T> values(std::size_t(std::max(0, rows)) * std::size_t(std::max(0, columns)));
    // Four pieces a thread: on a busy machine a thread that loses its core
    // holds up only a small piece, which the others do not wait long for.
    const int threads = std::min(int(values.size() / 8192) + 1, workers::poolSizeUpTo(16));
    workers::forPieces(rows, threads == 1 ? 1 : 4 * threads, threads, [&](int first, int last) {
        for (int r = first; r < last; ++r)
            for (int c = 0; c < columns; ++c)
                values[std::size_t(r) * std::size_t(columns) + std::size_t(c)] = f(r, c);
    });
    return values;
}

// The values of a sampled list that are not below 0 (the samples left out
// are marked -1), in order.
std::vector<float> keptInOrder(const std::vector<float> &values)
{
    // A NaN fails the test as well, so the result meets what sortNonNegative requires.
    std::vector<float> kept;
    kept.reserve(values.size());
    for (const float v : values)
        if (v >= 0)
            kept.push_back(v);
    return kept;
}

// Sorts the caller's list in place. The sum stands in for the overall chroma; saturationTarget has
// to use the same three quantiles, or the ratio of the two in fitMatchedMatrix would mean nothing.
float threeQuantiles(std::vector<float> &values)
{
    sortNonNegative(values);
    return sortedQuantile(values, 0.6) + sortedQuantile(values, 0.75) + sortedQuantile(values, 0.9);
}

} // namespace

// Interpolates between neighbours of a list that must already be ascending. With five values, q =
// 0.6 gives p = 2.4: the third value plus 0.4 of the step to the fourth. An empty list gives 0,
// and a NaN q counts as 0.
float sortedQuantile(const std::vector<float> &sorted, double q)
{
    if (sorted.empty())
        return 0;
    q = std::isnan(q) ? 0.0 : std::clamp(q, 0.0, 1.0);
    const double p = q * double(sorted.size() - 1);
    const std::size_t i = std::size_t(p);
    if (i + 1 >= sorted.size())
        return sorted[i];
    return float(sorted[i] + (p - double(i)) * (sorted[i + 1] - sorted[i]));
}

// Takes and returns linear values; the 19 points lie evenly over 0..scale in the encoded scale.
// With scale 1, a linear 0.5 encodes to about 0.73, so g is about 13.1 and the result lies between
// points 13 and 14.
float evaluateMatchedCurve(const MatchedCurve &curve, float linear)
{
    float g = std::pow(cleaned(linear), kEncode) / curve.scale * 18;
    if (!(g >= 0)) // a curve whose scale is not positive
        g = 0;
    float v;
    // Input at or above the scale takes the last point. This also keeps i at 17 or less, so that i
    // + 1 stays inside the points.
    if (!(g < 18))
        v = curve.points[18];
    else {
        const int i = int(g);
        v = curve.points[std::size_t(i)] +
            (g - float(i)) * (curve.points[std::size_t(i) + 1] - curve.points[std::size_t(i)]);
    }
    return std::pow(v, 2.2f);
}

// Sends the largest and smallest channels through the curve and puts the middle one at the same
// relative place between the results. For 0.1, 0.2 and 0.5 the middle channel is a quarter of the
// way up, and it stays a quarter of the way up. Curving each channel by itself would shift that
// balance.
std::array<float, 3> mapThroughCurve(const MatchedCurve &curve, std::array<float, 3> rgb)
{
    for (float &v : rgb)
        v = cleaned(v);
    const float mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
    if (mx == mn) {
        const float v = evaluateMatchedCurve(curve, mx);
        return {v, v, v};
    }
    const float mx2 = evaluateMatchedCurve(curve, mx), mn2 = evaluateMatchedCurve(curve, mn);
    std::array<float, 3> out;
    // Exact comparison works because mx and mn are copies of channels; channels that tie for an
    // end get the same output.
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = rgb[c] == mx ? mx2 : rgb[c] == mn ? mn2 : mn2 + (rgb[c] - mn) * (mx2 - mn2) / (mx - mn);
    return out;
}

// Does the JPEG's share of both fits once, so a caller can reuse it. Whatever cannot be measured
// stays empty or unset, and the fits take that as a sign to change nothing.
PreparedCameraJpeg prepareCameraJpeg(const QImage &cameraJpeg)
{
    PreparedCameraJpeg prepared;
    prepared.rgb = camerapicture::asRgb8(cameraJpeg);
    const QImage &jpeg = prepared.rgb;
    if (jpeg.isNull())
        return prepared;
    const auto &decode = camerapicture::decodeTable();
    if (jpeg.width() >= 160 && jpeg.height() >= 120) {
        const int e = stepFor(std::int64_t(jpeg.width()) * jpeg.height(), 200000);
        // Rounding up counts the multiples of e inside the picture: 1001 rows at step 10 give 101
        // samples, the last at row 1000, so no sample falls outside.
        prepared.luminance =
            sampledOnPool((jpeg.height() + e - 1) / e, (jpeg.width() + e - 1) / e, [&](int r, int c) {
                const uchar *p = jpeg.constScanLine(r * e) + std::size_t(c) * std::size_t(e) * 3;
                const float Y = 0.2126f * decode[p[0]] + 0.7152f * decode[p[1]] + 0.0722f * decode[p[2]];
                return std::pow(Y, kEncode);
            });
        if (prepared.luminance.size() < 1000)
            prepared.luminance.clear();
        sortNonNegative(prepared.luminance);
    }

    const int e = stepFor(std::int64_t(jpeg.width()) * jpeg.height(), 120000);
    std::vector<float> chroma = keptInOrder(
        sampledOnPool((jpeg.height() + e - 1) / e, (jpeg.width() + e - 1) / e, [&](int row, int c) {
            const uchar *p = jpeg.constScanLine(row * e) + std::size_t(c) * std::size_t(e) * 3;
            const float r = decode[p[0]], g = decode[p[1]], b = decode[p[2]];
            float L, A, B;
            // Converts from Rec. 709 to Rec. 2020 primaries, so that the chroma is measured by the
            // same function as the rendering's in fitMatchedMatrix.
            rec2020ToOklab(0.6274f * r + 0.3293f * g + 0.0433f * b, 0.0691f * r + 0.9195f * g + 0.0114f * b,
                           0.0164f * r + 0.0880f * g + 0.8956f * b, L, A, B);
            // The same lightness window applies in fitMatchedMatrix; changing one alone would
            // compare different tones.
            return L > 0.25f && L < 0.95f ? std::sqrt(A * A + B * B) : -1.0f;
        }));
    // With fewer samples the target stays unset, and fitMatchedMatrix returns the identity.
    if (chroma.size() >= 500) {
        sortNonNegative(chroma);
        prepared.saturationTarget = double(sortedQuantile(chroma, 0.6)) +
                                    double(sortedQuantile(chroma, 0.75)) +
                                    double(sortedQuantile(chroma, 0.9));
    }
    prepared.chromaTarget = jpegChromaTarget(jpeg);
    return prepared;
}

MatchedCurve fitMatchedCurve(const float *rgba, int width, int height, const QImage &cameraJpeg)
{
    return fitMatchedCurve(rgba, width, height, prepareCameraJpeg(cameraJpeg));
}

// Matches distributions: the value at each quantile of the rendering is mapped to the JPEG's value
// at the same quantile. Every early return hands back the curve as constructed, before valid is
// set.
MatchedCurve fitMatchedCurve(const float *rgba, int width, int height, const PreparedCameraJpeg &prepared)
{
    MatchedCurve curve;
    // An empty list: no camera picture, or too small a one.
    if (!rgba || width < 64 || height < 64 || prepared.luminance.empty())
        return curve;

    const int d = stepFor(std::int64_t(width) * height, 200000);
    std::vector<float> rendering =
        sampledOnPool((height + d - 1) / d, (width + d - 1) / d, [&](int r, int c) {
            const float *p =
                rgba +
                (std::size_t(r) * std::size_t(d) * std::size_t(width) + std::size_t(c) * std::size_t(d)) * 4;
            const float Y = maths::luminance<float>(cleaned(p[0]), cleaned(p[1]), cleaned(p[2]));
            return std::pow(cleaned(Y), kEncode);
        });
    if (rendering.size() < 1000)
        return curve;
    sortNonNegative(rendering);
    const std::vector<float> &camera = prepared.luminance;

    // Quantiles run from 0.005 to 0.995, leaving out the extremes. x must rise by more than 1e-4,
    // so flat areas collapse into one pair and the interpolation below never divides by 0. y may
    // not fall, which keeps the curve from reversing tones.
    std::vector<std::pair<float, float>> pairs;
    for (int i = 2; i <= 398; ++i) {
        const double q = i / 400.0;
        const float x = sortedQuantile(rendering, q), y = sortedQuantile(camera, q);
        if (pairs.empty())
            pairs.emplace_back(x, y);
        else if (x > pairs.back().first + 1e-4f)
            pairs.emplace_back(x, std::max(y, pairs.back().second));
    }
    if (pairs.size() < 8)
        return curve;

    // Renderings may exceed 1, so the curve's range grows with them. A quantile just below the top
    // keeps a few extreme pixels from stretching it.
    curve.scale = std::max(1.0f, sortedQuantile(rendering, 0.9995));
    float c[19];
    const auto [x0, y0] = pairs.front();
    const auto [xn, yn] = pairs.back();
    for (int i = 0; i <= 18; ++i) {
        const float x = float(i) * curve.scale / 18;
        float v;
        // Below the first pair the curve is a straight line from the origin; above the last it
        // runs straight to 1 at the scale, unless the gap is too small to divide by.
        if (x <= x0)
            v = x0 > 0 ? y0 * x / x0 : y0;
        else if (x >= xn)
            v = curve.scale - xn > 1e-4f ? yn + (x - xn) * (1 - yn) / (curve.scale - xn) : yn;
        else {
            // x lies strictly between the first and last pairs here, so the search ends inside the
            // list.
            std::size_t k = 1;
            while (pairs[k].first < x)
                ++k;
            const auto [xa, ya] = pairs[k - 1];
            const auto [xb, yb] = pairs[k];
            v = ya + (x - xa) * (yb - ya) / (xb - xa);
        }
        c[i] = std::clamp(v, 0.0f, 1.0f);
    }
    // Smooths the inner points with weights 1/4, 1/2, 1/4: neighbours 0.2 and 0.5 around 0.4 give
    // 0.375. The running maximum keeps the points from falling. The ends are not smoothed: black
    // stays 0, and the last point keeps its own value unless the one before is higher.
    curve.points[0] = 0;
    float running = 0;
    for (int i = 1; i <= 17; ++i) {
        running = std::max(running, 0.25f * c[i - 1] + 0.5f * c[i] + 0.25f * c[i + 1]);
        curve.points[std::size_t(i)] = running;
    }
    curve.points[18] = std::max(curve.points[17], c[18]);
    curve.valid = true;
    return curve;
}

// Returns the sum of three chroma quantiles, or 0 when there is no picture or fewer than 500
// samples fall inside the lightness window.
double jpegChromaTarget(const QImage &picture)
{
    const QImage rgb = camerapicture::asRgb8(picture);
    if (rgb.isNull())
        return 0;
    const auto &decode = camerapicture::decodeTable();
    const int step = stepFor(std::int64_t(rgb.width()) * rgb.height(), 120000);
    std::vector<float> chroma = keptInOrder(
        sampledOnPool((rgb.height() + step - 1) / step, (rgb.width() + step - 1) / step, [&](int row, int c) {
            const uchar *p = rgb.constScanLine(row * step) + std::size_t(c) * std::size_t(step) * 3;
            const auto lab = camerapicture::oklabFromSrgb(decode[p[0]], decode[p[1]], decode[p[2]]);
            return lab[0] > 0.25f && lab[0] < 0.95f ? std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]) : -1.0f;
        }));
    if (chroma.size() < 500)
        return 0;
    return double(threeQuantiles(chroma));
}

// Each output channel is s times its input plus 1 - s times the luminance, one row per channel. s
// = 1 gives the identity, s = 0 gives grey, and a larger s moves colours away from grey.
SaturationMatrix saturationMatrix(float s)
{
    const float a = 1 - s;
    return {s + maths::lumaRed<> * a, maths::lumaGreen<> * a,     maths::lumaBlue<> * a,
            maths::lumaRed<> * a,     s + maths::lumaGreen<> * a, maths::lumaBlue<> * a,
            maths::lumaRed<> * a,     maths::lumaGreen<> * a,     s + maths::lumaBlue<> * a};
}

SaturationMatrix fitMatchedMatrix(const float *rgba, int width, int height, const QImage &cameraJpeg,
                                  const MatchedCurve &curve)
{
    return fitMatchedMatrix(rgba, width, height, prepareCameraJpeg(cameraJpeg), curve);
}

SaturationMatrix fitMatchedMatrix(const float *rgba, int width, int height,
                                  const PreparedCameraJpeg &prepared, const MatchedCurve &curve)
{
    const SaturationMatrix identity = saturationMatrix(1);
    if (!rgba || !prepared.saturationTarget || width < 64 || height < 64)
        return identity;
    const double target = *prepared.saturationTarget;
    // A coarser grid than the curve's, since each sample goes through the curve in every round
    // below.
    const int step = stepFor(std::int64_t(width) * height, 60000);
    const std::vector<std::array<float, 3>> samples = sampledOnPool<std::array<float, 3>>(
        (height + step - 1) / step, (width + step - 1) / step, [&](int r, int c) {
            const float *p = rgba + (std::size_t(r) * std::size_t(step) * std::size_t(width) +
                                     std::size_t(c) * std::size_t(step)) *
                                        4;
            return std::array<float, 3>{cleaned(p[0]), cleaned(p[1]), cleaned(p[2])};
        });

    std::vector<float> chroma;
    float s = 1;
    // Chroma after the curve does not grow in proportion to s, so one correction is not enough.
    // With target 0.3 and a measured 0.25, s goes from 1 to 1.2; if the next round measures 0.31,
    // it comes back to about 1.16.
    for (int round = 0; round < 6; ++round) {
        chroma = keptInOrder(sampledOnPool(int(samples.size()), 1, [&](int i, int) {
            const auto &c = samples[std::size_t(i)];
            const float Y = maths::luminance<float>(c[0], c[1], c[2]);
            std::array<float, 3> v;
            // Raising saturation can push a channel below 0, so it is cut off there before the
            // curve.
            for (std::size_t k = 0; k < 3; ++k)
                v[k] = std::max(0.0f, (c[k] - Y) * s + Y);
            v = mapThroughCurve(curve, v);
            float L, A, B;
            rec2020ToOklab(v[0], v[1], v[2], L, A, B);
            return L > 0.25f && L < 0.95f ? std::sqrt(A * A + B * B) : -1.0f;
        }));
        // Gives up on the whole fit, even when earlier rounds had already found a factor.
        if (chroma.size() < 500)
            return identity;
        const float J = threeQuantiles(chroma);
        // Keeps the division below away from 0 when the samples are nearly grey.
        if (J < 1e-4f)
            return identity;
        // The limits apply in each round, so one extreme measurement cannot carry s out of
        // 0.8..2.2 into the next.
        s = float(std::clamp(double(s) * target / J, 0.8, 2.2));
    }
    return saturationMatrix(s);
}
