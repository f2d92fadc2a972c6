/*
 * Simulates printing a patch of scene colour and searches for the filtration that makes it
 * neutral. The colour goes through the film's exposure table and density curves to a negative
 * spectrum, which printColourError exposes onto the paper and views as a pair of colour errors.
 * solveNeutralFilter drives those two errors to zero with Newton steps on two filter values.
 * neutralFilterFor is the entry that tries the cheaper answers before solving.
 */
#include "film/NeutralFilter.h"

#include "film/DevelopmentTables.h"
#include "film/Wavelengths.h"
#include "platform/Matrix3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The weight is 8/9 at distance 0, 1/18 at 1, where both pieces meet, and 0 from 2 outwards.
float mitchell(float d)
{
    d = std::abs(d);
    if (d < 1.0f)
        return (7.0f * d * d * d - 12.0f * d * d + 16.0f / 3.0f) / 6.0f;
    if (d < 2.0f)
        return (-7.0f / 3.0f * d * d * d + 12.0f * d * d - 20.0f * d + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

void axisOf(float value, int n, int &base, float &fraction)
{
    const float f = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f) * float(n - 1);
    // The top end uses the last cell with fraction 1, so base + 1 stays inside the table. With n =
    // 5, 0.3 gives base 1 and fraction 0.2, while 1 gives base 3 and fraction 1.
    if (f >= float(n - 1)) {
        base = n - 2;
        fraction = 1.0f;
    } else {
        base = int(std::floor(f));
        fraction = f - float(base);
    }
}

// Taps outside the table mirror without repeating the edge.
int mirror(int i, int n)
{
    // With n = 5, tap -1 reads entry 1 and tap 5 reads entry 3; the limits keep very small tables
    // in range.
    if (i < 0)
        return std::min(-i, n - 1);
    if (i >= n)
        return std::max(2 * (n - 1) - i, 0);
    return i;
}

Matrix3 filmMatrix(const FilmStock &film)
{
    return film.rgbToXYZ ? *film.rgbToXYZ : identityMatrix();
}

float cieF(float t)
{
    // The straight piece replaces the cube root near zero, where its slope grows without bound;
    // both give about 0.207 at the join.
    return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f;
}

} // namespace

Float3 sampleTcLut(const std::vector<float> &table, int n, float u, float v)
{
    Float3 out{0, 0, 0};
    // A table too small for its stated size gives zero exposure instead of a read past its end.
    if (n < 2 || table.size() < size_t(n) * size_t(n) * 3)
        return out;
    int bu = 0, bv = 0;
    float tu = 0, tv = 0;
    axisOf(u, n, bu, tu);
    axisOf(v, n, bv, tv);
    float wu[4], wv[4];
    for (int i = 0; i < 4; ++i) {
        // The four taps sit at base - 1 to base + 2, so a fraction of 0.2 lies 1.2, 0.2, 0.8 and
        // 1.8 away from them.
        wu[i] = mitchell(tu - float(i - 1));
        wv[i] = mitchell(tv - float(i - 1));
    }
    double sum[3] = {0, 0, 0};
    double weights = 0;
    for (int i = 0; i < 4; ++i) {
        const int row = mirror(bu - 1 + i, n);
        for (int j = 0; j < 4; ++j) {
            const int col = mirror(bv - 1 + j, n);
            const double w = double(wu[i]) * wv[j];
            const size_t cell = (size_t(row) * size_t(n) + size_t(col)) * 3;
            for (size_t c = 0; c < 3; ++c)
                sum[c] += w * table[cell + c];
            weights += w;
        }
    }
    // Dividing by the summed weights takes out their rounding error, so a flat table gives back
    // its own value.
    const double scale = weights != 0 ? 1.0 / weights : 1.0;
    for (size_t c = 0; c < 3; ++c)
        out[c] = float(sum[c] * scale);
    return out;
}

Float3 tcLutExposure(const std::vector<float> &table, const FilmStock &film, const Float3 &xyz)
{
    float t = xyz[0] + xyz[1] + xyz[2];
    if (!std::isfinite(t))
        t = 0;
    float x = xyz[0] / std::max(t, 1e-10f);
    float y = xyz[1] / std::max(t, 1e-10f);
    if (film.isMonochrome()) {
        const Float3 white = filmMatrix(film) * Float3{1, 1, 1};
        const float ws = white[0] + white[1] + white[2];
        const float xw = white[0] / ws, yw = white[1] / ws;
        const float dx = x - xw, dy = y - yw;
        // s is the largest share of the way from white to the colour that stays within x >= 0, y
        // >= 0 and x + y <= 1. With white at x = 0.33 and dx = -0.5, s is at most 0.66. Colours
        // already inside keep s = 1.
        float s = 1;
        if (dx + dy > 0)
            s = std::min(s, (1 - xw - yw) / (dx + dy));
        if (dx < 0)
            s = std::min(s, -xw / dx);
        if (dy < 0)
            s = std::min(s, -yw / dy);
        s = std::max(s, 0.0f);
        x = xw + s * dx;
        y = yw + s * dy;
    }
    // This maps the chromaticity triangle onto the table's unit square: x = 0.2, y = 0.4 gives u =
    // 0.64 and v = 0.5.
    const float u = std::min((1 - x) * (1 - x), 1.0f);
    const float v = std::clamp(y / std::max(1 - x, 1e-10f), 0.0f, 1.0f);
    return sampleTcLut(table, film.tcLutSize, u, v);
}

std::vector<float> negativeDensityOf(FilmPack &pack, const FilmStock &film, const Float3 &rgb, float ev,
                                     float gain, const LensFilter *filter)
{
    const std::vector<float> &table = pack.tcLut(film, filter);
    const Float3 xyz = filmMatrix(film) * rgb;
    float t = xyz[0] + xyz[1] + xyz[2];
    if (!std::isfinite(t))
        t = 0;
    const Float3 e = tcLutExposure(table, film, xyz);
    Float3 logE{};
    // The table knows only chromaticity, so the brightness t is multiplied back in here. The small
    // addition keeps the logarithm finite: black lands at -10 before the gain.
    for (size_t c = 0; c < 3; ++c)
        logE[c] = gain * std::log10(std::max(0.0f, e[c] * t * std::exp2(ev)) + 1e-10f);
    // logExposure must not be empty here; its 256 samples span 255 steps.
    const float start = film.logExposure.front();
    const float step = (film.logExposure.back() - film.logExposure.front()) / 255.0f;
    const Float3 d = curveDensityAt(film.densityCurves, logE, start, step, {1, 1, 1});
    return dyeDensitySpectrum(d, film.channelDensity, film.baseDensity, film.spectralValid);
}

std::pair<float, float> printColourError(FilmPack &pack, const FilmStock &film, const FilmStock &paper,
                                         const std::vector<float> &negative, const Float3 &filtration)
{
    const std::vector<float> light =
        dichroicFiltered(pack.illuminant(paper.referenceIlluminant), pack.tables.dichroicFilters, filtration);
    double e[3] = {0, 0, 0};
    for (size_t k = 0; k < kWavelengths; ++k) {
        if (valueAt(film.spectralValid, k) == 0.0f)
            continue;
        // The paper sees the filtered lamp through the negative: a density of 1 lets a tenth of
        // the light pass.
        const double t = std::pow(10.0, -double(valueAt(negative, k))) * light[k];
        for (size_t c = 0; c < 3; ++c)
            e[c] += t * valueAt(paper.sensitivity, 3 * k + c);
    }
    float logE[3];
    for (size_t c = 0; c < 3; ++c)
        logE[c] = e[c] < 1e-20 ? -20.0f : float(std::log10(e[c]));
    // Taking out the mean removes the overall exposure, so only the colour balance counts: logs of
    // 1.0, 1.2 and 1.1 become -0.1, 0.1 and 0.
    const float mean = (logE[0] + logE[1] + logE[2]) / 3.0f;
    Float3 p{};
    for (int c = 0; c < 3; ++c)
        p[size_t(c)] = layeredDensity(paper.curveModel, c, logE[c] - mean, 1.0f, paper.isPositive());

    const QString &viewing = paper.viewingIlluminant;
    const std::vector<float> &v = pack.illuminant(viewing);
    const std::vector<float> &cmfs = pack.tables.cmfs;
    double x = 0, y = 0, z = 0;
    for (size_t k = 0; k < kWavelengths; ++k) {
        if (valueAt(paper.spectralValid, k) == 0.0f)
            continue;
        const double d = p[0] * valueAt(paper.channelDensity, 3 * k) +
                         p[1] * valueAt(paper.channelDensity, 3 * k + 1) +
                         p[2] * valueAt(paper.channelDensity, 3 * k + 2) + valueAt(paper.baseDensity, k);
        const double r = std::pow(10.0, -d) * v[k];
        x += r * cmfs[3 * k];
        y += r * cmfs[3 * k + 1];
        z += r * cmfs[3 * k + 2];
    }
    const float yn = pack.illuminantY(viewing);
    const Float3 white = pack.illuminantXyz(viewing);
    // Only Lab's a and b are worked out; both are 0 when the print matches the colour of its
    // viewing light, however dark it is.
    const float fy = cieF(float(y) / yn);
    const float a = 500.0f * (cieF(float(x) / (yn * white[0])) - fy);
    const float b = 200.0f * (fy - cieF(float(z) / (yn * white[2])));
    return {a, b};
}

Float3 solveNeutralFilter(FilmPack &pack, const FilmStock &film, const FilmStock &paper)
{
    // The negative doesn't depend on the filtration, so one serves the whole search.
    const std::vector<float> negative =
        negativeDensityOf(pack, film, {0.184f, 0.184f, 0.184f}, 0, 1, nullptr);
    float m = 65, y = 55;
    for (int step = 0; step < 40; ++step) {
        const auto [a, b] = printColourError(pack, film, paper, negative, {0, m, y});
        if (std::sqrt(a * a + b * b) < 0.005f)
            break;
        // Half-unit steps in each filter give the slopes of a and b, at the cost of three print
        // simulations a round.
        const auto [am, bm] = printColourError(pack, film, paper, negative, {0, m + 0.5f, y});
        const auto [ay, by] = printColourError(pack, film, paper, negative, {0, m, y + 0.5f});
        const float j00 = (am - a) / 0.5f, j10 = (bm - b) / 0.5f; // d/dm
        const float j01 = (ay - a) / 0.5f, j11 = (by - b) / 0.5f; // d/dy
        const float det = j00 * j11 - j01 * j10;
        // Written as a negation so that a NaN also stops the search; the last m and y are then
        // returned, as they are when 40 rounds run out.
        if (!(std::abs(det) > 1e-12f))
            break;
        const float dm = (j11 * a - j01 * b) / det;
        const float dy = (-j10 * a + j00 * b) / det;
        // The clamp stops a wild step from leaving the filter range, and the next round goes on
        // from the limit.
        m = std::clamp(m - dm, 0.0f, 400.0f);
        y = std::clamp(y - dy, 0.0f, 400.0f);
    }
    return {0, m, y};
}

Float3 neutralFilterFor(FilmPack &pack, const FilmStock &film, const FilmStock &paper)
{
    // The order matters: a monochrome paper needs no colour balance, a listed filter beats a
    // computed one, and a positive film gets the solver's starting values without a search.
    if (paper.isMonochrome())
        return {0, 0, 0};
    if (auto listed = pack.neutralPrintFilter(paper.stock, paper.referenceIlluminant, film.stock))
        return *listed;
    if (film.isPositive())
        return {0, 65, 55};
    return solveNeutralFilter(pack, film, paper);
}
