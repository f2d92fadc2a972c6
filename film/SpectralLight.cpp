/*
 * Does the wavelength-by-wavelength sums behind the print light: filtering a lamp, adding up dye
 * densities, and turning transmitted light into paper exposure. Density becomes transmittance as
 * 10 to the power of minus density, and triples are read at 3 * l + channel. Samples flagged 0 in
 * spectralValid get infinite density or are left out of the exposure sums. White adaptation and
 * curve lookup work on three values instead of a spectrum.
 */
#include "film/SpectralLight.h"

#include "film/FilmStock.h"
#include "film/Wavelengths.h"
#include "platform/Matrix3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
bool valid(const std::vector<float> &spectralValid, size_t k)
{
    return valueAt(spectralValid, k) != 0.0f;
}
} // namespace

std::vector<float> dichroicFiltered(const std::vector<float> &light, const std::vector<float> &filters,
                                    const Float3 &filter)
{
    const double a = std::pow(10.0, -filter[0] / 100.0);
    const double b = std::pow(10.0, -filter[1] / 100.0);
    const double y = std::pow(10.0, -filter[2] / 100.0);
    std::vector<float> out(kWavelengths);
    for (size_t l = 0; l < kWavelengths; ++l) {
        const double f0 = valueAt(filters, 3 * l), f1 = valueAt(filters, 3 * l + 1),
                     f2 = valueAt(filters, 3 * l + 2);
        // Each filter is blended in by its setting: at 0 its factor is 1 whatever it passes, and
        // at high settings the factor nears the filter's own transmittance. With setting 30, a is
        // about 0.501, so a filter passing 0.1 gives 1 - 0.9 * 0.499 = 0.551.
        out[l] = float(valueAt(light, l) * (1.0 - (1.0 - f0) * (1.0 - a)) * (1.0 - (1.0 - f1) * (1.0 - b)) *
                       (1.0 - (1.0 - f2) * (1.0 - y)));
    }
    return out;
}

std::vector<float> dyeDensitySpectrum(const Float3 &amounts, const std::vector<float> &channelDensity,
                                      const std::vector<float> &baseDensity,
                                      const std::vector<float> &spectralValid)
{
    std::vector<float> out(kWavelengths);
    for (size_t l = 0; l < kWavelengths; ++l) {
        if (!valid(spectralValid, l)) {
            // Infinity makes the transmittance exactly 0; a density of 0 would let the sample
            // through at full strength.
            out[l] = std::numeric_limits<float>::infinity();
            continue;
        }
        out[l] = amounts[0] * valueAt(channelDensity, 3 * l) +
                 amounts[1] * valueAt(channelDensity, 3 * l + 1) +
                 amounts[2] * valueAt(channelDensity, 3 * l + 2) + valueAt(baseDensity, l);
    }
    return out;
}

Float3 midGreyPrintFactor(const std::vector<float> &density, const std::vector<float> &light,
                          const std::vector<float> &paperSensitivity, const std::vector<float> &spectralValid)
{
    double e[3] = {0, 0, 0};
    for (size_t l = 0; l < kWavelengths; ++l) {
        if (!valid(spectralValid, l))
            continue;
        const double t = std::pow(10.0, -double(valueAt(density, l))) * valueAt(light, l);
        for (size_t k = 0; k < 3; ++k)
            e[k] += t * valueAt(paperSensitivity, 3 * l + k);
    }
    double logSum = 0;
    // The geometric mean yields one factor for the three layers, so their balance is kept:
    // exposures 1, 2 and 4 have mean 2 and factor 0.5. The 1e-10 floor keeps a layer without
    // exposure from making the log infinite.
    for (double v : e)
        logSum += std::log(std::max(v, 1e-10));
    const float factor = float(1.0 / std::exp(logSum / 3.0));
    return {factor, factor, factor};
}

Float3 preflashPaperExposure(const std::vector<float> &baseDensity, const std::vector<float> &spectralValid,
                             const std::vector<float> &light, const std::vector<float> &paperSensitivity,
                             float amount)
{
    if (!(amount > 0))
        return {0, 0, 0};
    double e[3] = {0, 0, 0};
    for (size_t l = 0; l < kWavelengths; ++l) {
        if (!valid(spectralValid, l))
            continue;
        // Without a base spectrum the light arrives undimmed, as through clear film.
        const double base = baseDensity.empty() ? 1.0 : std::pow(10.0, -double(valueAt(baseDensity, l)));
        const double t = base * valueAt(light, l);
        for (size_t k = 0; k < 3; ++k)
            e[k] += t * valueAt(paperSensitivity, 3 * l + k);
    }
    return {float(amount * e[0]), float(amount * e[1]), float(amount * e[2])};
}

Matrix3 cat02Adapt(const Float3 &source, const Float3 &destination)
{
    const auto m =
        matrixFromRows<double>({0.7328, 0.4296, -0.1624, -0.7036, 1.6975, 0.0061, 0.0030, 0.0136, 0.9834});
    const auto lmsS = m * std::array<double, 3>{source[0], source[1], source[2]};
    const auto lmsD = m * std::array<double, 3>{destination[0], destination[1], destination[2]};
    Matrix3Of<double> gains{};
    for (int i = 0; i < 3; ++i)
        gains[size_t(i * 4)] = lmsD[size_t(i)] / std::max(1e-6, lmsS[size_t(i)]);
    // Applied right to left: into the CAT02 responses, scaled there by destination over source,
    // then back. The inverse is taken in double and only the result is narrowed to float.
    return castMatrix<float>(inverse(m) * (gains * m));
}

Float3 curveDensityAt(const std::vector<float> &densityCurves, const Float3 &logE, float start, float step,
                      const Float3 &gamma)
{
    Float3 out{};
    for (size_t c = 0; c < 3; ++c) {
        float u = (gamma[c] * logE[c] - start) / step;
        // NaN would pass through clamp and make the cast to size_t undefined, so it reads the
        // first sample instead. Exposures off the table hold its end samples.
        u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 255.0f);
        const size_t i = size_t(u);
        const float f = u - float(i);
        // At u = 100.25 this takes 0.75 of sample 100 and 0.25 of sample 101; at 255 both indices
        // are 255, the last sample.
        out[c] = valueAt(densityCurves, std::min<size_t>(i + 1, 255) * 3 + c) * f +
                 valueAt(densityCurves, i * 3 + c) * (1.0f - f);
    }
    return out;
}
