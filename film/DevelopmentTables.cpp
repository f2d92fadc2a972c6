/*
 * Turns a film stock's curves into development tables: densities as a sum of error-function
 * layers, a 3 x 3 inhibition matrix, a finer sampling of the curves, and two tables worked out
 * from both. A FineCurves, as resampleCurves returns it, and a matrix in couplerMatrix's layout
 * feed couplerCorrectedCurves and edgeEffectScale, which read the matrix as layer * 3 + channel.
 * Curves are interleaved triples, one per log exposure. The functions keep no state, so nothing
 * carries over between calls.
 */
#include "film/DevelopmentTables.h"

#include "platform/Matrix3.h"
#include <algorithm>
#include <cmath>
#include <numbers>

float layeredDensity(const CurveModel &model, int channel, float logE, float gamma, bool positive)
{
    // The floor keeps the divisions by g finite when gamma is zero or negative.
    const float g = std::max(gamma, 0.0001f);
    // Dividing by the square root of two makes erf a normal cumulative curve. The negative sign
    // mirrors it, so a positive's density falls as exposure rises.
    const float s = positive ? -std::numbers::sqrt2_v<float> : std::numbers::sqrt2_v<float>;
    const int layers = std::max(0, model.nLayers);
    float density = 0;
    for (int layer = 0; layer < layers; ++layer) {
        // Each channel's layers lie together: with 3 layers, channel 2, layer 1 is entry 7. If one
        // of the arrays is too short, the sum ends with the layers already added.
        const size_t i = size_t(channel * layers + layer);
        if (i >= model.centers.size() || i >= model.amplitudes.size() || i >= model.sigmas.size())
            break;
        // Gamma divides centre and width alike: gamma 2 moves a centre at 1.0 to 0.5 and halves
        // the width, which steepens the layer. The width stops at 0.05.
        const float z = (logE - model.centers[i] / g) / std::max(0.05f, model.sigmas[i] / g);
        density += model.amplitudes[i] * (1.0f + std::erf(z / s)) / 2.0f;
    }
    return density;
}

// An amount of 0 zeroes the whole matrix, and couplerCorrectedCurves then shifts nothing.
MatrixRows<float> couplerMatrix(const DirCouplers &d, float amount)
{
    const float s = d.inhibitionSameLayer * amount;
    const float i = d.inhibitionInterLayer * amount;
    enum { R = 0, G = 1, B = 2 };
    MatrixRows<float> k{};
    const auto set = [&](int row, int col, float v) { k[size_t(row * 3 + col)] = v; };
    set(R, R, s * d.gammaSameLayerRGB[0]);
    set(G, G, s * d.gammaSameLayerRGB[1]);
    set(B, B, s * d.gammaSameLayerRGB[2]);
    set(R, G, i * d.gammaInterlayerRtoGB[0]);
    set(R, B, i * d.gammaInterlayerRtoGB[1]);
    set(G, R, i * d.gammaInterlayerGtoRB[0]);
    set(G, B, i * d.gammaInterlayerGtoRB[1]);
    set(B, R, i * d.gammaInterlayerBtoRG[0]);
    set(B, G, i * d.gammaInterlayerBtoRG[1]);
    return k;
}

FineCurves resampleCurves(const std::vector<float> &curves, const std::vector<float> &logE, int steps)
{
    const size_t n = std::min(logE.size(), curves.size() / 3);
    if (steps <= 1 || n <= 1)
        return {curves, logE};
    // Three points at 4 steps give 8 intervals, hence 9 samples with both ends included.
    const size_t m = size_t(steps) * (n - 1);
    FineCurves out;
    out.logE.resize(m + 1);
    out.curves.resize((m + 1) * 3);
    for (size_t i = 0; i <= m; ++i) {
        // The last sample would start a segment past the end. Holding j at n - 2 gives it t = 1
        // instead: for i = 8 in that case, j = 1 and t = (8 - 4) / 4.
        const size_t j = std::min(n - 2, i / size_t(steps));
        const float t = float(i - size_t(steps) * j) / float(steps);
        out.logE[i] = logE[j] + t * (logE[j + 1] - logE[j]);
        for (size_t c = 0; c < 3; ++c)
            out.curves[i * 3 + c] = curves[j * 3 + c] + t * (curves[(j + 1) * 3 + c] - curves[j * 3 + c]);
    }
    return out;
}

namespace {

// Linear interpolation of ys over rising xs at x, clamped to the ends; where
// two bracketing xs are equal the upper y is used.
float readAt(const std::vector<float> &xs, const std::vector<float> &ys, float x)
{
    const size_t n = xs.size();
    // Needs at least one entry in xs, since front and back are undefined on an empty vector.
    if (x <= xs.front())
        return ys.front();
    if (x >= xs.back())
        return ys.back();
    size_t lo = 0, hi = n - 1; // xs[lo] < x < xs[hi]
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (xs[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    const float dx = xs[hi] - xs[lo];
    // Written as a negation so that a NaN width is caught as well.
    if (!(dx > 0))
        return ys[hi];
    return ys[lo] + (x - xs[lo]) / dx * (ys[hi] - ys[lo]);
}

} // namespace

// Files each density under its shifted exposure, then reads that table back at the original
// exposures, so the result shares fine.logE as its axis.
std::vector<float> couplerCorrectedCurves(const FineCurves &fine, const MatrixRows<float> &k,
                                          const Float3 &range, bool positive)
{
    const size_t n = std::min(fine.logE.size(), fine.curves.size() / 3);
    if (n == 0)
        return {};
    std::vector<float> out(n * 3);
    std::vector<float> shifted(n), density(n);
    for (size_t c = 0; c < 3; ++c) {
        for (size_t j = 0; j < n; ++j) {
            float shift = 0;
            for (size_t layer = 0; layer < 3; ++layer) {
                const float d = fine.curves[j * 3 + layer];
                // A positive counts from the top of the range, so its inhibition is strongest
                // where density is lowest.
                shift += k[layer * 3 + c] * (positive ? range[layer] - d : d);
            }
            // A density found at 1.0 with a shift of 0.2 is filed at 0.8, so the corrected curve
            // reaches it at a lower exposure.
            shifted[j] = fine.logE[j] - shift;
            density[j] = fine.curves[j * 3 + c];
        }
        // The shifted exposures need not rise monotonically; the bisection
        // still brackets between neighbouring pairs as the samples lie.
        for (size_t j = 0; j < n; ++j)
            out[j * 3 + c] = readAt(shifted, density, fine.logE[j]);
    }
    return out;
}

std::vector<float> edgeEffectScale(const FineCurves &fine, const MatrixRows<float> &k, float referenceLogE)
{
    const size_t n = std::min(fine.logE.size(), fine.curves.size() / 3);
    if (n <= 2)
        return std::vector<float>(n * 3, 1.0f);
    const auto &logE = fine.logE;
    const auto &d = fine.curves;
    std::vector<float> contrast(n * 3, 0.0f);
    for (size_t j = 0; j < n; ++j) {
        // Slopes span both neighbours inside the curve and a single interval at either end.
        const size_t a = j == 0 ? 0 : j - 1;
        const size_t b = j == 0 ? 1 : std::min(j + 1, n - 1);
        const float dx = logE[b] - logE[a];
        // A repeated exposure has no slope; its contrast stays 0.
        if (!(dx > 0))
            continue;
        for (size_t c = 0; c < 3; ++c)
            contrast[j * 3 + c] = std::abs(d[b * 3 + c] - d[a * 3 + c]) / dx;
    }
    std::vector<float> out(n * 3);
    std::vector<float> gain(n);
    for (size_t c = 0; c < 3; ++c) {
        for (size_t j = 0; j < n; ++j) {
            float sum = 0;
            for (size_t layer = 0; layer < 3; ++layer)
                sum += contrast[j * 3 + layer] * k[layer * 3 + c];
            // A sum of 0.5 gives a gain of 2. The floor caps the gain at 20 and keeps it positive
            // when the sum reaches 1 or more.
            gain[j] = 1.0f / std::max(0.05f, 1.0f - sum);
        }
        const float reference = readAt(logE, gain, referenceLogE);
        for (size_t j = 0; j < n; ++j) {
            float scale = 1.0f;
            // Scales the part of the gain above 1 down to the reference: gain 2 against reference
            // 1.5 gives 0.5 / 1 = 0.5. Gains at or below the reference keep 1. A reference of 1 or
            // less gives 0, and otherwise gain - 1 is above zero here.
            if (gain[j] > reference)
                scale = reference > 1.0f ? (reference - 1.0f) / (gain[j] - 1.0f) : 0.0f;
            out[j * 3 + c] = scale;
        }
    }
    return out;
}
