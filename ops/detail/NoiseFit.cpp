#include "ops/detail/Noise.h"

#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kBins = 48;
constexpr size_t kLeastPerBin = 200;

struct Point {
    double s, v, w;
};

// The bin by its rule, through the logarithm.
int binByLog(float signal)
{
    if (!(signal > 0.0f))
        return -1;
    const double bin = std::floor((std::log2(double(signal)) + 14.0) * 3.0);
    return bin >= 0.0 && bin < kBins ? int(bin) : -1;
}

// The bin of a sample's signal, a third of a stop wide; -1 for none.
int binOf(const NoiseSample &sample)
{
    return noiseBinOf(sample.signal);
}

} // namespace

int noiseBinOf(float signal)
{
    // A level from 2^-14 up to 4 has its bin from its bits: three per stop
    // from its exponent, and one more for each third of a stop its mantissa
    // has passed, 2^(1/3) and 2^(2/3). Within two steps of either the
    // logarithm decides, as its rounding might there. (The fit bins every
    // sample of a picture, and the logarithm was most of that work.)
    static const uint32_t third = std::bit_cast<uint32_t>(float(std::cbrt(2.0))) & 0x7FFFFFu;
    static const uint32_t twoThirds = std::bit_cast<uint32_t>(float(std::cbrt(4.0))) & 0x7FFFFFu;
    const uint32_t bits = std::bit_cast<uint32_t>(signal);
    const int exponent = int(bits >> 23) - 127; // the sign bit makes it large
    const uint32_t mantissa = bits & 0x7FFFFFu;
    const auto clearOf = [mantissa](uint32_t edge) { return mantissa + 2u - edge > 4u; };
    if (exponent >= -14 && exponent <= 1 && clearOf(third) && clearOf(twoThirds))
        return 3 * (exponent + 14) + int(mantissa >= third) + int(mantissa >= twoThirds);
    return binByLog(signal);
}

Noise Noise::scaled(float g) const
{
    if (g == 1.0f)
        return *this;
    const double g2 = double(g) * double(g);
    return {slope * g2, offset * g2};
}

double Noise::variance(double s) const
{
    return std::max(1e-12, slope * std::max(0.0, s) + offset);
}

Noise fitNoise(const std::vector<NoiseSample> &samples)
{
    // The samples are binned in pieces of the list on the pool: each piece
    // counts its bins, then writes its deviations to its own places in a bin's
    // run, so every bin holds its deviations in list order; each bin's median
    // is then found on its own.
    constexpr int kLeastPiece = 16384;
    const size_t total = samples.size();
    const int pieces = int(std::clamp<size_t>(total / kLeastPiece, 1, 256));
    const auto pieceStart = [&](int piece) { return total * size_t(piece) / size_t(pieces); };
    unset::Buffer<int8_t> bins(total); // every sample gets its bin below
    std::vector<std::array<size_t, kBins>> counts(static_cast<size_t>(pieces));
    workers::forPieces(pieces, pieces, 0, [&](int first, int last) {
        for (int piece = first; piece < last; ++piece) {
            std::array<size_t, kBins> &count = counts[size_t(piece)];
            count.fill(0);
            for (size_t i = pieceStart(piece); i < pieceStart(piece + 1); ++i) {
                const int bin = binOf(samples[i]);
                bins[i] = int8_t(bin);
                if (bin >= 0)
                    ++count[size_t(bin)];
            }
        }
    });
    std::array<size_t, kBins + 1> start{};
    for (int b = 0; b < kBins; ++b) {
        size_t n = 0;
        for (const auto &count : counts)
            n += count[size_t(b)];
        start[size_t(b) + 1] = start[size_t(b)] + n;
    }
    std::vector<std::array<size_t, kBins>> place(static_cast<size_t>(pieces));
    for (int b = 0; b < kBins; ++b) {
        size_t at = start[size_t(b)];
        for (int piece = 0; piece < pieces; ++piece) {
            place[size_t(piece)][size_t(b)] = at;
            at += counts[size_t(piece)][size_t(b)];
        }
    }
    unset::Buffer<double> deviations(start[kBins]); // each place is written once below
    workers::forPieces(pieces, pieces, 0, [&](int first, int last) {
        for (int piece = first; piece < last; ++piece) {
            std::array<size_t, kBins> &at = place[size_t(piece)];
            for (size_t i = pieceStart(piece); i < pieceStart(piece + 1); ++i)
                if (bins[i] >= 0) {
                    // A deviation that is not a number counts as none, so the
                    // median's ordering holds.
                    const float d = samples[i].deviation;
                    deviations[at[size_t(bins[i])]++] = std::isfinite(d) ? double(d) : 0.0;
                }
        }
    });

    std::array<double, kBins> median{};
    workers::forPieces(kBins, kBins, 0, [&](int first, int last) {
        for (int b = first; b < last; ++b) {
            const size_t n = start[size_t(b) + 1] - start[size_t(b)];
            if (n < kLeastPerBin)
                continue;
            double *d = deviations.data() + start[size_t(b)];
            std::nth_element(d, d + std::ptrdiff_t(n / 2), d + std::ptrdiff_t(n));
            median[size_t(b)] = d[n / 2];
        }
    });

    std::vector<Point> points;
    for (int i = 0; i < kBins; ++i) {
        const size_t n = start[size_t(i) + 1] - start[size_t(i)];
        if (n < kLeastPerBin)
            continue;
        const double sigma = median[size_t(i)] * 1.4826;
        const double v = sigma * sigma * 9.0 * 0.125;
        const double s = std::exp2((i + 0.5) / 3.0 - 14.0);
        if (sigma < s * 1e-5)
            continue;
        points.push_back({s, v, double(n) / (v * v)});
    }
    if (points.empty())
        return {};

    double sw = 0, ss = 0, sss = 0, sv = 0, ssv = 0;
    for (const Point &p : points) {
        sw += p.w;
        ss += p.w * p.s;
        sss += p.w * p.s * p.s;
        sv += p.w * p.v;
        ssv += p.w * p.s * p.v;
    }
    const double d = sw * sss - ss * ss;
    if (d > 0.0) {
        const double slope = (sw * ssv - ss * sv) / d;
        const double offset = (sss * sv - ss * ssv) / d;
        if (slope >= 0.0 && offset >= 0.0)
            return {slope, offset};
    }
    // One-term models, compared by their log error; a tie keeps the constant.
    const double a = sss > 0.0 ? ssv / sss : 0.0;
    const double b = sw > 0.0 ? sv / sw : 0.0;
    double ea = 0.0, eb = 0.0;
    for (const Point &p : points) {
        const double la = std::log(std::max(1e-30, a * p.s) / p.v);
        const double lb = std::log(std::max(1e-30, b) / p.v);
        ea += la * la;
        eb += lb * lb;
    }
    if (ea < eb)
        return {a, 0.0};
    return {0.0, b};
}

int colourNoiseRadius(int width, int height, float strength)
{
    const double r = (double(strength) * 0.5 + 0.5) * (double(std::max(width, height)) * 2.0 / 6000.0);
    // A radius beyond the picture reaches no further; NaN reaches nothing.
    const double longSide = std::max(1, std::max(width, height));
    if (!(r >= 1.0))
        return 1;
    return int(std::lround(std::min(r, longSide)));
}

std::vector<float> gaussianWeights(float sigma)
{
    constexpr int kWidest = 4096;
    const float reach = std::ceil(3.0f * sigma);
    const int n = reach >= 1.0f ? int(std::min(reach, float(kWidest))) : 1;
    std::vector<float> w(size_t(2 * n + 1));
    float sum = 0.0f;
    for (int k = 0; k <= 2 * n; ++k) {
        w[size_t(k)] = float(std::exp(-double((k - n) * (k - n)) / (2.0 * double(sigma) * double(sigma))));
        sum += w[size_t(k)];
    }
    for (float &v : w)
        v /= sum;
    return w;
}
