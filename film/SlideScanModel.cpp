/*
 * Models a slide scanner as three weighted colour channels and works out the matrix and offset
 * that turn a slide's dye amounts into those the profile film would need for the same channel
 * readings. The same spectra read both films, so the result reflects only how their dyes and bases
 * differ. Separately, a fade setting is mapped to one fade value per dye.
 */
#include "film/SlideScanModel.h"

#include "film/FilmStock.h"
#include "film/Wavelengths.h"
#include "platform/Matrix3.h"

#include <cmath>
#include <vector>

namespace {

// Gaussian with peak 1; 2.3548 converts full width at half maximum to sigma, so band(661, 650, 22)
// is 0.5.
double band(double lambda, double centre, double fwhm)
{
    const double sigma = fwhm / 2.3548;
    const double z = (lambda - centre) / sigma;
    return std::exp(-0.5 * z * z);
}

struct ScannerSpectra {
    std::vector<double> light;
    std::vector<double> channels[3]; // red, green, blue
};

ScannerSpectra spectraFor(const QString &scannerId)
{
    // The prefix covers both coolscan ids; any other id, even an unknown one, gets the white light
    // and broad bands.
    const bool led = scannerId.startsWith(QLatin1String("coolscan"));
    ScannerSpectra s;
    for (int k = 0; k < int(kWavelengths); ++k) {
        const double l = 380.0 + 5.0 * k;
        if (led) {
            s.light.push_back(1.0);
            s.channels[0].push_back(band(l, 650, 22));
            s.channels[1].push_back(band(l, 525, 35));
            s.channels[2].push_back(band(l, 465, 25));
        } else {
            s.light.push_back(0.75 * band(l, 450, 22) + band(l, 565, 120));
            s.channels[0].push_back(band(l, 605, 80));
            s.channels[1].push_back(band(l, 535, 80));
            s.channels[2].push_back(band(l, 460, 70));
        }
    }
    return s;
}

// The density one scanner channel reads through a spectral density.
template <typename DensityAt>
double channelDensity(const ScannerSpectra &s, int channel, const FilmStock &film, DensityAt densityAt)
{
    // Averages transmittance by weight, not density: equal weights at densities 0 and 2 give (1 +
    // 0.01) / 2 = 0.505, which reads as about 0.30. The check on the sums returns 0 instead of
    // dividing by zero or taking the log of zero.
    double num = 0, den = 0;
    for (int k = 0; k < int(kWavelengths); ++k) {
        if (size_t(k) < film.spectralValid.size() && film.spectralValid[size_t(k)] == 0.0f)
            continue;
        const double w = s.channels[channel][size_t(k)] * s.light[size_t(k)];
        num += w * std::pow(10.0, -densityAt(k));
        den += w;
    }
    return num > 0 && den > 0 ? -std::log10(num / den) : 0.0;
}

ScannerDensities densitiesWith(const ScannerSpectra &s, const FilmStock &film)
{
    ScannerDensities out;
    for (int c = 0; c < 3; ++c) {
        for (int dye = 0; dye < 3; ++dye)
            out.a[size_t(dye * 3 + c)] = channelDensity(
                s, c, film, [&](int k) { return double(valueAt(film.channelDensity, size_t(3 * k + dye))); });
        out.b[size_t(c)] =
            channelDensity(s, c, film, [&](int k) { return double(valueAt(film.baseDensity, size_t(k))); });
    }
    return out;
}

} // namespace

ScannerDensities scannerDensities(const QString &scannerId, const FilmStock &film)
{
    return densitiesWith(spectraFor(scannerId), film);
}

SlideScanModel slideScanModel(const SlideScanner &scanner, const FilmStock &film, const FilmStock &profile)
{
    const ScannerSpectra spectra = spectraFor(scanner.id);
    const ScannerDensities s = densitiesWith(spectra, film);
    const ScannerDensities p = densitiesWith(spectra, profile);

    SlideScanModel model;
    model.floor = float(std::pow(10.0, -scanner.maxDensity));
    // Row-major A as stored; mat3 keeps columns, so A's rows become columns.
    const auto as = matrixFromRows<double>(s.a);
    const auto ap = matrixFromRows<double>(p.a);
    // A nearly singular profile matrix has no usable inverse, so the model stays at identity and
    // zero offset; the floor is already set by then.
    if (std::abs(determinant(ap)) < 1e-6)
        return model;
    const auto apInv = inverse(ap);
    const auto m = as * apInv;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            model.matrix[size_t(r * 3 + c)] = float(at(m, r, c));
    // Row vector (b_s - b_p) times inverse(A_p).
    for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (int k = 0; k < 3; ++k)
            v += (s.b[size_t(k)] - p.b[size_t(k)]) * at(apInv, k, c);
        model.offset[size_t(c)] = float(v);
    }
    return model;
}

SlideFade slideFadeFor(const QString &stockId, double amount)
{
    // Written as a negation so that NaN returns no fade, along with zero and negative amounts.
    if (!(amount > 0))
        return {};
    // The setting tops out at 100 and f at 0.5: amount 50 gives f = 0.25, hence cyan 0.25, magenta
    // 0.05 and yellow 0.1875 for a stock whose id lacks kodachrome.
    const double f = std::min(amount, 100.0) / 100.0 * 0.5;
    if (stockId.contains(QLatin1String("kodachrome")))
        return {float(0.35 * f), float(0.25 * f), float(0.6 * f)};
    return {float(1.0 * f), float(0.2 * f), float(0.75 * f)};
}
