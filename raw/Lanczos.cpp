/*
 * Works out, for each output sample of a one-dimensional resize, the first source index and a row
 * of Lanczos weights. Row i starts at i * taps in weights and applies to the source samples from
 * first[i] on.
 */
#include "raw/Lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

double lanczos3(double t)
{
    if (t == 0.0)
        return 1.0;
    if (std::abs(t) >= 3.0)
        return 0.0;
    const double pt = std::numbers::pi * t;
    return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

} // namespace

void lanczosWeights(int outputLength, double scale, double offset, std::vector<int> &first,
                    std::vector<float> &weights, int &taps)
{
    first.clear();
    weights.clear();
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        taps = 0;
        return;
    }
    // Shrinking widens the kernel by 1 / scale so that it also low-passes.
    const double b = std::min(1.0, scale);
    // At half size b is 0.5, so the kernel reaches 6 samples each way and taps is 13; enlarging
    // gives 7.
    taps = 2 * int(std::ceil(3.0 / b)) + 1;
    if (outputLength <= 0)
        return;
    first.resize(std::size_t(outputLength));
    weights.resize(std::size_t(outputLength) * std::size_t(taps));
    std::vector<double> row(std::size_t(taps), 0.0);
    for (int i = 0; i < outputLength; ++i) {
        const double d = (i + 0.5 + offset) / scale - 0.5;
        const int start = int(std::floor(d)) - (taps - 1) / 2;
        // May be negative, and the row may run past the source's end: the caller has to deal with
        // such indices.
        first[std::size_t(i)] = start;
        double sum = 0.0;
        for (int j = 0; j < taps; ++j) {
            row[std::size_t(j)] = lanczos3((start + j - d) * b);
            sum += row[std::size_t(j)];
        }
        float *out = weights.data() + std::size_t(i) * std::size_t(taps);
        // Dividing by the sum makes each row add up to 1, so flat areas keep their level.
        for (int j = 0; j < taps; ++j)
            out[j] = float(row[std::size_t(j)] / sum);
    }
}
